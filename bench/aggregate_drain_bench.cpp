// The forwarder's drain of a backlog (100,000 records in 10 daily files, a piece every
// 4 seconds as a busy station tests them) with the hour aggregates kept (arg 1: the
// records' trigger on and velta-plant-web's keeper thread working beside the drain)
// against without (arg 0: the trigger disabled, no keeper; the switch an administrator
// has for the same comparison). Goal: the drain's rate with >= 0.8 x the rate without.
// Arg 2: the trigger on, the keeper only after the drain (what the trigger alone costs).
// The keeper's catch-up after the drain is timed apart.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>

#include "plantdb/central_schema.h"
#include "plantdb/plant_config.h"
#include "plantdb/plant_forwarder.h"
#include "plantdb/start_plant_forwarding.h"
#include "plantweb/aggregate_keeper.h"
#include "plantweb/aggregate_thread.h"
#include "plantweb/web_schema.h"
#include "bench/support/station_backlog.h"
#include "tests/plantdb/pg_server.h"

namespace {

using namespace velta;

// A piece every 4 seconds from midnight, values near 100.
void makeBacklog(const QTemporaryDir& root, int files, int records) {
  bench::makeBacklog(root.path(), files, records, [](const QString& day, int n) {
    const double v = 100 + (n * 7919 % 41) * 0.001;
    return bench::BacklogRecord{bench::serialAt(day, n * 4 / 60 % 1440), v, v, v, v};
  });
}

void BM_DrainWithAggregates(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const bool kept = state.range(0) != 0;
  const bool keeperBeside = state.range(0) == 1;
  test::PgServer server;
  {
    auto link = server.admin();
    link.connect();
    plantweb::migrateWebSchema(link, QString());
    if (!kept) link.exec("ALTER TABLE test_records DISABLE TRIGGER note_inserted_hours");
  }
  QTemporaryDir root;
  makeBacklog(root, 10, 10000);
  int round = 0;
  double drainS = 0, keeperS = 0;
  for (auto _ : state) {
    // The server's own keeper thread, working while the drain goes on.
    std::unique_ptr<plantweb::AggregateThread> keeper;
    if (keeperBeside) keeper = std::make_unique<plantweb::AggregateThread>(server.connection(), 1, 600000);
    plantdb::PlantConfig c;
    c.connection = server.connection();
    c.station = QStringLiteral("DRAIN-%1").arg(round++);
    auto settings = plantdb::stationForwarderSettings(DriveMap(root.path()), c);
    settings.idleMs = 0;
    settings.stateSink = [](const QString&) {};
    plantdb::PlantForwarder f(settings);
    QFile::remove(root.path() + "/D/rododezuz/sistem/plantdb-position.sqlite");
    const auto t0 = Clock::now();
    const bool drained = f.runPass();
    const double drain = std::chrono::duration<double>(Clock::now() - t0).count();
    keeper.reset();
    const qint64 rows = server.query("SELECT count(*) FROM test_records WHERE station = $1", {c.station.toUtf8()}).integer(0, 0);
    if (!drained || rows != 100000) {
      state.SkipWithError(QStringLiteral("%1 rows arrived: %2 %3").arg(rows).arg(f.state().lastError, f.state().notForwarded.join(u';')).toUtf8().constData());
      break;
    }
    state.SetIterationTime(drain);
    drainS += drain;
    if (kept) {
      auto link = server.admin();
      link.connect();
      const auto t1 = Clock::now();
      plantweb::AggregateKeeper(link).untilDone();
      keeperS += std::chrono::duration<double>(Clock::now() - t1).count();
    }
  }
  if (round == 0) return;
  state.counters["drain_s"] = drainS / round;
  state.counters["records/s"] = 100000.0 * round / drainS;
  if (kept) state.counters["keeper_catch_up_s"] = keeperS / round;
}
BENCHMARK(BM_DrainWithAggregates)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
