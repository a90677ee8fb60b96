#include "bench/scale/scale_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <stdexcept>
#include <vector>

#include "plantdb/central_schema.h"
#include "plantdb/plant_setup.h"

namespace velta::bench {

namespace {

QStringList buildSettings() {
  // The build's data is made again when lost, so nothing of it needs to survive a crash.
  // The log is kept small: a 16 GB max_wal_size left 14 GB of it in the folder.
  return {"shared_buffers=2GB", "maintenance_work_mem=1GB", "work_mem=256MB", "max_wal_size=2GB",
          "min_wal_size=1GB", "checkpoint_timeout=3600", "wal_level=minimal", "max_wal_senders=0",
          "fsync=off", "synchronous_commit=off", "full_page_writes=off", "autovacuum=off",
          "max_parallel_maintenance_workers=1", "max_parallel_workers_per_gather=0", "jit=off",
          "max_connections=50"};
}

// One quantity of a phase: mean, spread, what a phase adds to the mean, steps per unit.
struct Quantity {
  const char* mean;
  const char* sd;
  const char* perPhase;
  const char* stepsPerUnit;
};
constexpr Quantity kQuantities[4] = {
    {"2.15", "0.004", "0.002", "1000"},   // air pressure, bar, 0.001
    {"10.2", "0.02", "0.01", "1000"},     // load, kg, 0.001
    {"12.4", "0.15", "0.1", "10"},        // width, cm, 0.1
    {"35.06", "0.02", "0.01", "100"},     // length, cm, 0.01
};

QByteArray valueExpressions() {
  QByteArray sql;
  const QStringList columns = plantdb::valueColumns();
  for (qsizetype i = 0; i < columns.size(); ++i) {
    const int phase = int(i / 4);
    const Quantity& q = kQuantities[i % 4];
    // Three uniforms summed: a bell close enough to the normal, at a sixth of the cost.
    QByteArray v = QByteArray("round((") + q.mean + " + " + QByteArray::number(phase) + " * " + q.perPhase + " + " +
                   q.sd + " * (s.shift + 2 * (random() + random() + random() - 1.5))) * " + q.stepsPerUnit + ") / " +
                   q.stepsPerUnit;
    if (phase == 3) v = "CASE WHEN p.p4 >= 0.02 THEN " + v + " END";
    else if (i == 2) v = "CASE WHEN random() >= 0.003 THEN " + v + " END";
    sql += ", " + v;
  }
  return sql;
}

QByteArray insertSql(bool timeOrder) {
  QByteArray columns;
  for (const QString& c : plantdb::valueColumns()) columns += ", " + c.toLatin1();
  return "INSERT INTO test_records (station, day_file, day, sirano, version, serino" + columns +
         ", stored_at, received_at, deleted_at)"
         " SELECT s.name, 'T' || to_char(d.day, 'DDMMYYYY') || 'K.tkv', d.day, p.n, 0,"
         " CASE WHEN p.e >= 0.0005 THEN 'T' || to_char(p.t, 'DDMMYYYY') || 'K' || to_char(p.t, 'HH24MI') || 'V' END" +
         valueExpressions() +
         ", p.t, (p.t AT TIME ZONE 'Europe/Istanbul') + interval '1 s' + p.e * interval '8 s',"
         " CASE WHEN p.del < 0.001 THEN (p.t AT TIME ZONE 'Europe/Istanbul') + interval '3 hours' END"
         " FROM (SELECT g::date AS day FROM generate_series($1::date, $2::date, interval '1 day') g) d"
         " CROSS JOIN bench_stations s"
         // Volatile columns keep this subquery apart: each random() is drawn once a row.
         " CROSS JOIN LATERAL (SELECT n, d.day + s.first_piece + (n - 1) * s.spacing"
         "  + floor(random() * s.jitter_s) * interval '1 s' AS t, random() AS e, random() AS del, random() AS p4"
         "  FROM generate_series(1, s.per_day) n) p" +
         QByteArray(timeOrder ? " ORDER BY p.t, s.name" : "");
}

struct IndexDefinition {
  QByteArray drop, create;
};

// The table's indexes as the migrations made them, to be dropped for the load and made again.
std::vector<IndexDefinition> tableIndexes(plantdb::PgLink& db) {
  std::vector<IndexDefinition> out;
  plantdb::PgResult pk = db.exec(
      "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'test_records'::regclass AND contype = 'p'");
  for (int i = 0; i < pk.rows(); ++i)
    out.push_back({"ALTER TABLE test_records DROP CONSTRAINT " + pk.value(i, 0),
                   "ALTER TABLE test_records ADD CONSTRAINT " + pk.value(i, 0) + ' ' + pk.value(i, 1)});
  plantdb::PgResult ix = db.exec(
      "SELECT c.relname, pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid"
      " WHERE i.indrelid = 'test_records'::regclass AND NOT i.indisprimary ORDER BY c.relname");
  for (int i = 0; i < ix.rows(); ++i)
    out.push_back({"DROP INDEX " + ix.value(i, 0), ix.value(i, 1).replace(" ON ONLY ", " ON ")});
  return out;
}

QString figuresFile(const ScaleOptions& o) { return o.folder + QStringLiteral("/built"); }

}  // namespace

ScaleFigures builtFigures(const ScaleOptions& o) {
  QSettings f(figuresFile(o), QSettings::IniFormat);
  ScaleFigures r;
  r.rows = f.value("rows").toLongLong();
  r.buildSeconds = f.value("build_s").toDouble();
  r.loadSeconds = f.value("load_s").toDouble();
  r.indexSeconds = f.value("index_s").toDouble();
  r.diskBytes = f.value("disk_bytes").toLongLong();
  r.firstDay = QDate::fromString(f.value("first_day").toString(), Qt::ISODate);
  r.lastDay = QDate::fromString(f.value("last_day").toString(), Qt::ISODate);
  r.layout = f.value("layout", QStringLiteral("station")).toString();
  return r;
}

namespace {

void writeFigures(const ScaleOptions& o, const ScaleFigures& r) {
  QSettings f(figuresFile(o), QSettings::IniFormat);
  f.setValue("rows", r.rows);
  f.setValue("build_s", r.buildSeconds);
  f.setValue("load_s", r.loadSeconds);
  f.setValue("index_s", r.indexSeconds);
  f.setValue("disk_bytes", r.diskBytes);
  f.setValue("first_day", r.firstDay.toString(Qt::ISODate));
  f.setValue("last_day", r.lastDay.toString(Qt::ISODate));
  f.setValue("layout", r.layout);
  f.sync();
}

ScaleFigures build(KeptPgServer& server, const ScaleOptions& o, const std::function<void(const QString&)>& say) {
  // Before anything of the kept build is thrown away.
  if (o.layout != u"time" && o.layout != u"station") throw std::runtime_error("layout: time or station");
  QElapsedTimer all;
  all.start();
  QFile::remove(figuresFile(o));
  server.initialise();
  server.start(buildSettings(), true);
  ScaleFigures r;
  r.lastDay = QDate::currentDate();
  r.firstDay = r.lastDay.addDays(-(o.days - 1));
  auto link = server.admin();
  // Partitions for every month of the year, made by the real set-up.
  plantdb::setupDatabase(*link, r.firstDay, int(r.firstDay.daysTo(r.lastDay) / 28) + 2);
  link->exec("INSERT INTO stations (name, identity, host, login) SELECT 'KT-' || lpad(i::text, 3, '0'),"
            " gen_random_uuid(), 'PC-' || lpad(i::text, 3, '0'), 'velta_station' FROM generate_series(1, $1::int) i",
            {QByteArray::number(o.otherStations + 1)});
  link->exec("CREATE TEMP TABLE bench_stations AS"
            " SELECT 'KT-001'::text AS name, 20000 AS per_day, interval '0' AS first_piece, interval '4.32 s' AS spacing,"
            "  0 AS jitter_s, 0.0::float8 AS shift"
            " UNION ALL SELECT 'KT-' || lpad(i::text, 3, '0'), $2::int, interval '6 hours' + (i % 7) * interval '20 min',"
            "  interval '1 min', 40, ((i * 37) % 11 - 5) / 10.0 FROM generate_series(2, $1::int + 1) i",
            {QByteArray::number(o.otherStations), QByteArray::number(o.otherPerDay)});
  const std::vector<IndexDefinition> indexes = tableIndexes(*link);
  for (const IndexDefinition& i : indexes) link->exec(i.drop);
  // The load notes no changed hours: the benchmark's aggregates are made on their own
  // (only the busy station's year), and a year of notes would stand in every chart's check.
  link->exec("ALTER TABLE test_records DISABLE TRIGGER note_inserted_hours");
  QElapsedTimer t;
  t.start();
  r.layout = o.layout;
  const bool timeOrder = o.layout == u"time";
  const QByteArray insert = insertSql(timeOrder);
  // Station by station a month per statement; in time order a day (a month's sort would
  // spill a gigabyte to disk).
  qint64 monthRows = 0;
  QDate monthFrom = r.firstDay;
  for (QDate from = r.firstDay; from <= r.lastDay;) {
    const QDate monthEnd = QDate(from.year(), from.month(), 1).addMonths(1).addDays(-1);
    const QDate to = timeOrder ? from : std::min(monthEnd, r.lastDay);
    const qint64 n = link->exec(insert, {from.toString(Qt::ISODate).toLatin1(), to.toString(Qt::ISODate).toLatin1()}).affected();
    r.rows += n;
    monthRows += n;
    if (to == monthEnd || to == r.lastDay) {
      say(QStringLiteral("%1 .. %2: %3 rows (%4 in all, %5 s)")
              .arg(monthFrom.toString(Qt::ISODate), to.toString(Qt::ISODate))
              .arg(monthRows)
              .arg(r.rows)
              .arg(t.elapsed() / 1000.0, 0, 'f', 0));
      monthRows = 0;
      monthFrom = to.addDays(1);
    }
    from = to.addDays(1);
  }
  link->exec("ALTER TABLE test_records ENABLE TRIGGER note_inserted_hours");
  r.loadSeconds = t.elapsed() / 1000.0;
  t.restart();
  for (const IndexDefinition& i : indexes) {
    QElapsedTimer one;
    one.start();
    link->exec(i.create);
    say(QStringLiteral("%1 (%2 s)").arg(QString::fromUtf8(i.create)).arg(one.elapsed() / 1000.0, 0, 'f', 0));
  }
  r.indexSeconds = t.elapsed() / 1000.0;
  t.restart();
  link->exec("VACUUM (ANALYZE) test_records");
  link->exec("ANALYZE stations");
  link->exec("CHECKPOINT");
  say(QStringLiteral("vacuum and analyze: %1 s").arg(t.elapsed() / 1000.0, 0, 'f', 0));
  server.stop();
  r.buildSeconds = all.elapsed() / 1000.0;
  r.diskBytes = server.diskBytes();
  writeFigures(o, r);
  return r;
}

}  // namespace

QStringList measurementSettings(const ScaleOptions& options) {
  return QStringList{"shared_buffers=2GB", "effective_cache_size=8GB", "work_mem=32MB", "max_connections=100",
                     "autovacuum=on"} +
         options.settings;
}

ScaleFigures openScaleDatabase(KeptPgServer& server, const ScaleOptions& o,
                               const std::function<void(const QString&)>& say) {
  if (server.running()) server.stop();
  ScaleFigures r;
  if (o.rebuild || !QFile::exists(figuresFile(o)) || !server.initialised()) {
    say(QStringLiteral("building the plant-scale database in %1").arg(o.folder));
    r = build(server, o, say);
  } else {
    r = builtFigures(o);
  }
  server.start(measurementSettings(o));
  // A kept database gets the steps added since it was built.
  auto link = server.admin();
  plantdb::setupDatabase(*link, QDate::currentDate());
  return r;
}

}  // namespace velta::bench
