#include "bench/scale/drain_round.h"

#include <sqlite3.h>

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
#include "platform/tablestore/dataset.h"
#include "records/daily_file.h"

namespace velta::bench {

namespace {

// A station root whose data folder holds files x records, serial numbers of the
// station's grammar (a minute each), values near the quantities' own.
void makeBacklog(const QString& root, int files, int records) {
  const QString data = root + "/D/rododezuz/data";
  QDir().mkpath(data);
  QDir().mkpath(root + "/D/rododezuz/sistem");
  for (int f = 0; f < files; ++f) {
    const QString day = QStringLiteral("%1").arg(f + 1, 2, 10, QChar(u'0')) + QStringLiteral("032026");
    const QString name = "T" + day + "K.tkv";
    Dataset::createTable(data, name, DailyFileFields(), DailyFileIndex());
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(data + '/' + name).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO records VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?3, ?4, ?5, ?6, ?3, ?4, ?5, ?6, ?3, ?4, ?5, ?6)",
                       -1, &st, nullptr);
    for (int n = 1; n <= records; ++n) {
      sqlite3_bind_int(st, 1, n);
      const int minute = (n * 1440 / std::max(records, 1)) % 1440;
      const QByteArray serial = QStringLiteral("T%1K%2%3V").arg(day).arg(minute / 60, 2, 10, QChar('0')).arg(minute % 60, 2, 10, QChar('0')).toLatin1();
      sqlite3_bind_text(st, 2, serial.constData(), int(serial.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, 2.15 + (n % 9 - 4) * 0.001);
      sqlite3_bind_double(st, 4, 10.2 + (n % 7 - 3) * 0.001);
      sqlite3_bind_double(st, 5, 12.4 + (n % 3 - 1) * 0.1);
      sqlite3_bind_double(st, 6, 35.06 + (n % 5 - 2) * 0.01);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

}  // namespace

DrainResult drainAtOnce(const QString& connection, const QString& namePrefix, int forwarders, int files, int records) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::unique_ptr<QTemporaryDir>> roots;
  std::vector<std::unique_ptr<plantdb::PlantForwarder>> drains;
  for (int i = 0; i < forwarders; ++i) {
    roots.push_back(std::make_unique<QTemporaryDir>());
    makeBacklog(roots.back()->path(), files, records);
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
