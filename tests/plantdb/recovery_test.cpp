// A forwarder that always recovers: every statement it runs failing in turn, a database
// made read-only while it connects, a reader holding the table over a month change; and
// what status tells of a running forwarder and a standing fault.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <future>

#include "tests/plantdb/station_fixture.h"

namespace velta::test {
namespace {

using plantdb::ForwarderPhase;
using plantdb::PlantForwarder;

class RecoveryTest : public ::testing::Test {
 protected:
  static bool drained(const PlantForwarder& f) {
    const auto s = f.state();
    return s.phase == ForwarderPhase::Connected && s.waiting == 0 && s.lastError.isEmpty();
  }
  static void addFiles(StationFiles& station) {
    station.addFile("T09032026K.tkv", range(1, 250));
    station.addFile("T10032026K.tkv", range(1, 120));
  }
  PgServer server;
};

// Three runs of a station, between which it goes on writing, deletes a record, and loses
// the acknowledgement of its last batches (its position file as before them): together
// they send every statement the forwarder has.
template <typename Run>
void threeRuns(StationFiles& station, Run run) {
  run();
  const QString pos = station.positionPath();
  QFile::remove(pos + ".saved");
  ASSERT_TRUE(QFile::copy(pos, pos + ".saved"));
  station.append("T10032026K.tkv", range(121, 180));
  run();
  ASSERT_TRUE(QFile::remove(pos) && QFile::copy(pos + ".saved", pos));
  station.remove("T09032026K.tkv", 17);
  station.append("T10032026K.tkv", range(181, 200));
  run();
}

TEST_F(RecoveryTest, EveryStatementFailingInTurnIsWaitedOutAndTheRecordsDrain) {
  // The statements as the forwarder sends them, set-up first.
  std::vector<QByteArray> statements;
  {
    StationFiles station;
    addFiles(station);
    auto s = station.settings(server.connection(), "RECORDING");
    s.batchSize = 100;
    s.failStatement = [&](const QByteArray& sql) {
      if (std::find(statements.begin(), statements.end(), sql) == statements.end()) statements.push_back(sql);
      return false;
    };
    threeRuns(station, [&] {
      PlantForwarder f(s);
      ASSERT_TRUE(drain(f));
    });
    station.expectDatabaseEqualsFiles(server, "RECORDING");
  }
  ASSERT_GE(statements.size(), 15u);
  EXPECT_TRUE(statements.front().contains("set_config('statement_timeout'")) << statements.front().toStdString();
  for (size_t k = 0; k < statements.size(); ++k) {
    std::printf("statement %zu made to fail: %s\n", k + 1, statements[k].left(90).simplified().constData());
    SCOPED_TRACE("failing: " + statements[k].left(80).toStdString());
    // The station's row is no part of the forwarding: while its statement fails the
    // records drain all the same and nothing waits for it.
    const bool rowOnly = statements[k].startsWith("SELECT plantdb_station_state");
    StationFiles station;
    addFiles(station);
    const QString name = QStringLiteral("STEP-%1").arg(k);
    auto s = station.settings(server.connection(), name);
    s.batchSize = 100;
    std::atomic<bool> faultOn{true}, hit{false};
    s.failStatement = [&](const QByteArray& sql) {
      if (!faultOn || sql != statements[k]) return false;
      hit = true;
      return true;
    };
    std::vector<QString> lines;
    std::mutex m;
    s.stateSink = [&](const QString& l) {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(l);
    };
    threeRuns(station, [&] {
      PlantForwarder f(s);
      f.start();
      ASSERT_TRUE(waitFor([&] { return hit || drained(f); }));
      if (hit && faultOn && !rowOnly) {
        ASSERT_TRUE(waitFor([&] { return f.state().lastError.contains("injected fault"); }));
        EXPECT_EQ(f.state().phase, ForwarderPhase::Waiting);
        // Tried again while the cause stands, each time on a new session; then lifted.
        const qint64 passes = f.state().passes;
        faultOn = false;
        ASSERT_TRUE(waitFor([&] { return drained(f) && f.state().passes > passes; }));
      }
      ASSERT_TRUE(waitFor([&] { return drained(f); }));
      f.stop();
    });
    EXPECT_TRUE(hit);
    station.expectDatabaseEqualsFiles(server, name);
    EXPECT_EQ(server.query("SELECT count(*) FROM record_conflicts WHERE station = $1", {name.toUtf8()}).integer(0, 0), 0);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                           [](const QString& l) { return l.startsWith("plant database: waiting for the database because "); }) !=
                  lines.end(),
              !rowOnly);
    EXPECT_EQ(lines.back(), "plant database: connected, 0 records waiting") << lines.back().toStdString();
  }
}

TEST_F(RecoveryTest, ADatabaseMadeReadOnlyWhileTheForwarderConnectsThenWritable) {
  StationFiles station;
  addFiles(station);
  server.query("ALTER SYSTEM SET default_transaction_read_only = on");
  server.query("SELECT pg_reload_conf()");
  PlantForwarder f(station.settings(server.connection()));
  f.start();
  ASSERT_TRUE(waitFor([&] { return f.state().lastError.contains("read-only transaction"); }));
  EXPECT_TRUE(f.state().line().startsWith("plant database: waiting for the database because ")) << f.state().line().toStdString();
  EXPECT_EQ(forwardedRows(server), 0);
  auto admin = server.admin();
  admin.connect();
  admin.exec("SET default_transaction_read_only = off");
  admin.exec("ALTER SYSTEM RESET default_transaction_read_only");
  admin.exec("SELECT pg_reload_conf()");
  ASSERT_TRUE(waitFor([&] { return drained(f); }));
  f.stop();
  station.expectDatabaseEqualsFiles(server);
}

// A reader (an export, pg_dump) holds test_records while stations send a new month's
// first records and the administrator's maintenance makes the month's partition.
TEST_F(RecoveryTest, AReaderHoldingTheTableOverAMonthChangeHoldsNoStationUp) {
  auto reader = server.admin();
  reader.connect();
  reader.exec("BEGIN");
  reader.exec("SELECT count(*) FROM test_records");  // the table and every partition held
  // A month with no partition yet (July) lands in the default partition; another
  // station goes on in March.
  StationFiles newMonth, other;
  newMonth.addFile("T01072026K.tkv", range(1, 1000));
  other.addFile("T31032026K.tkv", range(1, 1000));
  QElapsedTimer t;
  t.start();
  PlantForwarder a(newMonth.settings(server.connection(), "NEW-MONTH"));
  PlantForwarder b(other.settings(server.connection(), "OTHER"));
  auto fa = std::async(std::launch::async, [&] { return drain(a); });
  auto fb = std::async(std::launch::async, [&] { return drain(b); });
  ASSERT_TRUE(fa.get());
  ASSERT_TRUE(fb.get());
  std::printf("month change under a reader: both stations drained in %lld ms, the reader still holding\n",
              static_cast<long long>(t.elapsed()));
  // The maintenance meanwhile gives up instead of queueing the stations behind it.
  {
    auto admin = server.admin();
    admin.connect();
    EXPECT_THROW(plantdb::maintainPartitions(admin, QDate(2026, 7, 2), 1, 300), plantdb::PgError);
    other.append("T31032026K.tkv", range(1001, 1100));
    PlantForwarder again(other.settings(server.connection(), "OTHER"));
    EXPECT_TRUE(drain(again));
  }
  EXPECT_EQ(reader.exec("SELECT 1").integer(0, 0), 1);  // the reader's transaction is still open
  reader.exec("COMMIT");
  auto admin = server.admin();
  admin.connect();
  const plantdb::SetupReport r = plantdb::maintainPartitions(admin, QDate(2026, 7, 2), 1);
  EXPECT_TRUE(r.partitionsMade.contains("test_records_y2026m07"));
  EXPECT_EQ(r.rowsMoved, 1000);
  newMonth.expectDatabaseEqualsFiles(server, "NEW-MONTH");
  other.expectDatabaseEqualsFiles(server, "OTHER");
  EXPECT_EQ(server.query("SELECT count(*) FROM test_records_y2026m07").integer(0, 0), 1000);
}

// The last line tells the drained state even when the backlog was smaller than a batch.
TEST_F(RecoveryTest, TheLastLineSaysNothingWaitsOnceDrained) {
  StationFiles station;
  station.addFile("T09032026K.tkv", range(1, 1000));
  std::vector<QString> lines;
  auto s = station.settings(server.connection());
  s.stateSink = [&](const QString& l) { lines.push_back(l); };
  PlantForwarder f(s);
  ASSERT_TRUE(drain(f));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "plant database: connecting, 1000 records waiting");
  EXPECT_EQ(lines.back(), "plant database: connected, 0 records waiting");
}

QProcess* runTool(QProcess& p, const QStringList& args) {
  p.start(VELTA_PLANTDB_TOOL, args);
  p.waitForFinished(60000);
  return &p;
}

TEST_F(RecoveryTest, StatusTellsARunningForwarderAndExitsNonZeroWhileAFaultStands) {
  StationFiles station;
  addFiles(station);
  {
    PlantForwarder f(station.settings(server.connection()));
    f.start();
    ASSERT_TRUE(waitFor([&] { return drained(f); }));
    QProcess status;
    runTool(status, {"--root", station.root(), "status"});
    const QString out = QString::fromUtf8(status.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("plant database: connected, 0 records waiting (at ")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("\nforwarder: running now\n")) << out.toStdString();
    EXPECT_EQ(status.exitCode(), 0);
    server.stop();
    station.append("T10032026K.tkv", {121});
    ASSERT_TRUE(waitFor([&] { return !f.state().lastError.isEmpty(); }));
    f.stop();
  }
  QProcess status;
  runTool(status, {"--root", station.root(), "status"});
  const QString out = QString::fromUtf8(status.readAllStandardOutput());
  EXPECT_TRUE(out.startsWith("plant database: waiting for the database because ")) << out.toStdString();
  EXPECT_TRUE(out.endsWith("\nforwarder: not running\n")) << out.toStdString();
  EXPECT_EQ(status.exitCode(), 1);
  // No piece of the connection string in what was told.
  EXPECT_FALSE(out.contains(QString::number(server.port()))) << out.toStdString();
  EXPECT_FALSE(out.contains("127.0.0.1")) << out.toStdString();
  server.start();
}

}  // namespace
}  // namespace velta::test
