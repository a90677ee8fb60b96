// The plant-scale database of the benchmarks, by hand: builds it (or reuses the one
// built before), starts or stops its server, and tells its figures.
//   plant_scale_db build [--rebuild] [--days N] [--layout time|station] [--folder DIR] [--port N]
//                                                                       build when needed, leave it running
//   plant_scale_db start|stop [--folder DIR] [--port N]
//   plant_scale_db info [--folder DIR] [--port N]                figures, table and index sizes
#include <QCoreApplication>
#include <cstdio>

#include "bench/scale/scale_database.h"

using namespace velta;
using namespace velta::bench;

namespace {

void say(const QString& s) {
  std::printf("%s\n", s.toLocal8Bit().constData());
  std::fflush(stdout);
}

void info(KeptPgServer& server, const ScaleFigures& f) {
  say(QStringLiteral("rows built: %1, days %2 .. %3, laid out by %4")
          .arg(f.rows)
          .arg(f.firstDay.toString(Qt::ISODate), f.lastDay.toString(Qt::ISODate), f.layout));
  say(QStringLiteral("build: %1 s (load %2 s, indexes %3 s), data folder after the build: %4 GB")
          .arg(f.buildSeconds, 0, 'f', 0)
          .arg(f.loadSeconds, 0, 'f', 0)
          .arg(f.indexSeconds, 0, 'f', 0)
          .arg(f.diskBytes / 1e9, 0, 'f', 2));
  auto link = server.admin();
  plantdb::PgResult r = link->exec(
      "SELECT pg_size_pretty(sum(pg_table_size(c.oid))), pg_size_pretty(sum(pg_indexes_size(c.oid))),"
      " sum(c.reltuples)::bigint FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid WHERE i.inhparent = 'test_records'::regclass");
  say(QStringLiteral("test_records: table %1, indexes %2, about %3 rows")
          .arg(QString::fromUtf8(r.value(0, 0)), QString::fromUtf8(r.value(0, 1)), QString::fromUtf8(r.value(0, 2))));
  plantdb::PgResult ix = link->exec(
      "SELECT p.relname, pg_size_pretty(sum(pg_relation_size(i.inhrelid))) FROM pg_class p JOIN pg_index x ON x.indexrelid = p.oid"
      " JOIN pg_inherits i ON i.inhparent = p.oid WHERE x.indrelid = 'test_records'::regclass GROUP BY p.relname ORDER BY 1");
  for (int i = 0; i < ix.rows(); ++i)
    say(QStringLiteral("  index %1: %2").arg(QString::fromUtf8(ix.value(i, 0)), QString::fromUtf8(ix.value(i, 1))));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  ScaleOptions o;
  QString command;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == u"--rebuild") o.rebuild = true;
    else if (args[i] == u"--folder" && i + 1 < args.size()) o.folder = args[++i];
    else if (args[i] == u"--port" && i + 1 < args.size()) o.port = args[++i].toInt();
    else if (args[i] == u"--days" && i + 1 < args.size()) o.days = args[++i].toInt();  // a trial of the build
    else if (args[i] == u"--layout" && i + 1 < args.size()) o.layout = args[++i];
    else if (command.isEmpty() && !args[i].startsWith(u"--")) command = args[i];
    else {
      std::fprintf(stderr, "unknown argument %s\n", qPrintable(args[i]));
      return 2;
    }
  }
  try {
    KeptPgServer server(o.folder, o.port);
    if (command == u"build") {
      const ScaleFigures f = openScaleDatabase(server, o, say);
      info(server, f);
      say(QStringLiteral("running on port %1 (plant_scale_db stop ends it)").arg(o.port));
      server.keepRunning();  // for the measurements that follow
    } else if (command == u"start") {
      server.start(measurementSettings(o));
      server.keepRunning();
    } else if (command == u"stop") {
      server.stop();
    } else if (command == u"info") {
      const bool wasRunning = server.running();
      if (!wasRunning) server.start(measurementSettings(o));
      info(server, builtFigures(o));
      if (wasRunning) server.keepRunning();
    } else {
      std::fprintf(stderr, "usage: plant_scale_db build [--rebuild] [--layout time|station] | start | stop | info  [--folder DIR] [--port N]\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plant_scale_db: %s\n", e.what());
    return 1;
  }
  return 0;
}
