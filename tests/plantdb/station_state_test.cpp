// The station's row in the plant database against what the station really had: its
// daily files (the last piece, today's pieces, the records not yet confirmed and the
// oldest of them by its serial number's time), what it told of its PLC, the fault that
// stopped its forwarding; and a station's login cannot write another station's row.
#include "plantdb/station_identity.h"
#include "tests/plantdb/station_fixture.h"

namespace velta::test {
namespace {

using plantdb::PlantForwarder;
using plantdb::StationSnapshot;

QString dayFileOf(const QDate& d) { return QStringLiteral("T%1K.tkv").arg(d.toString(QStringLiteral("ddMMyyyy"))); }

// The time a test record's serial number carries (recordValues: the SIRANO as hour and minute).
QDateTime pieceTime(const QDate& day, qint64 sirano) { return QDateTime(day, QTime(int((sirano / 60) % 24), int(sirano % 60))); }

class StationStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.query("CREATE ROLE press_1 LOGIN IN ROLE velta_station;"
                 "CREATE ROLE press_2 LOGIN IN ROLE velta_station");
  }
  QString as(const char* login) const {
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2").arg(server.port()).arg(login);
  }
  // One column of a station's row as text ("" for NULL).
  QByteArray column(const QByteArray& expr, const char* station = "PRESS-1") const {
    const plantdb::PgResult r = server.query("SELECT " + expr + " FROM station_state WHERE station = $1", {station});
    return r.rows() == 1 && !r.isNull(0, 0) ? r.value(0, 0) : QByteArray();
  }
  // Seconds between the database's now() and a time column of the row.
  double secondsAgo(const QByteArray& col) const { return column("extract(epoch from now() - " + col + ")").toDouble(); }

  PgServer server;
  StationFiles press1;
};

TEST_F(StationStateTest, TheRowTellsWhatTheStationAndItsFilesHad) {
  const QDate today = QDate::currentDate();
  const QDate yesterday = today.addDays(-1);
  press1.addFile(dayFileOf(yesterday), range(1, 20));
  press1.addFile(dayFileOf(today), range(1, 30));
  bool refuse = true;
  auto s = press1.settings(as("press_1"), "PRESS-1");
  s.programVersion = QStringLiteral("7.3.1-test");
  s.failStatement = [&](const QByteArray& sql) { return refuse && sql.startsWith("INSERT INTO test_records"); };
  PlantForwarder f(s);
  // The station program: the simulated machine, its link down for two minutes.
  f.setStationProbe([] {
    StationSnapshot p;
    p.machine = StationSnapshot::Machine::Simulated;
    p.linkUp = false;
    p.linkForMs = 120000;
    return p;
  });

  // The database refuses the records: the row, written on connecting, tells the backlog.
  EXPECT_FALSE(f.runPass());
  ASSERT_EQ(server.query("SELECT count(*) FROM station_state").integer(0, 0), 1);
  EXPECT_EQ(column("backlog"), "50");
  EXPECT_EQ(forwardedRows(server), 0);
  // The oldest record waiting is yesterday's first, 00:01 by the station's clock.
  const double oldestAge = double(pieceTime(yesterday, 1).secsTo(QDateTime::currentDateTime()));
  EXPECT_NEAR(secondsAgo("oldest_unsent_since"), oldestAge, 5.0);
  EXPECT_NEAR(secondsAgo("seen_at"), 0.0, 5.0);
  EXPECT_EQ(column("plc_machine"), "simulated");
  EXPECT_EQ(column("link_up::text"), "false");
  EXPECT_NEAR(secondsAgo("link_since"), 120.0, 5.0);
  EXPECT_EQ(column("program_version"), "7.3.1-test");
  EXPECT_EQ(column("host"), plantdb::hostName().toUtf8());
  EXPECT_EQ(column("pieces_today"), "30");
  EXPECT_EQ(column("pieces_day::text"), today.toString(Qt::ISODate).toLatin1());
  EXPECT_EQ(column("last_serial"), recordValues(dayFileOf(today), 30).serino.toUtf8());
  EXPECT_EQ(column("to_char(last_piece_at, 'YYYY-MM-DD HH24:MI')"),
            pieceTime(today, 30).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toLatin1());
  EXPECT_EQ(column("last_error"), "");

  // Accepted again: the backlog drains to nothing, the fault that stood is the last error.
  refuse = false;
  ASSERT_TRUE(drain(f));
  press1.expectDatabaseEqualsFiles(server);
  EXPECT_EQ(column("backlog"), "0");
  EXPECT_EQ(column("oldest_unsent_since"), "");
  EXPECT_TRUE(column("last_error").contains("injected fault")) << column("last_error").constData();
  EXPECT_LT(secondsAgo("last_error_at"), 30.0);

  // The station deletes its newest piece and tests two more; the link comes up.
  press1.remove(dayFileOf(today), 30);
  press1.append(dayFileOf(today), range(31, 32));
  press1.remove(dayFileOf(today), 32);
  f.setStationProbe([] {
    StationSnapshot p;
    p.machine = StationSnapshot::Machine::Plc;
    p.linkUp = true;
    p.linkForMs = 3000;
    return p;
  });
  ASSERT_TRUE(drain(f));
  EXPECT_EQ(column("plc_machine"), "plc");
  EXPECT_EQ(column("link_up::text"), "true");
  EXPECT_NEAR(secondsAgo("link_since"), 3.0, 5.0);
  EXPECT_EQ(column("pieces_today"), "30");
  EXPECT_EQ(column("last_serial"), recordValues(dayFileOf(today), 31).serino.toUtf8());
}

TEST_F(StationStateTest, WithoutTheStationProgramThePlcIsUnknownAndTheToolWritesNothing) {
  press1.addFile(dayFileOf(QDate::currentDate()), range(1, 3));
  {
    auto tool = press1.settings(as("press_1"), "PRESS-1");
    tool.writesStationState = false;
    PlantForwarder f(tool);
    ASSERT_TRUE(drain(f));
  }
  EXPECT_EQ(server.query("SELECT count(*) FROM station_state").integer(0, 0), 0);
  PlantForwarder f(press1.settings(as("press_1"), "PRESS-1"));
  ASSERT_TRUE(drain(f));
  EXPECT_EQ(column("plc_machine"), "unknown");
  EXPECT_EQ(column("link_up::text"), "");
  EXPECT_EQ(column("link_since"), "");
  EXPECT_EQ(column("pieces_today"), "3");
}

TEST_F(StationStateTest, AStationsLoginWritesItsOwnRowOnly) {
  StationFiles press2;
  press1.addFile(dayFileOf(QDate::currentDate()), range(1, 4));
  press2.addFile(dayFileOf(QDate::currentDate()), range(1, 2));
  PlantForwarder a(press1.settings(as("press_1"), "PRESS-1"));
  PlantForwarder b(press2.settings(as("press_2"), "PRESS-2"));
  ASSERT_TRUE(drain(a));
  ASSERT_TRUE(drain(b));
  const QByteArray identity1 = server.query("SELECT identity FROM stations WHERE name = 'PRESS-1'").value(0, 0);
  const QByteArray seen = column("seen_at");
  struct Case {
    QByteArray sql;
    QByteArray sqlState;  // "" allowed
    QByteArray value;     // the first column's value when allowed
  };
  const QByteArray spoof = "SELECT plantdb_station_state('PRESS-1', '" + identity1 +
                           "', 'x', 'evil', 'plc', true, 0, 'X', NULL, 0, current_date, 999, 0, NULL, 0, '', NULL)::text";
  const Case cases[] = {
      // PRESS-2's login under PRESS-1's name, even with its identity: refused, nothing written.
      {spoof, "", "false"},
      {"UPDATE station_state SET host = 'evil'", "42501", ""},
      {"INSERT INTO station_state (station, seen_at, program_version, host, plc_machine, pieces_today, conflicts,"
       " last_error) VALUES ('PRESS-9', now(), '', '', 'plc', 0, 0, '')", "42501", ""},
      {"DELETE FROM station_state", "42501", ""},
      {"SELECT count(*)::text FROM station_state", "42501", ""},
  };
  plantdb::PgLink link({as("press_2"), 5, 10000, {}, QStringLiteral("state-test"), {}});
  link.connect();
  for (const Case& c : cases) {
    try {
      const plantdb::PgResult r = link.exec(c.sql);
      EXPECT_EQ(QByteArray(), c.sqlState) << c.sql.constData();
      if (r.rows() > 0) {
        EXPECT_EQ(r.value(0, 0), c.value) << c.sql.constData();
      }
    } catch (const plantdb::PgError& e) {
      EXPECT_EQ(e.sqlState(), c.sqlState) << c.sql.constData();
    }
  }
  EXPECT_EQ(column("host"), plantdb::hostName().toUtf8());
  EXPECT_EQ(column("pieces_today"), "4");
  EXPECT_EQ(column("seen_at"), seen);
  EXPECT_EQ(column("pieces_today", "PRESS-2"), "2");
  // The quality view's role reads every station's row.
  server.query("CREATE ROLE quality LOGIN IN ROLE velta_quality");
  plantdb::PgLink reader({as("quality"), 5, 10000, {}, QStringLiteral("state-test"), {}});
  reader.connect();
  EXPECT_EQ(reader.exec("SELECT count(*) FROM station_state").integer(0, 0), 2);
}

}  // namespace
}  // namespace velta::test
