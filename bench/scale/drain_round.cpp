#include "bench/scale/drain_round.h"

#include "bench/support/station_backlog.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plantdb/pg_link.h"
#include "plantdb/plant_forwarder.h"
#include "plantdb/start_plant_forwarding.h"

namespace velta::bench {

namespace {

// A station root whose data folder holds files x records, serial numbers of the
// station's grammar (a minute each, spread over the day), values near the quantities' own.
void makeStationBacklog(const QString& root, int files, int records) {
  makeBacklog(root, files, records, [records](const QString& day, int n) {
    return BacklogRecord{serialAt(day, (n * 1440 / std::max(records, 1)) % 1440), 2.15 + (n % 9 - 4) * 0.001,
                         10.2 + (n % 7 - 3) * 0.001, 12.4 + (n % 3 - 1) * 0.1, 35.06 + (n % 5 - 2) * 0.01};
  });
}

}  // namespace

DrainResult drainAtOnce(const QString& connection, const QString& namePrefix, int forwarders, int files, int records) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::unique_ptr<QTemporaryDir>> roots;
  std::vector<std::unique_ptr<plantdb::PlantForwarder>> drains;
  for (int i = 0; i < forwarders; ++i) {
    roots.push_back(std::make_unique<QTemporaryDir>());
    makeStationBacklog(roots.back()->path(), files, records);
    plantdb::PlantConfig c;
    c.connection = connection;
    c.station = namePrefix + QStringLiteral("-%1").arg(i + 1, 2, 10, QChar('0'));
    auto s = plantdb::stationForwarderSettings(DriveMap(roots.back()->path()), c);
    s.idleMs = 0;
    s.statementTimeoutMs = 600000;
    s.stateSink = [](const QString&) {};
    drains.push_back(std::make_unique<plantdb::PlantForwarder>(s));
  }
  DrainResult r;
  std::mutex m;
  std::vector<std::thread> threads;
  const auto t0 = Clock::now();
  for (auto& f : drains)
    threads.emplace_back([&, f = f.get()] {
      const bool drained = f->runPass();
      const plantdb::ForwarderState st = f->state();
      if (!drained || st.fault()) {
        std::lock_guard lock(m);
        if (r.error.isEmpty()) r.error = st.lastError + ' ' + st.notForwarded.join(QStringLiteral("; "));
      }
    });
  for (std::thread& t : threads) t.join();
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  plantdb::PgLink link({connection, 10, 600000, {}, QStringLiteral("velta-scale-bench"), {}});
  link.connect();
  r.records = link.exec("SELECT count(*) FROM test_records WHERE starts_with(station, $1)", {(namePrefix + '-').toUtf8()}).integer(0, 0);
  return r;
}

void removeDrained(const QString& connection, const QString& namePrefix) {
  plantdb::PgLink link({connection, 10, 3600000, {}, QStringLiteral("velta-scale-bench"), {}});
  link.connect();
  const plantdb::PgParams p{(namePrefix + '-').toUtf8()};
  link.exec("DELETE FROM test_records WHERE starts_with(station, $1)", p);
  link.exec("DELETE FROM record_conflicts WHERE starts_with(station, $1)", p);
  link.exec("DELETE FROM file_restores WHERE starts_with(station, $1)", p);
  link.exec("DELETE FROM stations WHERE starts_with(name, $1)", p);
}

}  // namespace velta::bench
