#pragma once
// Store-and-forward of the station's records to the plant database. A thread of its
// own (at a lower CPU priority, never the UI thread) walks the daily files of the data
// folder, sends in SIRANO order, in batches, every record the database has not
// confirmed, and marks as deleted (deleted_at) the records the database holds that a
// file no longer has. Rows are keyed by (station, day_file, sirano, version): a record
// sent again with the same content (after a lost acknowledgement) is left out, one
// whose key the database holds with other content is kept as a further version and
// listed in record_conflicts. The position (position_store.h) advances only after the
// commit was confirmed. A position file that is missing, damaged or belongs to another
// database is mended by asking the server where each file stands; a daily file
// restored from an older copy (its SQLite sequence below what the server holds) is
// read again whole and noted in file_restores, and the records it lost are not marked
// deleted.
//
// The station connects with its own login (a member of velta_station), runs no DDL
// beyond its session's staging table, and claims its name with its identity
// (station_identity.h): a name held by another identity is refused, nothing is sent.
// Any fault (server down, refused, read-only, slow, failing statements) closes the
// session; the next pass connects afresh after a growing pause (retryMinMs ..
// retryMaxMs). A fault of one file (files held by the station, a file that is no daily
// file, a value the server refuses) is named and the other files go on. The state
// (forwarder_state.h) goes to stateSink as one line when it changes and is kept in the
// position file for "velta-plantdb status". While it runs the forwarder holds
// lockPath, which tells status that a forwarder runs now. stop() (and the destructor)
// ends the thread within about 0.1 s.
//
// While connected it also keeps the station's row in the database (station_state.h): at
// once on connecting, then about every stateEveryMs between batches and passes, and at
// once when the PLC link, the machine behind it or the error changes. It is one short
// statement of its own on the forwarder's thread; its failure is logged once and never
// stops the forwarding.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "plantdb/forwarder_state.h"
#include "plantdb/plant_config.h"
#include "plantdb/station_state.h"

class QLockFile;

namespace velta::plantdb {

// The version of this build, as the station's row tells it.
QString defaultProgramVersion();

struct ForwarderSettings {
  PlantConfig config;
  QString dataDir;       // host path of the data folder
  QString positionPath;  // host path of the position file
  QString identityPath;  // host path of the station identity (made when missing)
  QString lockPath;      // held while a forwarder runs; empty: none
  // Records a transaction; each is one commit on the server and one position write here.
  int batchSize = 10000;
  int idleMs = 1000;  // between passes once everything is forwarded
  int retryMinMs = 1000;
  int retryMaxMs = 30000;
  int connectTimeoutS = 5;
  int statementTimeoutMs = 15000;
  int fileLockWaitMs = 50;
  // Receives each changed state line; default: stderr. Called on the forwarder's thread.
  std::function<void(const QString&)> stateSink;
  // The station's row: written unless false (a forwarder that is not the station's own,
  // such as the tool's, leaves it to the station).
  bool writesStationState = true;
  int stateEveryMs = 10000;
  QString programVersion = defaultProgramVersion();
  // Tests: statements made to fail on the server (PgLink::Options::failStatement).
  std::function<bool(const QByteArray& sql)> failStatement;
};

// The state lock file of a position file's folder: taken while a forwarder runs.
QString forwarderLockPath(const QString& positionPath);
// Whether a forwarder holds the lock at lockPath now (this process or another).
bool forwarderRunning(const QString& lockPath);

class PlantForwarder {
 public:
  explicit PlantForwarder(ForwarderSettings settings);
  ~PlantForwarder();
  PlantForwarder(const PlantForwarder&) = delete;
  PlantForwarder& operator=(const PlantForwarder&) = delete;

  void start();  // starts the thread
  void stop();   // ends it; safe to call twice
  // One pass on the calling thread (for the tool and tests; not while the thread runs).
  // True when it ended without a fault and nothing is waiting (files not forwarded are
  // named in the state, they make no pass fail).
  bool runPass();
  ForwarderState state() const;
  // What the station program tells about its PLC, asked on the forwarder's thread; an
  // empty probe (the default) tells nothing. Setting waits for a call in progress, so
  // once set to empty the old probe is never called again. Any thread.
  void setStationProbe(StationProbe probe);

 private:
  class Pass;
  void loop();
  void publish(ForwarderState s);
  void holdLock();

  ForwarderSettings settings_;
  std::unique_ptr<Pass> pass_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  mutable std::mutex stateMutex_;
  ForwarderState state_;
  QString lastLine_;
  std::unique_ptr<QLockFile> lock_;
  mutable std::mutex probeMutex_;
  StationProbe probe_;
};

}  // namespace velta::plantdb
