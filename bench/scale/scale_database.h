#pragma once
// The plant-scale database of the benchmarks: a year of a plant's records made inside
// the server (generate_series), on the schema the real set-up makes.
//  - 200 stations "KT-001" .. "KT-200"; KT-001 tests 20,000 pieces a day round the
//    clock (one every 4.32 s), the others 600 a day on one shift (one a minute, from
//    06:00 to 08:00 by station), so 7.3 million + 43.6 million records.
//  - Day files "T" ddMMyyyy "K.tkv", SIRANO 1.. per file, serial numbers "T" ddMMyyyy "K"
//    HHmm "V" (the minute of the station's clock, so a serial names many records at
//    KT-001), stored_at in the station's wall clock, received_at a few seconds later in
//    the plant's zone (Europe/Istanbul).
//  - Values at the measurement resolution: air ~2.15 bar (0.001), load ~10.2 kg
//    (0.001), width ~12.4 cm (0.1), length ~35.06 cm (0.01), phases a little apart;
//    2% of records lack phase 4, 0.3% lack phase 1's width, 0.05% have no serial,
//    0.1% are deleted.
// The build drops the table's indexes, loads the records and makes them again (as the
// migrations define them) - far faster than keeping them up row by row. A file "built"
// in the folder records the figures; without it the next run builds anew.
// Layouts (where the rows lie in the table, which decides how many pages a query reads):
//  - "time": each day's records in the order of their time, as 200 forwarders sending
//    as the pieces are made lay them down (a minute's records of every station on a few
//    pages; one station's day spread over the whole day's pages);
//  - "station": each day's records station by station (a station's day on pages of its
//    own; a minute of the plant on a page a station). Builds before there was a choice.
// Errors: std::runtime_error, plantdb::PgError. One thread.
#include <QDate>
#include <QString>
#include <functional>

#include "bench/scale/kept_pg_server.h"

namespace velta::bench {

struct ScaleFigures {
  qint64 rows = 0;
  double buildSeconds = 0;  // initdb to the last ANALYZE
  double loadSeconds = 0;   // the INSERTs alone
  double indexSeconds = 0;  // making the indexes again
  qint64 diskBytes = 0;     // the data folder after the build
  QDate firstDay, lastDay;
  QString layout;           // "time" or "station"
};

struct ScaleOptions {
  QString folder = QStringLiteral("/var/tmp/velta-plant-scale");
  int port = 55432;
  bool rebuild = false;      // build even when a finished database is there
  int otherStations = 199;   // beside KT-001
  int otherPerDay = 600;
  int days = 365;            // ending today (the machine's date)
  QString layout = QStringLiteral("time");  // of a new build; a kept one keeps its own
  QStringList settings;      // "name=value" for the measurements, after measurementSettings()
};

// The figures the last finished build recorded (zeros when none).
ScaleFigures builtFigures(const ScaleOptions& options);

// Settings for the measurements: an ordinary production-like server on this machine.
QStringList measurementSettings(const ScaleOptions& options);

// The finished database, built first when needed, running with measurementSettings();
// the schema brought up to this program's version (a kept database gets new steps).
ScaleFigures openScaleDatabase(KeptPgServer& server, const ScaleOptions& options,
                               const std::function<void(const QString&)>& say);

}  // namespace velta::bench
