// The plant database forwarder: draining a backlog of 100,000 records in 10 daily files
// into a PostgreSQL 15 server on loopback (goal: >= 20,000 records/s); the same drain
// against psql's \copy of the same rows into the same table, the physical reference
// (goal: ratio <= 1.5); and the poll
// tick's CPU time on the UI thread with the forwarder draining beside it (arg 1)
// against without it (arg 0); goal: the ratio of the two CPU times <= 1.1.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <map>

#include "plantdb/central_schema.h"
#include "plantdb/copy_text.h"
#include "plantdb/day_files.h"
#include "plantdb/position_store.h"
#include "plantdb/plant_forwarder.h"
#include "plantdb/start_plant_forwarding.h"
#include "platform/fakes/fake_platform.h"
#include "platform/itemserver/item_server.h"
#include "plc/poll_cycle.h"
#include "bench/support/station_backlog.h"
#include "tests/plantdb/pg_server.h"

namespace {

using namespace velta;

// A station root whose data folder holds files x records (all values set).
QString makeBacklog(const QTemporaryDir& root, int files, int records) {
  return bench::makeBacklog(root.path(), files, records, [](const QString& day, int n) {
    const double v = n * 0.125;
    return bench::BacklogRecord{"T" + day.toLatin1() + "K1234V", v, v, v, v};
  });
}

plantdb::ForwarderSettings settingsFor(const QTemporaryDir& root, const QString& connection, const QString& station) {
  plantdb::PlantConfig c;
  c.connection = connection;
  c.station = station;
  auto s = plantdb::stationForwarderSettings(DriveMap(root.path()), c);
  s.idleMs = 0;
  s.stateSink = [](const QString&) {};
  return s;
}

void BM_DrainBacklog(benchmark::State& state) {
  test::PgServer server;
  QTemporaryDir root;
  makeBacklog(root, 10, 10000);
  int round = 0;
  for (auto _ : state) {
    // A new station name each round: the same files are a new backlog.
    plantdb::PlantForwarder f(settingsFor(root, server.connection(), QStringLiteral("BENCH-%1").arg(round++)));
    QFile::remove(root.path() + "/D/rododezuz/sistem/plantdb-position.sqlite");
    if (!f.runPass()) state.SkipWithError(f.state().lastError.toUtf8().constData());
    state.PauseTiming();
    const qint64 rows = server.query("SELECT count(*) FROM test_records WHERE station = $1",
                                     {QStringLiteral("BENCH-%1").arg(round - 1).toUtf8()}).integer(0, 0);
    state.ResumeTiming();
    if (rows != 100000) {
      state.SkipWithError(QStringLiteral("%1 rows arrived").arg(rows).toUtf8().constData());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  state.counters["records/s"] = benchmark::Counter(double(state.iterations()) * 100000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrainBacklog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// psql with one meta-command; false (and the reason on stderr) when it failed.
bool psql(const test::PgServer& server, const QString& command) {
  QProcess p;
  p.start(test::kPgBin + "psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", server.connection(), "-c", command});
  if (p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
  std::fprintf(stderr, "psql: %s\n", p.readAllStandardError().constData());
  return false;
}

// Each round: the forwarder drains 100,000 records under a new station name (the timed
// part), then psql's \copy puts the same rows, under one more name, into the same
// partitioned table with its indexes. ratio = drain time / \copy time.
void BM_DrainAgainstCopy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  test::PgServer server;
  QTemporaryDir root;
  makeBacklog(root, 10, 10000);
  const QString file = root.path() + "/rows.copy";
  QByteArray columns = "day_file, day, sirano, serino";
  for (const QString& v : plantdb::valueColumns()) columns += ", " + v.toLatin1();
  columns += ", stored_at";
  double drainS = 0, copyS = 0;
  int round = 0;
  for (auto _ : state) {
    const QString station = QStringLiteral("DRAIN-%1").arg(round);
    plantdb::PlantForwarder f(settingsFor(root, server.connection(), station));
    QFile::remove(root.path() + "/D/rododezuz/sistem/plantdb-position.sqlite");
    const auto t0 = Clock::now();
    const bool drained = f.runPass();
    const double drain = std::chrono::duration<double>(Clock::now() - t0).count();
    const qint64 rows = server.query("SELECT count(*) FROM test_records WHERE station = $1", {station.toUtf8()}).integer(0, 0);
    if (!drained || rows != 100000) {
      state.SkipWithError(QStringLiteral("%1 rows arrived: %2").arg(rows).arg(f.state().lastError).toUtf8().constData());
      break;
    }
    if (!psql(server, QStringLiteral("\\copy (SELECT 'COPY-%1', %2 FROM test_records WHERE station = '%3') TO '%4'")
                          .arg(round).arg(QString::fromLatin1(columns), station, file))) {
      state.SkipWithError("the reference rows could not be written");
      break;
    }
    const auto t1 = Clock::now();
    const bool copied = psql(server, QStringLiteral("\\copy test_records (station, %1) FROM '%2'").arg(QString::fromLatin1(columns), file));
    const double copy = std::chrono::duration<double>(Clock::now() - t1).count();
    if (!copied) {
      state.SkipWithError("\\copy failed");
      break;
    }
    state.SetIterationTime(drain);
    drainS += drain;
    copyS += copy;
    ++round;
  }
  if (round == 0) return;
  state.counters["drain_s"] = drainS / round;
  state.counters["copy_s"] = copyS / round;
  state.counters["ratio"] = drainS / copyS;
}
BENCHMARK(BM_DrainAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Where a drain's time goes: the reading of the daily files and the COPY text on the
// forwarder's side (done again here, apart), and each kind of statement on the server's
// side (from its log, every statement's duration). Seconds for the 100,000 records.
void BM_DrainPhases(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  test::PgServer server;
  QTemporaryDir root;
  const QString data = makeBacklog(root, 10, 10000);
  server.query("ALTER SYSTEM SET log_min_duration_statement = 0");
  server.query("SELECT pg_reload_conf()");
  for (auto _ : state) {
    plantdb::PlantForwarder f(settingsFor(root, server.connection(), "PHASES"));
    const auto t0 = Clock::now();
    if (!f.runPass()) state.SkipWithError(f.state().lastError.toUtf8().constData());
    state.counters["drain_s"] = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  server.query("ALTER SYSTEM RESET log_min_duration_statement");
  server.query("SELECT pg_reload_conf()");
  double read = 0, encode = 0;
  const int batchSize = plantdb::ForwarderSettings{}.batchSize;
  plantdb::DayFileReader reader;
  for (const plantdb::DayFile& file : plantdb::listDayFiles(data, {})) {
    for (qint64 after = 0;;) {
      const auto t0 = Clock::now();
      const auto batch = reader.read(file, after, batchSize);
      const auto t1 = Clock::now();
      if (batch.empty()) break;
      const QByteArray text = plantdb::copyRows(batch);
      benchmark::DoNotOptimize(text.data());
      read += std::chrono::duration<double>(t1 - t0).count();
      encode += std::chrono::duration<double>(Clock::now() - t1).count();
      after = batch.back().sirano;
    }
  }
  {
    // The forwarder moves a file's position after each confirmed batch.
    plantdb::PositionStore store(root.path() + "/positions-timed.sqlite");
    const auto t0 = Clock::now();
    for (int b = 1; b <= 100000 / batchSize; ++b)
      store.setPosition(QStringLiteral("T%1032026K.tkv").arg(b % 10 + 1), {b * batchSize, b * batchSize, {}});
    state.counters["client_positions_s"] = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["client_read_s"] = read;
  state.counters["client_encode_s"] = encode;
  QFile log(server.folder() + "/log");
  log.open(QIODevice::ReadOnly);
  std::map<QByteArray, double> byKind;
  for (const QByteArray& line : log.readAll().split('\n')) {
    const qsizetype at = line.indexOf("duration: ");
    if (at < 0) continue;
    const double ms = line.mid(at + 10).split(' ').value(0).toDouble();
    const QByteArray statement = line.mid(line.indexOf(':', line.indexOf(" ms ") + 4) + 2).trimmed();
    const QByteArray kind = statement.startsWith("COPY")     ? "server_copy_s"
                            : statement.startsWith("INSERT") ? "server_insert_s"
                            : statement.startsWith("COMMIT") ? "server_commit_s"
                                                             : "server_other_s";
    byKind[kind] += ms / 1000;
  }
  for (const auto& [kind, s] : byKind) state.counters[kind.constData()] = s;
}
BENCHMARK(BM_DrainPhases)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_TickBesideForwarder(benchmark::State& state) {
  QTemporaryDir root;
  QDir().mkpath(root.path() + "/D/rododezuz/sistem");
  QFile::copy(QStringLiteral(VELTA_SOURCE_DIR "/resources/station/sistem/fatekserver.fcs"),
              root.path() + "/D/rododezuz/sistem/fatekserver.fcs");
  std::unique_ptr<test::PgServer> server;
  std::unique_ptr<plantdb::PlantForwarder> forwarder;
  if (state.range(0)) {
    server = std::make_unique<test::PgServer>();
    makeBacklog(root, 10, 30000);
    forwarder = std::make_unique<plantdb::PlantForwarder>(settingsFor(root, server->connection(), "TICK"));
    forwarder->start();
  }
  ObjectRegistry registry;
  registerItemServer(registry, ItemServerEnvironment{DriveMap(root.path()), nullptr, nullptr, [](const QString&) {}});
  FormState form;
  PlcServerRef plc = registry.createAs<PlcItemServer>(QString::fromLatin1(kPlcServerProgId));
  plc->OpenProject(kPlcProjectPath);
  RecordingShutdown shutdown;
  RecordingTermination termination;
  const RegionalSettings regional;
  PollCycle poll(form, plc, registry, shutdown, termination, regional);
  poll.setTestCycle([] {});
  for (auto _ : state) poll.Timer1Timer();
  if (forwarder) {
    // The measurement counts only while the forwarder was still draining.
    const auto st = forwarder->state();
    state.counters["still_waiting"] = double(st.waiting);
    if (st.waiting == 0) state.SkipWithError("the backlog drained before the measurement ended");
    forwarder->stop();
  }
}
BENCHMARK(BM_TickBesideForwarder)->Arg(0)->Arg(1)->MinTime(2.0);

}  // namespace
