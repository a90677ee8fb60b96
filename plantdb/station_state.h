#pragma once
// The station's row in the plant database (table station_state), which its forwarder
// keeps up to date about every 10 s so that the plant engineer can tell a stopped
// station from a quiet one: sign of life, program version, host, what stands behind the
// PLC items and the link's state, the last piece, pieces today, the backlog and its
// oldest record, conflicts and the last error.
//
// Times: the station gives ages measured by its own clocks (how long the link has been
// as it is, how old the last piece is); the database turns them into times of its own
// clock. The last piece's time as the record holds it (the station's wall clock, from
// its serial number) is kept beside it.
//
// Errors: PgError from the database; velta::Error naming a file from lookAtFiles.
// Thread: the forwarder's (the link's and the reader's owner).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "plantdb/day_files.h"
#include "plantdb/pg_link.h"

namespace velta::plantdb {

class PositionStore;

// What the station program tells its forwarder about the PLC. The probe is called on the
// forwarder's thread and must only read what the station keeps for any thread (atomics),
// so that the station's scan never waits for it.
struct StationSnapshot {
  enum class Machine { Unknown, Plc, Simulated };
  Machine machine = Machine::Unknown;
  std::optional<bool> linkUp;  // nullopt: not known yet (no poll tick)
  qint64 linkForMs = -1;       // how long the link has been up or down; -1: not known
};
using StationProbe = std::function<StationSnapshot()>;

// "unknown", "plc", "simulated": as the database and the web API spell it.
QString machineName(StationSnapshot::Machine m);

// What the daily files say about the station's pieces and backlog.
struct FilesLook {
  std::optional<QString> lastSerial;  // of the newest record of the newest daily file
  std::optional<QDateTime> lastPieceAt;  // its time as the serial number gives it (station's wall clock)
  QDate piecesDay;                    // the station's today
  qint64 piecesToday = 0;             // records of today's daily file
  std::optional<QDateTime> oldestUnsentAt;  // time of the oldest record not confirmed by the database
};

// files: the daily files in day order; positions: the forwarder's (null: none known, so
// every record counts as unsent); today: the station's local date. A file the station
// holds, or one that cannot be read, is passed over.
FilesLook lookAtFiles(const std::vector<DayFile>& files, DayFileReader& reader, const PositionStore* positions,
                      const QDate& today);

struct StationState {
  QString programVersion;
  QString host;
  StationSnapshot plc;
  FilesLook files;
  QDateTime now;           // the station's wall clock when the state was taken (ages are from it)
  qint64 backlog = -1;     // records waiting on the PC; -1: not counted
  qint64 conflicts = 0;
  QString lastError;       // empty: none
  qint64 lastErrorAgeMs = -1;
};

// Writes the station's row through plantdb_station_state (one short statement). False
// when the database does not take the name and identity as this login's station.
bool writeStationState(PgLink& link, const QString& station, const QString& identity, const StationState& s);

// What the forwarder knows when it may write the row.
struct ForwarderView {
  const std::vector<DayFile>& files;  // the data folder as the pass found it
  DayFileReader& reader;
  const PositionStore* positions;     // null: none of this database and name
  qint64 backlog = -1;
  qint64 conflicts = 0;
  QStringList notForwarded;           // files not forwarded, "name because ..."
  StationSnapshot plc;
};

// When the forwarder writes the row: when forced, when everyMs went by, or at once when
// the PLC link, the machine behind it, the error or an empty backlog changed. The last
// fault that closed the session is kept with its moment and told as the last error.
// A refusal of the database is logged once (until it changes) and never thrown; a lost
// link is thrown as any statement's (PgError).
class StationStateWriter {
 public:
  StationStateWriter(QString station, QString programVersion, int everyMs)
      : station_(std::move(station)), version_(std::move(programVersion)), everyMs_(everyMs) {}
  void noteFault(const QString& why);
  void write(PgLink& link, const QString& identity, const ForwarderView& view, bool force);

 private:
  QString station_, version_;
  int everyMs_;
  QString lastFault_;
  std::chrono::steady_clock::time_point lastFaultAt_;
  std::chrono::steady_clock::time_point lastWrite_;
  QString lastWritten_;  // what changes make a write at once, as last written
  QString trouble_;      // told once until it changes
};

}  // namespace velta::plantdb
