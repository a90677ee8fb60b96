#pragma once
// The web fixture with records written the way a station's forwarder writes them (as
// the plant database's administrator here: the trigger notes the hours all the same),
// and the aggregate keeper run as the web server's own role.
#include <QDateTime>
#include <QProcess>
#include <QTimeZone>
#include <optional>

#include "plantweb/aggregate_keeper.h"
#include "plantweb/series_source.h"
#include "tests/plantweb/web_fixture.h"

namespace velta::test {

class AggregateTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    admin = std::make_unique<plantdb::PgLink>(
        plantdb::PgLink::Options{pg.connection(), 5, 60000, {}, QStringLiteral("test-admin"), {}});
    admin->connect();
  }


 public:
  // One record of station `station` (`stored` empty: a serial without a time): `load2` is
  // the load of phase 2 (the series the tests chart), `hava` a decoy of another series.
  void insert(const char* station, const QString& day, qint64 sirano, const QString& stored,
              std::optional<double> load2, int version = 0, bool deleted = false) {
    admin->exec(
        "INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, deleted_at, hava, pres1)"
        " VALUES ($1, 'T' || to_char($2::date, 'DDMMYYYY') || 'K.tkv', $2::date, $3::bigint, $4::integer,"
        " 'S' || $3::bigint, $5::timestamp, CASE WHEN $6 THEN now() END, 99, $7::double precision)",
        {QByteArray(station), day.toLatin1(), QByteArray::number(sirano), QByteArray::number(version),
         stored.isEmpty() ? std::nullopt : std::optional<QByteArray>(stored.toLatin1()), deleted ? "true" : "false",
         load2 ? std::optional<QByteArray>(QByteArray::number(*load2, 'g', 17)) : std::nullopt});
  }

 protected:
  plantweb::KeeperRound keep() {
    plantdb::PgLink web({database(), 5, 60000, {}, QStringLiteral("test-keeper"), {}});
    web.connect();
    return plantweb::AggregateKeeper(web).untilDone();
  }

  std::string viewer() {
    if (!port) startServer();
    return login(QStringLiteral("can"), kViewerPassword);
  }
  QJsonObject chart(const httplib::Params& params) {
    const Answer a = get("/api/chart", params, viewer());
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json();
  }

  static QString minuteText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

  std::unique_ptr<plantdb::PgLink> admin;
};

}  // namespace velta::test
