#pragma once
// The web fixture with records a test writes value by value, signed-in engineer and
// viewer, and JSON and CSV requests for the limits and quality routes.
#include <QJsonArray>

#include "tests/plantweb/web_fixture.h"

namespace velta::test {

class QualityWebTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    db = std::make_unique<plantdb::PgLink>(plantdb::PgLink::Options{pg.connection(), 5, 60000, {}, QStringLiteral("test-quality"), {}});
    db->connect();
  }
  // Signs in after the test wrote its records.
  void start() {
    startServer();
    engineer = login("mehmet", kEngineerPassword);
    viewer = login("can", kViewerPassword);
  }

  // One record of `station` holding `value` in `column` (e.g. "hava", "pres1"), stored at
  // `stored` ('YYYY-MM-DD HH:MM[:SS]' of the station's clock) in the day file of `day`.
  void record(const QString& station, const QString& day, qint64 sirano, const QString& stored, const char* column,
              std::optional<double> value, int version = 0, bool deleted = false) {
    db->exec("INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, deleted_at, " +
                 QByteArray(column) +
                 ") VALUES ($1, 'T' || to_char($2::date, 'DDMMYYYY') || 'K.tkv', $2::date, $3::bigint, $4::integer,"
                 " 'S' || $3, $5::timestamp, CASE WHEN $6 THEN now() END, $7::double precision)",
             {station.toUtf8(), day.toLatin1(), QByteArray::number(sirano), QByteArray::number(version),
              stored.toLatin1(), deleted ? "true" : "false",
              value ? std::optional<QByteArray>(QByteArray::number(*value, 'g', 17)) : std::nullopt});
  }
  // Values one a minute from `start` ('YYYY-MM-DD HH:MM'), SIRANO from `firstSirano`.
  void minuteSeries(const QString& station, const QString& start, const char* column, const std::vector<double>& values,
                    qint64 firstSirano = 1) {
    const QDateTime t0 = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd HH:mm"));
    for (size_t i = 0; i < values.size(); ++i) {
      const QDateTime t = t0.addSecs(qint64(i) * 60);
      record(station, t0.date().toString(Qt::ISODate), firstSirano + qint64(i), t.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             column, values[i]);
    }
  }

  Answer postAs(const std::string& token, const std::string& path, const QJsonObject& body) const {
    return post(path, body, token);
  }
  Answer postCsv(const std::string& token, const QByteArray& csv, const std::string& file = "limits.csv") const {
    httplib::Headers h{{"Origin", origin()}, {"Cookie", "velta_session=" + token}};
    auto c = client();
    const std::string path = "/api/tolerance-limits/import?file=" + file;
    return answer(c.Post(path.c_str(), h, csv.toStdString(), "text/csv"));
  }
  Answer getAs(const std::string& token, const std::string& path, const httplib::Params& params) const {
    return get(path, params, token);
  }
  qint64 count(const char* table) const {
    return db->exec(QByteArray("SELECT count(*) FROM ") + table).integer(0, 0);
  }

  std::unique_ptr<plantdb::PgLink> db;
  std::string engineer, viewer;
};

}  // namespace velta::test
