// Works off the hour aggregates' queue of the plant-scale database with several
// connections at once, for a benchmark that needs a year of aggregates sooner than the
// keeper (one connection, one round at a time, kept marks included) would make them.
// Each hour is recomputed by the keeper's own recomputeHours; the kept marks (the
// signals page) are not made here: a chart computes its marks from the points.
//   aggregate_fill [--workers N] [--connection STRING]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "plantdb/pg_link.h"
#include "plantweb/aggregate_store.h"
#include "plantweb/series_source.h"

using namespace velta;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  int workers = 3;
  QString connection = QStringLiteral("host=127.0.0.1 port=55432 dbname=postgres user=postgres");
  for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == u"--workers") workers = args[i + 1].toInt();
    else if (args[i] == u"--connection") connection = args[i + 1];
  }
  std::atomic<long long> done{0};
  std::atomic<bool> failed{false};
  QElapsedTimer clock;
  clock.start();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      try {
        plantdb::PgLink link({connection, 5, 600000, {}, QStringLiteral("aggregate_fill"), {}});
        link.connect();
        std::map<QString, std::vector<spc::ProductPeriod>> plans;
        for (;;) {
          bool empty = false;
          plantdb::inTransaction(link, [&] {
            // Hours another worker holds are passed over, and taken off only with their result.
            const plantdb::PgResult r = link.exec(
                "DELETE FROM plantweb.hour_queue WHERE id IN (SELECT id FROM plantweb.hour_queue ORDER BY id"
                " LIMIT 24 FOR UPDATE SKIP LOCKED) RETURNING station, extract(epoch FROM hour)::bigint");
            empty = r.rows() == 0;
            std::map<QString, std::vector<std::int64_t>> hoursOf;
            for (int i = 0; i < r.rows(); ++i) hoursOf[QString::fromUtf8(r.value(i, 0))].push_back(r.integer(i, 1));
            for (const auto& [station, hours] : hoursOf) {
              auto plan = plans.find(station);
              if (plan == plans.end()) plan = plans.emplace(station, plantweb::productPlan(link, station)).first;
              plantweb::recomputeHours(link, station, hours, plan->second);
            }
            done += r.rows();
          });
          if (empty) return;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "aggregate_fill: %s\n", e.what());
        failed = true;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf("%lld hours recomputed in %.1f s with %d connections\n", done.load(), clock.elapsed() / 1000.0, workers);
  return failed ? 1 : 0;
}
