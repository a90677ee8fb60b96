// The stations page's data through the API: each station's row as its login wrote it
// through the database's function, judged running, quiet or silent by the database's
// clock whatever the station's clock says; pieces today by the plant's day in its time
// zone; the simulated machine marked; station-written markup only text.
#include <QJsonArray>
#include <QTimeZone>
#include <QUuid>

#include "tests/plantweb/web_fixture.h"

namespace velta::test {
namespace {

// What a station's forwarder tells, as the function takes it (ages in seconds by the
// station's own clocks; nullopt: not known).
struct Told {
  QString machine = QStringLiteral("plc");
  std::optional<bool> linkUp = true;
  std::optional<double> linkForS = 60;
  QString lastSerial = QStringLiteral("T13122026K0815V");
  QString lastPieceAt = QStringLiteral("2026-12-13 08:15:00");  // the station's wall clock
  std::optional<double> lastPieceAgeS = 30;
  QDate piecesDay;
  qint64 piecesToday = 0;
  qint64 backlog = 0;
  std::optional<double> oldestUnsentAgeS;
  QString host = QStringLiteral("pc-1");
  QString lastError;
};

// The plant's zone in these tests: one whose day is not UTC's day at this hour (14 hours
// ahead from 10:00 UTC on, 11 hours behind before), so that a count by the database's
// own zone or by UTC's day would show.
const QString kPlantZone = QDateTime::currentDateTimeUtc().time().hour() >= 10 ? QStringLiteral("Pacific/Kiritimati")
                                                                               : QStringLiteral("Pacific/Pago_Pago");

QDate plantToday() { return QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(kPlantZone.toLatin1())).date(); }

class StationsTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    startServer([](plantweb::WebConfig& c) {
      c.timeZone = kPlantZone;
      c.silentAfterS = 120;
      c.quietAfterS = 600;
    });
    token = login("can", kViewerPassword);
  }

  // The station's login claims its name and writes its row, as its forwarder does.
  void tell(const QString& station, const Told& t, bool claimOnly = false) {
    const QString login = QStringLiteral("station_%1").arg(++logins);
    pg.query("CREATE ROLE " + login.toLatin1() + " LOGIN IN ROLE velta_station");
    plantdb::PgLink link({database(login), 5, 10000, {}, QStringLiteral("stations-test"), {}});
    link.connect();
    const QByteArray identity = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    ASSERT_EQ(link.exec("SELECT granted FROM plantdb_claim_station($1, $2::uuid, $3)",
                        {station.toUtf8(), identity, t.host.toUtf8()}).value(0, 0), "t");
    if (claimOnly) return;
    const auto seconds = [](const std::optional<double>& v) {
      return v ? std::optional<QByteArray>(QByteArray::number(*v)) : std::nullopt;
    };
    const plantdb::PgResult r = link.exec(
        "SELECT plantdb_station_state($1, $2::uuid, '1.0.0', $3, $4, $5::boolean, $6::double precision, $7,"
        " $8::timestamp, $9::double precision, $10::date, $11::bigint, $12::bigint, $13::double precision, 0, $14,"
        " $15::double precision)::text",
        {station.toUtf8(), identity, t.host.toUtf8(), t.machine.toLatin1(),
         t.linkUp ? std::optional<QByteArray>(*t.linkUp ? "true" : "false") : std::nullopt, seconds(t.linkForS),
         t.lastSerial.toUtf8(), t.lastPieceAt.toLatin1(), seconds(t.lastPieceAgeS),
         t.piecesDay.isValid() ? std::optional<QByteArray>(t.piecesDay.toString(Qt::ISODate).toLatin1()) : std::nullopt,
         QByteArray::number(t.piecesToday), QByteArray::number(t.backlog), seconds(t.oldestUnsentAgeS),
         t.lastError.toUtf8(), t.lastError.isEmpty() ? std::nullopt : std::optional<QByteArray>("5")});
    ASSERT_EQ(r.value(0, 0), "true");
  }
  std::map<QString, QJsonObject> stations() const {
    const Answer a = get("/api/stations", {}, token);
    EXPECT_EQ(a.status, 200) << a.body;
    std::map<QString, QJsonObject> byName;
    for (const QJsonValue& v : a.json().value("stations").toArray())
      byName[v.toObject().value("name").toString()] = v.toObject();
    return byName;
  }
  std::string token;
  int logins = 0;
};

TEST_F(StationsTest, RunningQuietAndSilentAreJudgedByTheDatabasesClock) {
  tell("RUN-1", {});
  Told quiet;
  quiet.lastPieceAgeS = 3600;  // alive, its last piece an hour old
  tell("QUIET-1", quiet);
  tell("GONE-1", {});
  // Its last word came an hour ago (the database's clock moved on without it).
  pg.query("UPDATE station_state SET seen_at = seen_at - interval '1 hour', last_piece_seen = last_piece_seen -"
           " interval '1 hour', link_since = link_since - interval '1 hour' WHERE station = 'GONE-1'");
  tell("NEVER-1", {}, true);  // claimed its name, never told its state
  // A station whose clock is years behind: its piece's time says 2019, its ages are right.
  Told wrongClock;
  wrongClock.lastPieceAt = QStringLiteral("2019-01-01 08:00:00");
  wrongClock.lastPieceAgeS = 20;
  tell("SKEW-1", wrongClock);
  Told noPiece;
  noPiece.lastPieceAgeS.reset();
  noPiece.lastSerial.clear();
  tell("EMPTY-1", noPiece);

  const auto s = stations();
  const std::pair<const char*, const char*> expected[] = {
      {"RUN-1", "running"}, {"QUIET-1", "quiet"}, {"GONE-1", "silent"},
      {"NEVER-1", "silent"}, {"SKEW-1", "running"}, {"EMPTY-1", "quiet"},
  };
  ASSERT_EQ(s.size(), std::size(expected));
  for (const auto& [name, state] : expected) {
    ASSERT_TRUE(s.count(name)) << name;
    EXPECT_EQ(s.at(name).value("state").toString(), state) << name;
  }
  EXPECT_EQ(s.at("SKEW-1").value("lastPiece").toObject().value("storedAt").toString(), "2019-01-01T08:00:00");
  EXPECT_GE(s.at("GONE-1").value("seenSecondsAgo").toInteger(), 3590);
  EXPECT_LE(s.at("RUN-1").value("seenSecondsAgo").toInteger(), 60);
  EXPECT_TRUE(s.at("NEVER-1").value("seenAt").isNull());
  EXPECT_TRUE(s.at("NEVER-1").value("piecesToday").isNull());

  // The thresholds are the configuration's: silent only after two hours, quiet after half
  // an hour, the station heard from an hour ago is alive but quiet.
  startServer([](plantweb::WebConfig& c) {
    c.timeZone = kPlantZone;
    c.quietAfterS = 1800;
    c.silentAfterS = 7200;
  });
  token = login("can", kViewerPassword);
  const auto later = stations();
  EXPECT_EQ(later.at("GONE-1").value("state").toString(), "quiet");
  EXPECT_EQ(later.at("QUIET-1").value("state").toString(), "quiet");
  EXPECT_EQ(later.at("RUN-1").value("state").toString(), "running");
}

TEST_F(StationsTest, PiecesTodayCountOnlyForThePlantsDayInItsTimeZone) {
  Told today;
  today.piecesDay = plantToday();
  today.piecesToday = 1234;
  tell("TODAY-1", today);
  Told yesterday;
  yesterday.piecesDay = plantToday().addDays(-1);
  yesterday.piecesToday = 999;
  tell("YESTERDAY-1", yesterday);
  Told utcDay;  // the day by UTC, the database server's zone here, is not the plant's
  utcDay.piecesDay = QDateTime::currentDateTimeUtc().date();
  utcDay.piecesToday = 555;
  tell("UTC-1", utcDay);
  ASSERT_NE(utcDay.piecesDay, plantToday()) << "the test needs a plant day other than UTC's";
  const Answer a = get("/api/stations", {}, token);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json().value("today").toString(), plantToday().toString(Qt::ISODate));
  EXPECT_EQ(a.json().value("timeZone").toString(), kPlantZone);
  const auto s = stations();
  EXPECT_EQ(s.at("TODAY-1").value("piecesToday").toInteger(), 1234);
  EXPECT_EQ(s.at("YESTERDAY-1").value("piecesToday").toInteger(), 0);
  EXPECT_EQ(s.at("UTC-1").value("piecesToday").toInteger(), 0);
}

TEST_F(StationsTest, TheSimulatedMachineAndTheLinkAndBacklogAreShownAsTold) {
  Told sim;
  sim.machine = QStringLiteral("simulated");
  sim.linkUp = false;
  sim.linkForS = 300;
  sim.backlog = 4200;
  sim.oldestUnsentAgeS = 7200;
  tell("SIM-1", sim);
  Told unknown;
  unknown.machine = QStringLiteral("unknown");
  unknown.linkUp.reset();
  unknown.linkForS.reset();
  tell("OFF-1", unknown);
  tell("REAL-1", {});
  const auto s = stations();
  const QJsonObject simPlc = s.at("SIM-1").value("plc").toObject();
  EXPECT_EQ(simPlc.value("machine").toString(), "simulated");
  EXPECT_TRUE(simPlc.value("simulated").toBool());
  EXPECT_FALSE(simPlc.value("linkUp").toBool(true));
  const QDateTime since = QDateTime::fromString(simPlc.value("linkSince").toString(), Qt::ISODate);
  ASSERT_TRUE(since.isValid()) << simPlc.value("linkSince").toString().toStdString();
  EXPECT_NEAR(double(since.secsTo(QDateTime::currentDateTimeUtc())), 300.0, 60.0);
  const QJsonObject backlog = s.at("SIM-1").value("backlog").toObject();
  EXPECT_EQ(backlog.value("records").toInteger(), 4200);
  const QDateTime oldest = QDateTime::fromString(backlog.value("oldestSince").toString(), Qt::ISODate);
  EXPECT_NEAR(double(oldest.secsTo(QDateTime::currentDateTimeUtc())), 7200.0, 60.0);
  EXPECT_FALSE(s.at("REAL-1").value("plc").toObject().value("simulated").toBool(true));
  EXPECT_EQ(s.at("REAL-1").value("plc").toObject().value("machine").toString(), "plc");
  EXPECT_TRUE(s.at("OFF-1").value("plc").toObject().value("linkUp").isNull());
  EXPECT_TRUE(s.at("OFF-1").value("plc").toObject().value("linkSince").isNull());
  EXPECT_TRUE(s.at("REAL-1").value("backlog").toObject().value("oldestSince").isNull());
}

TEST_F(StationsTest, StationWrittenMarkupArrivesAsText) {
  Told hostile;
  hostile.host = QStringLiteral("<script>alert('pc')</script>");
  hostile.lastSerial = QStringLiteral("<img src=x onerror=alert(1)>");
  hostile.lastError = QStringLiteral("\"},{\"name\":\"FAKE\"} </script><b>bold</b>\n");
  tell("PRESS-<i>1</i>", hostile);
  const Answer a = get("/api/stations", {}, token);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  const auto s = stations();
  ASSERT_EQ(s.size(), 1u);  // no station smuggled in through the text
  const QJsonObject o = s.at("PRESS-<i>1</i>");
  EXPECT_EQ(o.value("host").toString(), hostile.host);
  EXPECT_EQ(o.value("lastPiece").toObject().value("serial").toString(), hostile.lastSerial);
  EXPECT_EQ(o.value("lastError").toObject().value("text").toString(), hostile.lastError);
}

TEST_F(StationsTest, WithoutASessionNothingIsTold) {
  tell("RUN-1", {});
  const Answer none = get("/api/stations");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.body.find("RUN-1"), std::string::npos);
  const Answer forged = get("/api/stations", {}, "not-a-session-token");
  EXPECT_EQ(forged.status, 401);
  EXPECT_EQ(forged.body.find("RUN-1"), std::string::npos);
}

}  // namespace
}  // namespace velta::test
