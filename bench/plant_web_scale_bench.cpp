// The quality view on a plant's year of records (bench/scale/scale_database.h): 20
// clients at once, logged in, on kept-alive connections, against the real
// velta-plant-web; each measurement cold (the database server restarted and the
// operating system's page cache dropped, the web server started anew) and warm (the
// same requests again), beside the naive query that reads the raw rows, run directly
// through libpq on one connection, cold and warm likewise. And the drain of 20
// forwarders at once into this database, with the aggregates' maintenance on and off.
// How to run it and add a measurement: docs/plant-scale-bench.md. Not part of ctest.
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "bench/scale/drain_round.h"
#include "bench/scale/load_clients.h"
#include "bench/scale/scale_database.h"
#include "bench/scale/web_process.h"
#include "plantweb/accounts.h"
#include "plantweb/password_hasher.h"
#include "plantweb/web_schema.h"

using namespace velta;
using namespace velta::bench;

namespace {

// One request's key values, drawn at random over the year (the same seed gives the same).
struct Key {
  QDate day;        // a day of the year
  QString serial;   // a whole serial number: a minute of that day
  QString prefix;   // that serial number's first 13 characters: ten minutes of the day
  QString dayOnly;  // "T" ddMMyyyy: a day's serial numbers, without the "K" that bounds the days looked into
};

Key drawKey(QRandomGenerator& g, const ScaleFigures& f) {
  Key k;
  k.day = f.firstDay.addDays(g.bounded(int(f.firstDay.daysTo(f.lastDay)) + 1));
  // Most stations test from 06:00 to 18:00; KT-001 round the clock.
  const int minute = 6 * 60 + g.bounded(12 * 60);
  k.dayOnly = "T" + k.day.toString(QStringLiteral("ddMMyyyy"));
  k.serial = k.dayOnly + QStringLiteral("K%1%2V").arg(minute / 60, 2, 10, QChar('0')).arg(minute % 60, 2, 10, QChar('0'));
  k.prefix = k.serial.left(13);
  return k;
}

// {name} in a template replaced by the key's (or the year's) value.
QString fill(QString t, const Key& k, const ScaleFigures& f) {
  const std::map<QString, QString> values = {
      {"{serial}", k.serial},   {"{prefix}", k.prefix},   {"{dayOnly}", k.dayOnly},
      {"{day}", k.day.toString(Qt::ISODate)},             {"{nextDay}", k.day.addDays(1).toString(Qt::ISODate)},
      {"{first}", f.firstDay.toString(Qt::ISODate)},      {"{last}", f.lastDay.toString(Qt::ISODate)},
      {"{station}", QStringLiteral("KT-001")},
  };
  for (const auto& [name, value] : values) t.replace(name, value);
  return t;
}

// A measurement: a request of the view and the raw-rows query it is compared with.
// Paths and parameters use the placeholders of fill(); the naive query's parameters
// are filled likewise ($1, $2, ... in order).
struct Entry {
  QString name;
  bool on;          // measured unless --only names others; off ones need --with
  double goalP95Ms;
  QString path;
  QByteArray naiveSql;
  QStringList naiveParams;
  int naiveRuns;    // the naive query is run for the first keys only when it is heavy
};

QByteArray allColumns() { return "SELECT * FROM test_records"; }

std::vector<Entry> entries() {
  return {
      // The floor under every other measurement: a signed-in request that reads no records
      // (the session's check and the answer's way).
      {"me", true, 50, "/api/me", "SELECT 1", {}, 1000},
      // Serial number look-up: every record of a minute of the plant (KT-001 alone has ~14).
      {"serial", true, 50, "/api/pieces?serial={serial}", allColumns() + " WHERE serino = $1", {"{serial}"}, 1000},
      // Prefix look-up: ten minutes of the plant, at most 500 records shown.
      {"prefix", true, 50, "/api/pieces?serial={prefix}", allColumns() + " WHERE starts_with(serino, $1)", {"{prefix}"}, 1000},
      // A prefix too short to carry the day bound: every month's partition is looked into.
      {"prefix-no-day", true, 50, "/api/pieces?serial={dayOnly}", allColumns() + " WHERE starts_with(serino, $1)",
       {"{dayOnly}"}, 3},
      // A year's chart of the busiest station from the hourly aggregates: the default plan
      // (X-bar R, 5 every 60 minutes) and every piece on an I-MR chart; beside them the
      // naive way, the year's raw values read whole.
      {"chart-year", true, 100,
       "/api/chart?station={station}&quantity=air&phase=1&from={first}&to={last}",
       "SELECT day, day_file, sirano, hava FROM test_records WHERE station = $1 AND day BETWEEN $2::date AND $3::date"
       " AND deleted_at IS NULL AND hava IS NOT NULL ORDER BY day, day_file, sirano",
       {"{station}", "{first}", "{last}"}, 1},
      {"chart-year-imr", true, 100,
       "/api/chart?station={station}&quantity=air&phase=1&from={first}&to={last}&chart=imr&every=piece",
       "SELECT day, day_file, sirano, hava FROM test_records WHERE station = $1 AND day BETWEEN $2::date AND $3::date"
       " AND deleted_at IS NULL AND hava IS NOT NULL ORDER BY day, day_file, sirano",
       {"{station}", "{first}", "{last}"}, 1},
      // One day zoomed in: drawn from the day's raw values (20,000 pieces).
      {"chart-day", true, 150, "/api/chart?station={station}&quantity=air&phase=1&from={day}&to={day}",
       "SELECT day, day_file, sirano, hava FROM test_records WHERE station = $1 AND day = $2::date"
       " AND deleted_at IS NULL AND hava IS NOT NULL ORDER BY day, day_file, sirano",
       {"{station}", "{day}"}, 1000},
      {"stations", true, 100, "/api/stations",
       "SELECT s.name, max(r.stored_at), count(r.*) FILTER (WHERE r.day = $1::date) FROM stations s"
       " LEFT JOIN test_records r ON r.station = s.name AND r.day >= $1::date - 1 GROUP BY s.name",
       {"{last}"}, 1000},
  };
}

struct Options {
  ScaleOptions scale;
  QStringList only, with;
  std::map<QString, QString> paths;  // --path NAME=TEMPLATE
  int clients = 20;
  int coldRequests = 5;   // a client's requests right after the restart
  int warmRounds = 2;     // the same requests again, this many times
  int threads = 32, links = 20;
  QString acceptEncoding;  // --accept-encoding: what the clients accept; none by default
  bool dropCaches = true;
  bool drain = false;
  int drainForwarders = 20, drainFiles = 5, drainRecords = 2000;
  QString aggregatesOnSql, aggregatesOffSql;  // run before each drain of that kind
  int drainKeeperS = 0;  // --drain-keeper SECONDS: the server's keeper beside the "on" drain
};

// The machine's load average over the last minute, five and fifteen (other work on it
// shows in every figure).
QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

double ownCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void say(const QString& s) {
  std::printf("%s\n", s.toLocal8Bit().constData());
  std::fflush(stdout);
}

// The account the clients use and the web server's role, made once in the kept database.
void prepareWeb(KeptPgServer& db) {
  auto link = db.admin();
  link->exec("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velta_web') THEN"
             " CREATE ROLE velta_web LOGIN; END IF; END $$");
  plantweb::migrateWebSchema(*link, QStringLiteral("velta_web"));
  if (link->exec("SELECT 1 FROM plantweb.accounts WHERE name = 'bench'").rows() == 0) {
    plantweb::PasswordHasher hasher;
    plantweb::addAccount(*link, "bench", plantweb::Role::Viewer, hasher.hash("bench-password-1"),
                         {QStringLiteral("bench"), QStringLiteral("local")});
  }
}

// Cold: the database server restarted and the kernel's page cache dropped (root only;
// false when it could not be dropped).
bool restartCold(KeptPgServer& db, const ScaleOptions& scale, bool dropCaches) {
  db.stop();
  bool dropped = false;
  if (dropCaches) {
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    dropped = f.open(QIODevice::WriteOnly) && f.write("3") == 1;
  }
  db.start(measurementSettings(scale));
  return dropped;
}

Timings naive(KeptPgServer& db, const Entry& e, const std::vector<Key>& keys, const ScaleFigures& f) {
  using Clock = std::chrono::steady_clock;
  auto link = db.admin();
  Timings t;
  for (size_t i = 0; i < keys.size() && int(i) < e.naiveRuns; ++i) {
    plantdb::PgParams p;
    for (const QString& name : e.naiveParams) p.push_back(fill(name, keys[i], f).toUtf8());
    const auto t0 = Clock::now();
    try {
      link->exec(e.naiveSql, p);
      t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    } catch (const std::exception& x) {
      if (!t.failures) t.firstFailure = QString::fromUtf8(x.what());
      ++t.failures;
    }
  }
  return t;
}

void measure(KeptPgServer& db, const Options& o, const Entry& e, const ScaleFigures& f) {
  // Each client its own keys, the same ones on every run.
  std::vector<std::vector<Key>> keys(size_t(o.clients));
  std::vector<std::vector<std::string>> cold(size_t(o.clients)), warm(size_t(o.clients));
  const QString path = o.paths.count(e.name) ? o.paths.at(e.name) : e.path;
  for (int c = 0; c < o.clients; ++c) {
    QRandomGenerator g(quint32(1000 + c));
    for (int i = 0; i < o.coldRequests; ++i) {
      keys[size_t(c)].push_back(drawKey(g, f));
      cold[size_t(c)].push_back(fill(path, keys[size_t(c)].back(), f).toStdString());
    }
    for (int r = 0; r < o.warmRounds; ++r) warm[size_t(c)].insert(warm[size_t(c)].end(), cold[size_t(c)].begin(), cold[size_t(c)].end());
  }
  const bool dropped = restartCold(db, o.scale, o.dropCaches);
  Timings coldT, warmT;
  QString cpu;
  {
    WebProcess web(QStringLiteral(VELTA_PLANT_WEB_TOOL), {db.connection(QStringLiteral("velta_web")), o.threads, o.links});
    LoadClients clients(web.port(), o.clients, QStringLiteral("bench"), QStringLiteral("bench-password-1"));
    clients.setAcceptEncoding(o.acceptEncoding.toStdString());
    coldT = clients.run(cold);
    const double web0 = web.cpuSeconds(), db0 = db.cpuSeconds(), self0 = ownCpuSeconds();
    warmT = clients.run(warm);
    const double n = double(warmT.ms.size() + size_t(warmT.failures));
    cpu = QStringLiteral("  CPU a warm request: web server %1 ms, database %2 ms, clients %3 ms")
              .arg((web.cpuSeconds() - web0) * 1000 / n, 0, 'f', 2)
              .arg((db.cpuSeconds() - db0) * 1000 / n, 0, 'f', 2)
              .arg((ownCpuSeconds() - self0) * 1000 / n, 0, 'f', 2);
  }
  // The naive query on the first client's keys, after a cold start of its own.
  restartCold(db, o.scale, o.dropCaches);
  const Timings naiveCold = naive(db, e, keys[0], f);
  const Timings naiveWarm = naive(db, e, keys[0], f);
  say(QStringLiteral("%1  (goal p95 < %2 ms; e.g. %3; load average %4)")
          .arg(e.name)
          .arg(e.goalP95Ms)
          .arg(QString::fromStdString(cold[0][0]), loadAverage()));
  say(QStringLiteral("  web cold%1: %2").arg(dropped ? "" : " (page cache kept)", coldT.summary()));
  say(QStringLiteral("  web warm: %1  -> goal %2").arg(warmT.summary(), warmT.failures == 0 && warmT.percentile(0.95) < e.goalP95Ms ? "met" : "NOT met"));
  say(cpu + QStringLiteral("; an answer: ") + warmT.firstAnswer);
  say(QStringLiteral("  naive cold: %1").arg(naiveCold.summary()));
  say(QStringLiteral("  naive warm: %1").arg(naiveWarm.summary()));
}

// The drain with the aggregates' maintenance off and on, each after its switch's SQL.
void measureDrain(KeptPgServer& db, const Options& o) {
  const QString connection = db.connection();
  removeDrained(connection, QStringLiteral("DRAIN"));
  std::map<QString, DrainResult> results;
  for (const QString& mode : {QStringLiteral("off"), QStringLiteral("on")}) {
    const QString sql = mode == u"on" ? o.aggregatesOnSql : o.aggregatesOffSql;
    if (sql.isEmpty() && mode == u"on" && o.aggregatesOffSql.isEmpty()) {
      say(QStringLiteral("drain: no switch for the aggregates' maintenance given (--aggregates-on-sql,"
                         " --aggregates-off-sql): measured once, as the database is"));
      break;
    }
    if (!sql.isEmpty()) db.admin()->exec(sql.toUtf8());
    // "on" means the records noted by the trigger and the real keeper working on them
    // beside the drain, as in a running server.
    std::unique_ptr<WebProcess> keeper;
    if (mode == u"on" && o.drainKeeperS > 0) {
      prepareWeb(db);
      WebSettings settings{db.connection(QStringLiteral("velta_web")), 4, 2};
      settings.aggregateIntervalS = o.drainKeeperS;
      keeper = std::make_unique<WebProcess>(QStringLiteral(VELTA_PLANT_WEB_TOOL), settings);
    }
    const QString prefix = QStringLiteral("DRAIN%1-%2").arg(mode.toUpper()).arg(QDateTime::currentSecsSinceEpoch());
    const DrainResult r = drainAtOnce(connection, prefix, o.drainForwarders, o.drainFiles, o.drainRecords);
    results[mode] = r;
    keeper.reset();
    say(QStringLiteral("drain, aggregates %1: %2 forwarders, %3 records in %4 s = %5 records/s%6")
            .arg(mode)
            .arg(o.drainForwarders)
            .arg(r.records)
            .arg(r.seconds, 0, 'f', 2)
            .arg(r.recordsPerSecond(), 0, 'f', 0)
            .arg(r.error.isEmpty() ? QString() : "; failed: " + r.error));
    removeDrained(connection, prefix);
  }
  if (results.count("on") && results.count("off") && results["off"].recordsPerSecond() > 0)
    say(QStringLiteral("drain ratio on/off: %1 (goal >= 0.8)")
            .arg(results["on"].recordsPerSecond() / results["off"].recordsPerSecond(), 0, 'f', 2));
}

const char kUsage[] =
    "usage: plant_web_scale_bench [--only NAME,..] [--with NAME,..] [--path NAME=TEMPLATE] [--clients N]\n"
    "         [--cold-requests N] [--warm-rounds N] [--threads N] [--links N] [--keep-caches]\n"
    "         [--drain [--aggregates-on-sql SQL] [--aggregates-off-sql SQL] [--drain-forwarders N]\n"
    "          [--drain-files N] [--drain-records N] [--drain-keeper SECONDS]] [--no-web] [--pg-setting NAME=VALUE]... [--rebuild]\n"
    "         [--accept-encoding LIST] [--folder DIR] [--port N] [--layout time|station]\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  Options o;
  bool web = true;
  try {
    for (qsizetype i = 0; i < args.size(); ++i) {
      const QString a = args[i];
      auto value = [&]() -> QString {
        if (i + 1 >= args.size()) throw std::runtime_error(a.toStdString() + " needs a value");
        return args[++i];
      };
      if (a == u"--only") o.only = value().split(',');
      else if (a == u"--with") o.with = value().split(',');
      else if (a == u"--path") {
        const QString v = value();
        o.paths[v.section('=', 0, 0)] = v.section('=', 1);
      } else if (a == u"--clients") o.clients = value().toInt();
      else if (a == u"--cold-requests") o.coldRequests = value().toInt();
      else if (a == u"--warm-rounds") o.warmRounds = value().toInt();
      else if (a == u"--threads") o.threads = value().toInt();
      else if (a == u"--links") o.links = value().toInt();
      else if (a == u"--keep-caches") o.dropCaches = false;
      else if (a == u"--drain") o.drain = true;
      else if (a == u"--no-web") web = false;
      else if (a == u"--aggregates-on-sql") o.aggregatesOnSql = value();
      else if (a == u"--aggregates-off-sql") o.aggregatesOffSql = value();
      else if (a == u"--drain-forwarders") o.drainForwarders = value().toInt();
      else if (a == u"--drain-files") o.drainFiles = value().toInt();
      else if (a == u"--drain-records") o.drainRecords = value().toInt();
      else if (a == u"--drain-keeper") o.drainKeeperS = value().toInt();
      else if (a == u"--rebuild") o.scale.rebuild = true;
      else if (a == u"--folder") o.scale.folder = value();
      else if (a == u"--layout") o.scale.layout = value();
      else if (a == u"--port") o.scale.port = value().toInt();
      else if (a == u"--pg-setting") o.scale.settings << value();
      else if (a == u"--accept-encoding") o.acceptEncoding = value();
      else throw std::runtime_error("unknown argument " + a.toStdString());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n%s", e.what(), kUsage);
    return 2;
  }
  try {
    KeptPgServer db(o.scale.folder, o.scale.port);
    const ScaleFigures f = openScaleDatabase(db, o.scale, say);
    say(QStringLiteral("database: %1 rows, %2 .. %3, laid out by %6, %4 GB on disk after its build (%5 s)")
            .arg(f.rows)
            .arg(f.firstDay.toString(Qt::ISODate), f.lastDay.toString(Qt::ISODate))
            .arg(f.diskBytes / 1e9, 0, 'f', 1)
            .arg(f.buildSeconds, 0, 'f', 0)
            .arg(f.layout));
    if (web) {
      prepareWeb(db);
      say(QStringLiteral("%1 clients, %2 requests each cold, then the same %3 times warm; web server: %4 threads,"
                         " %5 database links")
              .arg(o.clients).arg(o.coldRequests).arg(o.warmRounds).arg(o.threads).arg(o.links));
      for (const Entry& e : entries()) {
        const bool chosen = o.only.isEmpty() ? (e.on || o.with.contains(e.name)) : o.only.contains(e.name);
        if (chosen) measure(db, o, e, f);
      }
    }
    if (o.drain) measureDrain(db, o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plant_web_scale_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
