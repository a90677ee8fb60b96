// Finding a piece by its serial number through the API: every station's and day's
// records, deleted ones marked, the sixteen values by name; hostile text in any
// parameter is only text.
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "plantweb/pieces.h"
#include "tests/plantweb/web_fixture.h"

namespace velta::test {
namespace {

struct Row {
  QString station, dayFile;
  QDate day;
  qint64 sirano;
  QString serino;
  bool deleted = false;
};

// The value a test row holds in column c (0..15); every fifth one is empty.
std::optional<double> valueOf(qint64 sirano, int c) {
  if ((sirano + c) % 5 == 0) return std::nullopt;
  return double(sirano) * 1.5 + c * 0.001 - 7.0;
}

class PiecesTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    auto link = pg.admin();
    link.connect();
    for (const Row& r : rows) insert(link, r);
    startServer();
    token = login("can", kViewerPassword);
  }
  void insert(plantdb::PgLink& link, const Row& r) {
    QByteArray sql = "INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, deleted_at";
    QByteArray values = "VALUES ($1, $2, $3::date, $4, $5, $3::date + time '08:00', CASE WHEN $6 THEN now() END";
    plantdb::PgParams p{r.station.toUtf8(), r.dayFile.toUtf8(), r.day.toString(Qt::ISODate).toLatin1(),
                        QByteArray::number(r.sirano), r.serino.toUtf8(), r.deleted ? "true" : "false"};
    const QStringList columns = plantdb::valueColumns();
    for (int c = 0; c < 16; ++c) {
      sql += ", " + columns[c].toLatin1();
      const std::optional<double> v = valueOf(r.sirano, c);
      p.push_back(v ? std::optional<QByteArray>(QByteArray::number(*v, 'g', 17)) : std::nullopt);
      values += ", $" + QByteArray::number(p.size()) + "::double precision";
    }
    link.exec(sql + ") " + values + ")", p);
  }
  Answer find(const QString& serial) const { return get("/api/pieces", {{"serial", serial.toStdString()}}, token); }
  static QStringList keys(const Answer& a) {
    QStringList k;
    for (const QJsonValue& v : a.json().value("records").toArray()) {
      const QJsonObject o = v.toObject();
      k << o.value("station").toString() + ' ' + o.value("dayFile").toString() + ' ' +
               QString::number(o.value("sirano").toInteger()) + (o.value("deleted").toBool() ? " deleted" : "");
    }
    k.sort();
    return k;
  }
  qint64 recordCount() const { return pg.query("SELECT count(*) FROM test_records").integer(0, 0); }

  const std::vector<Row> rows = {
      {"PRESS-1", "T09032026K.tkv", {2026, 3, 9}, 61, "T09032026K0101V"},
      {"PRESS-2", "T09032026K.tkv", {2026, 3, 9}, 61, "T09032026K0101V", true},
      {"PRESS-2", "T10032026K.tkv", {2026, 3, 10}, 3, "T09032026K0101V"},  // tested before midnight, stored after
      {"PRESS-1", "T09032026K.tkv", {2026, 3, 9}, 62, "T09032026K0102V"},
      {"PRESS-1", "T02042026K.tkv", {2026, 4, 2}, 1, "T02042026K0101V"},
      // Serial numbers a station wrote with LIKE's wildcards and SQL's quote in them.
      {"PRESS-3", "T09032026K.tkv", {2026, 3, 9}, 7, "T09032026K%1'V"},
      {"PRESS-3", "T09032026K.tkv", {2026, 3, 9}, 8, "T09032026K_1\\V"},
      // Station-written text with markup.
      {"<script>alert('x')</script>", "T09032026K.tkv", {2026, 3, 9}, 9, "T09032026K0909V<img src=x onerror=alert(1)>"},
  };
  std::string token;
};

TEST_F(PiecesTest, ASerialNumberGivesEveryStationsAndDaysRecords) {
  const Answer a = find("T09032026K0101V");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(keys(a), QStringList({"PRESS-1 T09032026K.tkv 61", "PRESS-2 T09032026K.tkv 61 deleted",
                                  "PRESS-2 T10032026K.tkv 3"}));
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  EXPECT_FALSE(a.json().value("more").toBool());
  // The sixteen values by name, an empty one as null, as the rows hold them.
  const QStringList columns = plantdb::valueColumns();
  for (const QJsonValue& v : a.json().value("records").toArray()) {
    const QJsonObject o = v.toObject();
    const qint64 sirano = o.value("sirano").toInteger();
    const QJsonObject values = o.value("values").toObject();
    ASSERT_EQ(values.size(), 16);
    for (int c = 0; c < 16; ++c) {
      const std::optional<double> want = valueOf(sirano, c);
      const QJsonValue got = values.value(columns[c]);
      if (!want) EXPECT_TRUE(got.isNull()) << columns[c].toStdString();
      else EXPECT_EQ(got.toDouble(), *want) << columns[c].toStdString() << " of " << sirano;
    }
    EXPECT_EQ(o.value("deleted").toBool(), !o.value("deletedAt").isNull());
  }
}

TEST_F(PiecesTest, EachVersionOfAKeyComesWithItsVersionAndItsOwnValues) {
  // The station rewrote record 61 of PRESS-1's file twice with other values: the key is
  // held three times, as versions 0, 1 and 2, and the answer must tell them apart.
  pg.query("INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, hava, boy3)"
           " VALUES ('PRESS-1', 'T09032026K.tkv', '2026-03-09', 61, 1, 'T09032026K0101V', '2026-03-09 08:05', 1.25, 30.5),"
           "        ('PRESS-1', 'T09032026K.tkv', '2026-03-09', 61, 2, 'T09032026K0101V', '2026-03-09 08:10', 2.5, NULL)");
  const Answer a = find("T09032026K0101V");
  ASSERT_EQ(a.status, 200) << a.body;
  QStringList seen;
  for (const QJsonValue& v : a.json().value("records").toArray()) {
    const QJsonObject o = v.toObject();
    ASSERT_TRUE(o.value("version").isDouble()) << "no version in " << QJsonDocument(o).toJson().toStdString();
    const QString key = o.value("station").toString() + ' ' + o.value("dayFile").toString() + ' ' +
                        QString::number(o.value("sirano").toInteger()) + " v" + QString::number(o.value("version").toInteger());
    seen << key;
    const QJsonObject values = o.value("values").toObject();
    if (key == "PRESS-1 T09032026K.tkv 61 v1") {
      EXPECT_EQ(values.value("hava").toDouble(), 1.25);
      EXPECT_EQ(values.value("boy3").toDouble(), 30.5);
      EXPECT_TRUE(values.value("pres").isNull());
    } else if (key == "PRESS-1 T09032026K.tkv 61 v2") {
      EXPECT_EQ(values.value("hava").toDouble(), 2.5);
      EXPECT_TRUE(values.value("boy3").isNull());
    } else if (key == "PRESS-1 T09032026K.tkv 61 v0") {
      EXPECT_EQ(values.value("hava").toDouble(), *valueOf(61, 0));
    }
  }
  seen.sort();
  EXPECT_EQ(seen, QStringList({"PRESS-1 T09032026K.tkv 61 v0", "PRESS-1 T09032026K.tkv 61 v1", "PRESS-1 T09032026K.tkv 61 v2",
                               "PRESS-2 T09032026K.tkv 61 v0", "PRESS-2 T10032026K.tkv 3 v0"}));
}

TEST_F(PiecesTest, ABeginningFindsEverySerialNumberThatStartsSo) {
  struct Case {
    const char* prefix;
    QStringList keys;
  };
  const Case cases[] = {
      {"T09032026K010", {"PRESS-1 T09032026K.tkv 61", "PRESS-1 T09032026K.tkv 62", "PRESS-2 T09032026K.tkv 61 deleted",
                         "PRESS-2 T10032026K.tkv 3"}},
      {"T0204", {"PRESS-1 T02042026K.tkv 1"}},
      {"T02042026K0101V", {"PRESS-1 T02042026K.tkv 1"}},
      {"T31122026K", {}},
  };
  for (const Case& c : cases) {
    const Answer a = find(c.prefix);
    ASSERT_EQ(a.status, 200) << c.prefix;
    EXPECT_EQ(keys(a), c.keys) << c.prefix;
  }
}

TEST_F(PiecesTest, APrefixWithoutTheDayShowsTheFirstSerialNumbersByTime) {
  // Serial numbers without the date form; the order of their times is not that of the
  // numbers, so a page taken by time and one taken by number differ.
  pg.query("INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at) VALUES"
           " ('PRESS-4', 'T11032026K.tkv', '2026-03-11', 1, 'U001', '2026-03-11 12:00'),"
           " ('PRESS-4', 'T11032026K.tkv', '2026-03-11', 2, 'U002', '2026-03-11 09:00'),"
           " ('PRESS-4', 'T11032026K.tkv', '2026-03-11', 3, 'U003', '2026-03-11 10:00'),"
           " ('PRESS-4', 'T11032026K.tkv', '2026-03-11', 4, 'U004', '2026-03-11 08:00'),"
           " ('PRESS-4', 'T11032026K.tkv', '2026-03-11', 5, 'U005', '2026-03-11 11:00')");
  struct Case {
    int page;
    QStringList serials;  // in the order of the answer
    bool more;
  };
  const Case cases[] = {
      {3, {"U002", "U003", "U001"}, true},
      {4, {"U004", "U002", "U003", "U001"}, true},
      {5, {"U004", "U002", "U003", "U005", "U001"}, false},
      {9, {"U004", "U002", "U003", "U005", "U001"}, false},
      {1, {"U001"}, true},
  };
  auto link = pg.admin();
  link.connect();
  for (const Case& c : cases) {
    const QJsonObject a = plantweb::findPieces(link, QStringLiteral("U00"), c.page);
    QStringList got;
    for (const QJsonValue& v : a.value("records").toArray()) got << v.toObject().value("serial").toString();
    EXPECT_EQ(got, c.serials) << c.page;
    EXPECT_EQ(a.value("more").toBool(), c.more) << c.page;
    EXPECT_TRUE(a.value("days").isNull());
  }
}

TEST_F(PiecesTest, APrefixWithoutTheDayEndsWhereItsLastLetterDoesWhateverTheLetter) {
  // Letters beyond ASCII and the last code point (U+10FFFF), after which a beginning's
  // range of serial numbers has to end on the letter before it.
  const QString top = QString::fromStdU32String(std::u32string(1, char32_t(0x10FFFF)));
  const QStringList serials = {QStringLiteral("Z\u0130" "1"), QStringLiteral("Z\u0130" "2"), QStringLiteral("Z\u0131" "1"),
                               "Z" + top + "1", "Z" + top + top, QStringLiteral("ZJ"), QStringLiteral("Z"),
                               "Y" + top, top + "A", QStringLiteral("[")};
  int sirano = 0;
  for (const QString& serial : serials)
    pg.query("INSERT INTO test_records (station, day_file, day, sirano, serino) VALUES ('PRESS-9', 'T.tkv', '2026-03-13', " +
             QByteArray::number(++sirano) + ", '" + serial.toUtf8() + "')");
  struct Case {
    QString prefix;
    QStringList found;
  };
  const Case cases[] = {
      {QStringLiteral("Z\u0130"), {serials[0], serials[1]}},
      {QStringLiteral("Z\u0131"), {serials[2]}},
      {"Z" + top, {serials[3], serials[4]}},
      {"Z" + top + top, {serials[4]}},
      {QStringLiteral("Z"), {serials[0], serials[1], serials[2], serials[3], serials[4], serials[5], serials[6]}},
      {top, {serials[8]}},
      {"Y" + top, {serials[7]}},
  };
  auto link = pg.admin();
  link.connect();
  for (const Case& c : cases) {
    QStringList got;
    for (const QJsonValue& v : plantweb::findPieces(link, c.prefix).value("records").toArray())
      got << v.toObject().value("serial").toString();
    got.sort();
    QStringList want = c.found;
    want.sort();
    EXPECT_EQ(got, want) << c.prefix.toStdString();
  }
}

TEST_F(PiecesTest, APrefixWithTheDayShowsTheFirstRecordsByTimeWhateverThePageSize) {
  // One day's records over several minutes and hours: times with seconds inside their
  // serial number's minute, serial numbers whose byte order within a minute is not their
  // time's, a second version, a day file of the next day, one beyond the days looked
  // into, and serial numbers that hold no time (they come last).
  struct Fixture {
    const char* station;
    const char* day;
    int sirano, version;
    const char* serial;
    const char* storedAt;  // nullptr: no time
  };
  const Fixture records[] = {
      {"PRESS-5", "2026-03-11", 1, 0, "T11032026K1000V", "2026-03-11 10:00:30"},
      {"PRESS-6", "2026-03-11", 1, 0, "T11032026K1000V", "2026-03-11 10:00:10"},
      {"PRESS-5", "2026-03-11", 2, 0, "T11032026K1000X", "2026-03-11 10:00:05"},
      {"PRESS-7", "2026-03-11", 1, 0, "T11032026K1001A", "2026-03-11 10:01:00"},
      {"PRESS-5", "2026-03-11", 3, 0, "T11032026K1130V", "2026-03-11 11:30:00"},
      {"PRESS-5", "2026-03-11", 3, 1, "T11032026K1130V", "2026-03-11 11:30:00"},
      {"PRESS-8", "2026-03-11", 1, 0, "T11032026K1xyzV", nullptr},
      {"PRESS-8", "2026-03-11", 2, 0, "T11032026K1", nullptr},
      {"PRESS-6", "2026-03-12", 4, 0, "T11032026K1959V", "2026-03-11 19:59:59"},
      {"PRESS-7", "2026-03-11", 2, 0, "T11032026K1200V", "2026-03-11 12:00:00"},
      {"PRESS-6", "2026-03-11", 2, 0, "T11032026K1200V", "2026-03-11 12:00:00"},
      {"PRESS-7", "2026-03-25", 1, 0, "T11032026K1300V", "2026-03-11 13:00:00"},  // beyond the week looked into
      {"PRESS-5", "2026-03-11", 4, 0, "T11032026K0959V", "2026-03-11 09:59:00"},  // another beginning
  };
  for (const Fixture& r : records)
    pg.query(QStringLiteral("INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at)"
                            " VALUES ('%1', 'T.tkv', '%2', %3, %4, '%5', %6)")
                 .arg(QString::fromLatin1(r.station), QString::fromLatin1(r.day)).arg(r.sirano).arg(r.version)
                 .arg(QString::fromLatin1(r.serial),
                      r.storedAt ? QStringLiteral("'%1'").arg(QString::fromLatin1(r.storedAt)) : QStringLiteral("NULL"))
                 .toUtf8());
  auto link = pg.admin();
  link.connect();
  for (const QString& prefix : {QStringLiteral("T11032026K1"), QStringLiteral("T11032026K10"), QStringLiteral("T11032026K1000")}) {
    // The truth: the fixture's records of that beginning and those days in the documented order.
    std::vector<const Fixture*> expected;
    for (const Fixture& r : records)
      if (QString::fromLatin1(r.serial).startsWith(prefix) && QByteArray(r.day) <= "2026-03-18") expected.push_back(&r);
    std::sort(expected.begin(), expected.end(), [](const Fixture* a, const Fixture* b) {
      auto key = [](const Fixture* r) {
        return std::make_tuple(r->storedAt == nullptr, QByteArray(r->storedAt), QByteArray(r->station),
                               QByteArray(r->day), r->sirano, r->version);
      };
      return key(a) < key(b);
    });
    for (int page = 1; page <= int(expected.size()) + 1; ++page) {
      QStringList want, got;
      for (int i = 0; i < std::min(page, int(expected.size())); ++i)
        want << QStringLiteral("%1 %2 %3 v%4").arg(QString::fromLatin1(expected[i]->station), QString::fromLatin1(expected[i]->day)).arg(expected[i]->sirano).arg(expected[i]->version);
      const QJsonObject a = plantweb::findPieces(link, prefix, page);
      for (const QJsonValue& v : a.value("records").toArray()) {
        const QJsonObject o = v.toObject();
        got << QStringLiteral("%1 %2 %3 v%4").arg(o.value("station").toString(), o.value("day").toString())
                   .arg(o.value("sirano").toInteger()).arg(o.value("version").toInteger());
      }
      EXPECT_EQ(got, want) << prefix.toStdString() << ", a page of " << page;
      EXPECT_EQ(a.value("more").toBool(), page < int(expected.size())) << prefix.toStdString() << ", a page of " << page;
    }
  }
}

TEST_F(PiecesTest, AMinuteIsListedWholeAndAWiderBeginningAHundredAtATime) {
  // 120 stations' pieces of 08:01 and 60 of 08:02 on the 12th.
  pg.query("INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at)"
           " SELECT 'S-' || n, 'T12032026K.tkv', date '2026-03-12', 1, 'T12032026K0801V', timestamp '2026-03-12 08:01'"
           " FROM generate_series(1, 120) n"
           " UNION ALL SELECT 'S-' || n, 'T12032026K.tkv', date '2026-03-12', 2, 'T12032026K0802V', timestamp '2026-03-12 08:02'"
           " FROM generate_series(1, 60) n");
  struct Case {
    const char* serial;
    int listed;
    bool more;
  } cases[] = {
      {"T12032026K0801V", 120, false},  // a whole serial number
      {"T12032026K0801", 120, false},   // its minute
      {"T12032026K0802", 60, false},
      {"T12032026K080", 100, true},     // ten minutes: 180 records
      {"T12032026K", 100, true},        // the day
      {"T1203", 100, true},             // no date to bound the days
  };
  for (const Case& c : cases) {
    const Answer a = find(QString::fromLatin1(c.serial));
    ASSERT_EQ(a.status, 200) << c.serial << a.body;
    EXPECT_EQ(a.json().value("records").toArray().size(), c.listed) << c.serial;
    EXPECT_EQ(a.json().value("more").toBool(), c.more) << c.serial;
  }
}

TEST_F(PiecesTest, WildcardsAndSqlInTheSerialAreOnlyText) {
  struct Case {
    const char* serial;
    QStringList keys;
  };
  const Case cases[] = {
      // LIKE's wildcards match only themselves.
      {"T09032026K%", {"PRESS-3 T09032026K.tkv 7"}},
      {"T09032026K_", {"PRESS-3 T09032026K.tkv 8"}},
      {"T09032026K_1\\", {"PRESS-3 T09032026K.tkv 8"}},
      {"%", {}},
      {"_", {}},
      {"T%0101V", {}},
      {"\\", {}},
      // Quotes and statements are text too.
      {"T09032026K%1'", {"PRESS-3 T09032026K.tkv 7"}},
      {"' OR '1'='1", {}},
      {"'; DROP TABLE test_records; --", {}},
      {"T09032026K0101V' --", {}},
      {"$1", {}},
  };
  for (const Case& c : cases) {
    const Answer a = find(QString::fromUtf8(c.serial));
    ASSERT_EQ(a.status, 200) << c.serial << a.body;
    EXPECT_EQ(keys(a), c.keys) << c.serial;
  }
  EXPECT_EQ(recordCount(), qint64(rows.size()));
  // An empty, too long or control-character serial is refused with a reason.
  for (const std::string& bad : {std::string(), std::string(33, 'T'), std::string("T0903\n2026")}) {
    const Answer a = get("/api/pieces", {{"serial", bad}}, token);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_FALSE(a.json().value("error").toString().isEmpty());
  }
}

TEST_F(PiecesTest, HostileTextInEveryOtherParameterIsHarmless) {
  const char* hostile[] = {"'; DROP TABLE plantweb.accounts; --", "ayse' --", "%", "ayse%", "' OR '1'='1",
                           "\\", "$1", "ayse\"; --"};
  const std::string admin = login("ayse", kAdminPassword);
  for (const char* h : hostile) {
    const QString t = QString::fromUtf8(h);
    EXPECT_EQ(post("/api/login", {{"name", t}, {"password", t}}).status, 401) << h;
    // A wildcard never names an existing account.
    for (const char* path : {"/api/accounts/remove", "/api/accounts/password", "/api/accounts/role"}) {
      const Answer a = post(path, {{"name", t}, {"role", "viewer"}, {"password", "long-enough-password"}}, admin);
      EXPECT_EQ(a.status, 404) << path << ' ' << h << a.body;
    }
    EXPECT_EQ(post("/api/accounts/role", {{"name", "can"}, {"role", t}}, admin).status, 400) << h;
    EXPECT_EQ(post("/api/accounts", {{"name", t}, {"role", "viewer"}, {"password", "long-enough-password"}}, admin).status,
              400)
        << h;
  }
  EXPECT_EQ(pg.query("SELECT string_agg(name || ':' || role, ',' ORDER BY name) FROM plantweb.accounts").value(0, 0),
            "ayse:admin,can:viewer,mehmet:engineer");
  EXPECT_EQ(recordCount(), qint64(rows.size()));
  // Bodies that are not what a route reads are refused, not half-read.
  for (const char* body : {"", "[]", "{\"name\": 1, \"password\": 2}", "{\"name\": \"ayse\"", "null"}) {
    httplib::Headers h{{"Origin", origin()}};
    auto c = client();
    const auto r = c.Post("/api/login", h, body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << body;
  }
}

TEST_F(PiecesTest, StationWrittenMarkupArrivesAsText) {
  const Answer a = find("T09032026K0909V<img");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(a.header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  const QJsonArray records = a.json().value("records").toArray();
  ASSERT_EQ(records.size(), 1);
  // The text comes back exactly, as a JSON string, not as something taken apart.
  EXPECT_EQ(records[0].toObject().value("station").toString(), "<script>alert('x')</script>");
  EXPECT_EQ(records[0].toObject().value("serial").toString(), "T09032026K0909V<img src=x onerror=alert(1)>");
}

TEST_F(PiecesTest, AStatementThatWaitsTooLongEndsOnTheDatabaseAndIsAnswered503) {
  startServer([](plantweb::WebConfig& c) { c.statementTimeoutMs = 300; });
  token = login("can", kViewerPassword);
  // A maintenance job holds the records locked: the search waits, and statement_timeout ends it.
  auto holder = pg.admin();
  holder.connect();
  holder.exec("BEGIN");
  holder.exec("LOCK TABLE test_records IN ACCESS EXCLUSIVE MODE");
  const Answer a = find("T09032026K0101V");
  EXPECT_EQ(a.status, 503) << a.body;
  EXPECT_EQ(a.json().value("error").toString(), "the plant database took too long to answer");
  holder.exec("ROLLBACK");
  // The link it used serves the next request.
  EXPECT_EQ(find("T09032026K0101V").status, 200);
  EXPECT_EQ(pg.query("SELECT count(*) FROM pg_stat_activity WHERE usename = 'velta_web' AND state = 'active'"
                     " AND query LIKE '%test_records%'")
                .integer(0, 0),
            0);
}

TEST_F(PiecesTest, TheServersRoleReadsTheRecordsButCannotChangeThem) {
  plantdb::PgLink web({database(), 5, 5000, {}, QStringLiteral("pieces test"), {}});
  web.connect();
  EXPECT_EQ(web.exec("SELECT count(*) FROM test_records").integer(0, 0), qint64(rows.size()));
  for (const char* change : {"DELETE FROM test_records", "UPDATE test_records SET hava = 0",
                             "INSERT INTO test_records (station, day_file, day, sirano) VALUES ('x', 'y', '2026-03-09', 1)",
                             "DROP TABLE plantweb.accounts", "UPDATE plantweb.schema_version SET version = 0"}) {
    try {
      web.exec(change);
      ADD_FAILURE() << "the web role could: " << change;
    } catch (const plantdb::PgError& e) {
      EXPECT_TRUE(e.sqlState() == "42501" || e.sqlState() == "42P01") << change << ": " << e.what();
    }
  }
  EXPECT_EQ(recordCount(), qint64(rows.size()));
}

}  // namespace
}  // namespace velta::test
