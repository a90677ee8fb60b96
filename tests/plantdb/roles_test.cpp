// The plant database's roles, each tried against a real server: a station's login adds
// records, marks deletions and sees its own station's rows only; a reader and the
// quality view read every station's rows and change none.
#include "tests/plantdb/station_fixture.h"

namespace velta::test {
namespace {

using plantdb::PlantForwarder;

class RolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.query("CREATE ROLE press_1 LOGIN IN ROLE velta_station;"
                 "CREATE ROLE press_2 LOGIN IN ROLE velta_station;"
                 "CREATE ROLE office LOGIN IN ROLE velta_reader;"
                 "CREATE ROLE quality LOGIN IN ROLE velta_quality");
    press1.addFile("T09032026K.tkv", range(1, 40));
    press2.addFile("T09032026K.tkv", range(1, 30));
    PlantForwarder a(press1.settings(as("press_1"), "PRESS-1"));
    PlantForwarder b(press2.settings(as("press_2"), "PRESS-2"));
    ASSERT_TRUE(drain(a));
    ASSERT_TRUE(drain(b));
    press1.remove("T09032026K.tkv", 7);
    ASSERT_TRUE(drain(a));  // a deletion marked by the station's own login
  }
  QString as(const char* login) const {
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2").arg(server.port()).arg(login);
  }
  // The SQLSTATE a statement ends with as a login ("" when it succeeds) and the rows it touched.
  std::pair<QByteArray, qint64> tryAs(const char* login, const QByteArray& sql) {
    plantdb::PgLink link({as(login), 5, 10000, {}, QStringLiteral("roles-test"), {}});
    link.connect();
    try {
      const plantdb::PgResult r = link.exec(sql);
      return {QByteArray(), sql.startsWith("SELECT") ? r.integer(0, 0) : r.affected()};
    } catch (const plantdb::PgError& e) {
      return {e.sqlState(), 0};
    }
  }
  PgServer server;
  StationFiles press1, press2;
};

struct RoleCase {
  const char* login;
  const char* sql;
  const char* sqlState;  // "42501" insufficient privilege, "" allowed
  qint64 rows;           // rows touched or the count selected, when allowed
};

TEST_F(RolesTest, EachRoleMayDoWhatItsWorkNeedsAndNothingElse) {
  const RoleCase cases[] = {
      // A station's login: its own rows, records added and deletions marked only.
      {"press_1", "SELECT count(*) FROM test_records", "", 40},
      {"press_1", "SELECT count(*) FROM test_records WHERE station = 'PRESS-2'", "", 0},
      {"press_1", "UPDATE test_records SET deleted_at = now() WHERE station = 'PRESS-2'", "", 0},
      {"press_1", "UPDATE test_records SET deleted_at = now() WHERE station = 'PRESS-1' AND sirano = 7", "", 1},
      {"press_1", "UPDATE test_records SET hava = 0 WHERE station = 'PRESS-1'", "42501", 0},
      {"press_1", "UPDATE test_records SET station = 'PRESS-1' WHERE station = 'PRESS-2'", "42501", 0},
      {"press_1", "DELETE FROM test_records WHERE station = 'PRESS-1'", "42501", 0},
      {"press_1", "INSERT INTO test_records (station, day_file, day, sirano) VALUES ('PRESS-2', 'T09032026K.tkv',"
                  " '2026-03-09', 99)", "42501", 0},
      {"press_1", "DROP TABLE test_records", "42501", 0},
      {"press_1", "TRUNCATE test_records", "42501", 0},
      {"press_1", "ALTER TABLE test_records DISABLE ROW LEVEL SECURITY", "42501", 0},
      {"press_1", "CREATE TABLE test_records_y2030m01 PARTITION OF test_records FOR VALUES FROM ('2030-01-01')"
                  " TO ('2030-02-01')", "42501", 0},
      {"press_1", "CREATE TABLE mine (a int)", "42501", 0},
      {"press_1", "SELECT count(*) FROM test_records_y2026m03", "42501", 0},
      {"press_1", "UPDATE stations SET login = 'press_1'", "42501", 0},
      {"press_1", "DELETE FROM record_conflicts", "42501", 0},
      {"press_1", "SELECT granted::int FROM plantdb_claim_station('PRESS-2', gen_random_uuid(), 'x')", "", 0},
      // The hours its changes touched are noted for it; the list itself is not its to read or change.
      {"press_1", "SELECT count(*) FROM record_changes", "42501", 0},
      {"press_1", "DELETE FROM record_changes", "42501", 0},
      {"press_1", "INSERT INTO record_changes (station, hour) VALUES ('PRESS-2', now())", "42501", 0},
      // A reader and the quality view: every station's rows, no change.
      {"office", "SELECT count(*) FROM test_records", "", 70},
      {"office", "SELECT count(*) FROM stations", "", 2},
      {"office", "UPDATE test_records SET deleted_at = now()", "42501", 0},
      {"office", "INSERT INTO test_records (station, day_file, day, sirano) VALUES ('X', 'T', '2026-03-09', 1)",
       "42501", 0},
      {"office", "SELECT plantdb_claim_station('X', gen_random_uuid(), 'x')", "42501", 0},
      {"quality", "SELECT count(*) FROM test_records WHERE deleted_at IS NOT NULL", "", 1},
      {"quality", "SELECT count(*) FROM record_conflicts", "", 0},
      {"quality", "DELETE FROM test_records", "42501", 0},
      {"quality", "SELECT least(count(*), 1) FROM record_changes WHERE station = 'PRESS-1'", "", 1},
      {"quality", "INSERT INTO record_changes (station, hour) VALUES ('X', now())", "42501", 0},
      {"office", "SELECT count(*) FROM record_changes", "42501", 0},
  };
  for (const RoleCase& c : cases) {
    const auto [state, rows] = tryAs(c.login, c.sql);
    EXPECT_EQ(state, QByteArray(c.sqlState)) << c.login << ": " << c.sql;
    if (state.isEmpty()) {
      EXPECT_EQ(rows, c.rows) << c.login << ": " << c.sql;
    }
  }
  // What the refused statements would have changed is as the files hold it.
  press1.expectDatabaseEqualsFiles(server, "PRESS-1");
  press2.expectDatabaseEqualsFiles(server, "PRESS-2");
  EXPECT_EQ(server.query("SELECT count(*) FROM test_records").integer(0, 0), 70);
}

TEST_F(RolesTest, StationsRunNoDdlAndNameThemselvesToTheAdministrator) {
  // The forwarders' sessions as the server saw them: each names its station.
  server.query("SELECT pg_stat_reset()");
  press1.append("T09032026K.tkv", range(41, 45));
  auto s = press1.settings(as("press_1"), "PRESS-1");
  s.idleMs = 10;
  PlantForwarder f(s);
  f.start();
  ASSERT_TRUE(waitFor([&] {
    return server.query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'velta-plantdb PRESS-1'"
                        " AND usename = 'press_1'").integer(0, 0) == 1;
  }));
  ASSERT_TRUE(waitFor([&] { return f.state().waiting == 0 && f.state().connected; }));
  f.stop();
  // Owned by the owner role, not by a station's login.
  EXPECT_EQ(server.query("SELECT string_agg(DISTINCT pg_get_userbyid(relowner), ',') FROM pg_class"
                         " WHERE relname LIKE 'test_records%' AND relkind IN ('r', 'p')").value(0, 0),
            "velta_owner");
  press1.expectDatabaseEqualsFiles(server, "PRESS-1");
}

}  // namespace
}  // namespace velta::test
