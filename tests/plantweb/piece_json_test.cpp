// The piece answer's JSON text, written without Qt's JSON classes: read back by Qt's
// parser it must give exactly the text and the doubles the database holds, whatever
// the station wrote (quotes, backslashes, control characters, letters beyond ASCII,
// markup) and whatever the value (the extremes of a double, -0 (whose sign Qt's parser
// drops, so only its value is checked), NaN and the infinities, which JSON has no number
// for and so become null).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

#include "plantdb/central_schema.h"
#include "plantweb/pieces.h"
#include "tests/plantdb/pg_server.h"

namespace velta::test {
namespace {

// The fixture row an answered record was made from: the rows are inserted as siranos 1, 2, ...
template <class Row, std::size_t N>
const Row* madeFrom(const QJsonObject& record, const Row (&rows)[N]) {
  const qint64 n = record.value("sirano").toInteger();
  return n >= 1 && n <= qint64(N) ? &rows[n - 1] : nullptr;
}

TEST(PieceJson, TextAndValuesReadBackExactly) {
  PgServer pg;
  auto link = pg.admin();
  link.connect();
  struct Row {
    QByteArray station, dayFile, serial;  // UTF-8
    QByteArray value;                     // as SQL reads it for every value column
    std::optional<double> expected;       // nullopt: null
  } rows[] = {
      {"PRESS \"1\"", "T09032026K.tkv", "T09032026K0101V", "2.151", 2.151},
      {"A\\B\tC\nD\r\x01\x1f", "T09032026K.tkv", "T09032026K0102V\b\f", "-0", -0.0},
      {"\xC4\xB0stasyon \xC3\xBC\xC3\xA7 \xE2\x80\xA8 \xF0\x9F\x94\xA7", "T09032026K.tkv", "T09032026K0103V", "1e300", 1e300},
      {"<script>alert(1)</script>", "T09032026K.tkv", "T09032026K0104V</script>", "5e-324", 5e-324},
      {"P5", "T09032026K.tkv", "T09032026K0105V", "0.30000000000000004", 0.1 + 0.2},
      {"P6", "T09032026K.tkv", "T09032026K0106V", "1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"P7", "T09032026K.tkv", "T09032026K0107V", "NaN", std::nullopt},
      {"P8", "T09032026K.tkv", "T09032026K0108V", "Infinity", std::nullopt},
      {"P9", "T09032026K.tkv", "T09032026K0109V", "-Infinity", std::nullopt},
      {"P10", "T09032026K.tkv", "T09032026K0110V", "-35.06", -35.06},
  };
  const QStringList columns = plantdb::valueColumns();
  int sirano = 0;
  for (const Row& r : rows) {
    QByteArray sql = "INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at";
    QByteArray values = " VALUES ($1, $2, '2026-03-09', $3, $4, '2026-03-09 08:00'";
    for (const QString& c : columns) {
      sql += ", " + c.toLatin1();
      values += ", $5::float8";
    }
    link.exec(sql + ")" + values + ")", {r.station, r.dayFile, QByteArray::number(++sirano), r.serial, r.value});
  }
  const QByteArray json = plantweb::findPiecesJson(link, QStringLiteral("T09032026K01"));
  // JSON allows no raw control character (RFC 8259, 7); Qt's parser lets them pass.
  for (qsizetype i = 0; i < json.size(); ++i)
    EXPECT_GE(static_cast<unsigned char>(json[i]), 0x20) << "a raw control character at " << i;
  QJsonParseError error{};
  const QJsonDocument d = QJsonDocument::fromJson(json, &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject answer = d.object();
  EXPECT_EQ(answer.value("serial").toString(), "T09032026K01");
  EXPECT_EQ(answer.value("days").toObject().value("from").toString(), "2026-03-08");
  EXPECT_EQ(answer.value("days").toObject().value("to").toString(), "2026-03-16");
  EXPECT_FALSE(answer.value("more").toBool(true));
  const QJsonArray records = answer.value("records").toArray();
  ASSERT_EQ(records.size(), qsizetype(std::size(rows)));
  for (const QJsonValue& v : records) {
    const QJsonObject o = v.toObject();
    const qint64 n = o.value("sirano").toInteger();
    const Row* made = madeFrom(o, rows);
    ASSERT_NE(made, nullptr) << n;
    const Row& r = *made;
    EXPECT_EQ(o.value("station").toString().toUtf8(), r.station) << n;
    EXPECT_EQ(o.value("dayFile").toString().toUtf8(), r.dayFile) << n;
    EXPECT_EQ(o.value("serial").toString().toUtf8(), r.serial) << n;
    EXPECT_EQ(o.value("day").toString(), "2026-03-09") << n;
    EXPECT_EQ(o.value("storedAt").toString(), "2026-03-09T08:00:00") << n;
    EXPECT_FALSE(o.value("deleted").toBool(true)) << n;
    EXPECT_TRUE(o.value("deletedAt").isNull()) << n;
    const QJsonObject values = o.value("values").toObject();
    ASSERT_EQ(values.size(), columns.size()) << n;
    for (const QString& c : columns) {
      const QJsonValue got = values.value(c);
      if (!r.expected) {
        EXPECT_TRUE(got.isNull()) << n << ' ' << c.toStdString();
        continue;
      }
      ASSERT_TRUE(got.isDouble()) << n << ' ' << c.toStdString();
      EXPECT_EQ(got.toDouble(), *r.expected) << n << ' ' << c.toStdString();
    }
  }
}

TEST(PieceJson, TimesAreIsoWhateverTheServersDateStyleAndTimeZone) {
  // A plant's server may write dates its own way and keep another time zone; the answer's
  // times are the same ISO text, a deletion's in UTC, seconds kept and a fraction cut off.
  PgServer pg;
  pg.query("ALTER DATABASE postgres SET datestyle = 'SQL, DMY'");
  pg.query("ALTER DATABASE postgres SET timezone = 'Asia/Tokyo'");
  auto link = pg.admin();
  link.connect();
  struct Case {
    const char* storedAt;   // SQL, or NULL
    const char* deletedAt;  // SQL, or NULL
    QJsonValue wantStored, wantDeleted;
  } cases[] = {
      {"'2026-03-09 08:00'", "NULL", "2026-03-09T08:00:00", QJsonValue::Null},
      {"'2026-03-09 23:59:07'", "'2026-03-10 05:30:15.75+00'", "2026-03-09T23:59:07", "2026-03-10T05:30:15Z"},
      {"NULL", "'2026-03-10 01:00:00+03'", QJsonValue::Null, "2026-03-09T22:00:00Z"},
      {"'2026-03-09 00:00:59.999'", "'2026-12-31 23:59:59.999999+00'", "2026-03-09T00:00:59", "2026-12-31T23:59:59Z"},
  };
  int sirano = 0;
  for (const Case& c : cases)
    link.exec(QStringLiteral("INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, deleted_at)"
                             " VALUES ('P', 'T09032026K.tkv', '2026-03-09', %1, 'T09032026K0101V', %2, %3)")
                  .arg(++sirano).arg(QString::fromLatin1(c.storedAt), QString::fromLatin1(c.deletedAt))
                  .toUtf8());
  const QJsonArray records = plantweb::findPieces(link, QStringLiteral("T09032026K0101V")).value("records").toArray();
  ASSERT_EQ(records.size(), qsizetype(std::size(cases)));
  for (const QJsonValue& v : records) {
    const QJsonObject o = v.toObject();
    const qint64 n = o.value("sirano").toInteger();
    const Case* made = madeFrom(o, cases);
    ASSERT_NE(made, nullptr) << n;
    const Case& c = *made;
    EXPECT_EQ(o.value("day").toString(), "2026-03-09") << n;
    EXPECT_EQ(o.value("storedAt"), c.wantStored) << n;
    EXPECT_EQ(o.value("deletedAt"), c.wantDeleted) << n;
    EXPECT_EQ(o.value("deleted").toBool(), !c.wantDeleted.isNull()) << n;
  }
}

}  // namespace
}  // namespace velta::test
