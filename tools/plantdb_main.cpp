// velta-plantdb: the plant database from the command line.
//   velta-plantdb status                      the forwarder's last state for a station root,
//                                             whether one runs now; exit 1 while a fault stands
//   velta-plantdb setup --connection ADMIN    (the administrator) roles, tables, grants,
//                                             partitions ahead; again after an upgrade
//   velta-plantdb maintain --connection ADMIN (a timer on the database host) partitions ahead
//   velta-plantdb forward [--once]            forward a station root's records (until SIGTERM,
//                                             or with --once until nothing waits)
//   velta-plantdb find SERIAL [--all-days]    every record of a serial number or of its
//                                             beginning, all stations (day files near the
//                                             date it carries, or every one)
//   velta-plantdb export DAY FILE             all stations' records of a day (yyyy-MM-dd or
//                                             a day file name) as a workbook, or as CSV when
//                                             FILE ends in .csv; --station NAME (again for
//                                             more), --from TIME, --to TIME (stored at,
//                                             HH:mm on DAY or yyyy-MM-dd HH:mm) narrow it
// Options: --root DIR (default: VELTA_STATION_ROOT or the per-user folder), --connection
// STRING (default: the root's plantdb.conf; never with a password: that comes from a
// password file or PGPASSWORD), --batch-size N (forward), --months-ahead N (setup, maintain).
// Every line of the tool's own on stderr starts "velta-plantdb: ".
// Exit status: 0 done, 1 failed, 2 wrong usage.
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "plantdb/day_files.h"
#include "plantdb/plant_queries.h"
#include "plantdb/plant_setup.h"
#include "plantdb/position_store.h"
#include "plantdb/start_plant_forwarding.h"

namespace {

using namespace velta;
using namespace velta::plantdb;

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

int usage() {
  std::fprintf(stderr,
               "usage: velta-plantdb [--root DIR] [--connection STRING] status | forward [--once] [--batch-size N] |"
               " find SERIAL [--all-days] |\n"
               "       export DAY FILE.xlsx|FILE.csv [--station NAME]... [--from TIME] [--to TIME] |\n"
               "       setup [--months-ahead N] | maintain [--months-ahead N]\n");
  return 2;
}

void say(const QString& s) { std::fprintf(stderr, "velta-plantdb: %s\n", s.toUtf8().constData()); }

// The forwarder's state lines as the tool's own, stamped like the station's log.
void sayStamped(const QString& s) {
  const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                       QStringLiteral(" velta-plantdb: ") + s + u'\n';
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// --from/--to: "HH:mm" on the exported day, or "yyyy-MM-dd HH:mm"; invalid when neither.
// A wall-clock time as the station showed it: kept in UTC so no time zone shifts it.
QDateTime exportTime(const QString& text, const QDate& day) {
  if (text.isEmpty()) return {};
  const bool withDay = text.size() == 16 && text[10] == u' ';
  const QDate d = withDay ? QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")) : day;
  const QTime t = QTime::fromString(withDay ? text.mid(11) : text, QStringLiteral("HH:mm"));
  if (!d.isValid() || !t.isValid()) return {};
  return QDateTime(d, t, Qt::UTC);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString root, connection, from, to;
  QStringList stations;
  bool once = false, allDays = false;
  int batchSize = 0;
  int monthsAhead = 3;
  QStringList rest;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if ((a == u"--root" || a == u"--connection" || a == u"--batch-size" || a == u"--station" || a == u"--from" ||
         a == u"--to" || a == u"--months-ahead") &&
        i + 1 < args.size()) {
      const QString v = args[++i];
      if (a == u"--root") root = v;
      else if (a == u"--connection") connection = v;
      else if (a == u"--station") stations << v;
      else if (a == u"--from") from = v;
      else if (a == u"--to") to = v;
      else if (a == u"--batch-size") batchSize = v.toInt();
      else monthsAhead = std::clamp(v.toInt(), 0, 24);
    } else if (a == u"--once") {
      once = true;
    } else if (a == u"--all-days") {
      allDays = true;
    } else if (a.startsWith(u"--")) {
      return usage();
    } else {
      rest << a;
    }
  }
  if (rest.isEmpty()) return usage();
  const DriveMap drives = root.isEmpty() ? DriveMap::fromEnvironment() : DriveMap(root);
  const QString command = rest.takeFirst();
  try {
    if (!connection.isEmpty()) refusePassword(connection, QStringLiteral("--connection"));
    if (command == u"status") {
      if (!rest.isEmpty()) return usage();
      const QString positionPath = drives.toHost(kPositionFilePath);
      const bool running = forwarderRunning(forwarderLockPath(positionPath));
      const auto line = PositionStore::readStateLine(positionPath);
      if (!line) {
        const bool configured = readPlantConfig(plantConfigPath(drives)).has_value();
        std::printf("%s\n", (configured ? QStringLiteral("plant database: the forwarder has not run yet")
                                        : QStringLiteral("plant database: not configured (no %1)")
                                              .arg(plantConfigPath(drives)))
                                .toUtf8()
                                .constData());
        std::printf("forwarder: %s\n", running ? "running now" : "not running");
        return configured ? 0 : 1;
      }
      std::printf("%s\n", line->toUtf8().constData());
      std::printf("forwarder: %s\n", running ? "running now" : "not running");
      return PositionStore::readStateFault(positionPath) ? 1 : 0;
    }
    if (command == u"setup" || command == u"maintain") {
      if (!rest.isEmpty() || connection.isEmpty()) return usage();
      PgLink link({connection, 10, 600000, {}, QStringLiteral("velta-plantdb ") + command, {}});
      link.connect();
      const SetupReport r = command == u"setup" ? setupDatabase(link, QDate::currentDate(), monthsAhead)
                                                : maintainPartitions(link, QDate::currentDate(), monthsAhead);
      if (command == u"setup")
        say(QStringLiteral("tables of version %1 (were %2); roles velta_owner, velta_station, velta_reader, "
                           "velta_quality").arg(r.versionAfter).arg(r.versionBefore));
      say(r.partitionsMade.isEmpty()
              ? QStringLiteral("partitions: every month up to %1 months ahead was there").arg(monthsAhead)
              : QStringLiteral("partitions made: %1; %2 rows moved out of the default partition")
                    .arg(r.partitionsMade.join(QStringLiteral(", ")))
                    .arg(r.rowsMoved));
      return 0;
    }
    std::optional<PlantConfig> config = readPlantConfig(plantConfigPath(drives));
    if (command == u"forward") {
      if (!rest.isEmpty()) return usage();
      if (!config) {
        say(QStringLiteral("no plant database settings: %1").arg(plantConfigPath(drives)));
        return 1;
      }
      requirePrivate(config->fileName);
      if (!connection.isEmpty()) config->connection = connection;
      ForwarderSettings s = stationForwarderSettings(drives, *config);
      if (batchSize > 0) s.batchSize = batchSize;
      s.stateSink = sayStamped;
      // The station's row tells what the station program sees of its PLC: this tool
      // sees none of it and leaves the row to the station.
      s.writesStationState = false;
      PlantForwarder forwarder(s);
      if (once) {
        for (int attempt = 0; attempt < 3; ++attempt)
          if (forwarder.runPass()) return forwarder.state().fault() ? 1 : 0;
        return 1;
      }
      std::signal(SIGTERM, onSignal);
      std::signal(SIGINT, onSignal);
      forwarder.start();
      while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      forwarder.stop();
      return 0;
    }
    if (connection.isEmpty()) {
      if (!config) {
        say(QStringLiteral("no --connection and no plant database settings: %1").arg(plantConfigPath(drives)));
        return 1;
      }
      connection = config->connection;
    }
    PgLink link({connection, 5, 60000, {}, QStringLiteral("velta-plantdb ") + command, {}});
    if (command == u"find" && rest.size() == 1 && !rest[0].isEmpty()) {
      link.connect();
      QTextStream out(stdout);
      const FindResult r = findSerial(link, {rest[0], allDays}, out);
      say(r.days ? QStringLiteral("%1 records of %2 (day files %3 to %4; --all-days looks in every one)")
                       .arg(r.records)
                       .arg(rest[0], r.days->first.toString(Qt::ISODate), r.days->second.toString(Qt::ISODate))
                 : QStringLiteral("%1 records of %2").arg(r.records).arg(rest[0]));
      return 0;
    }
    if (command == u"export" && rest.size() == 2) {
      ExportRequest request;
      request.day = QDate::fromString(rest[0], QStringLiteral("yyyy-MM-dd"));
      if (!request.day.isValid())
        request.day = dayOfFileName(rest[0].endsWith(u".tkv", Qt::CaseInsensitive) ? rest[0] : rest[0] + ".tkv");
      if (!request.day.isValid()) return usage();
      request.stations = stations;
      request.from = exportTime(from, request.day);
      request.to = exportTime(to, request.day);
      if ((!from.isEmpty() && !request.from.isValid()) || (!to.isEmpty() && !request.to.isValid())) return usage();
      if (rest[1].endsWith(u".csv", Qt::CaseInsensitive)) request.format = ExportRequest::Format::Csv;
      // The first page waits for the server to sort the whole day.
      PgLink exportLink({connection, 5, 600000, {}, QStringLiteral("velta-plantdb export"), {}});
      exportLink.connect();
      const ExportResult r = exportRecords(exportLink, request, rest[1]);
      say(QStringLiteral("%1 records of %2 -> %3%4")
              .arg(r.records)
              .arg(request.day.toString(Qt::ISODate), rest[1],
                   r.parts > 1 ? QStringLiteral(" (%1 sheets)").arg(r.parts) : QString()));
      return 0;
    }
    return usage();
  } catch (const Error& e) {
    say(e.text());
    return 1;
  }
}
