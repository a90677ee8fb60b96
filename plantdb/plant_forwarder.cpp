#include "plantdb/plant_forwarder.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDateTime>
#include <QLockFile>
#include <algorithm>
#include <map>
#include <cstdio>
#include <future>
#include <set>

#include "plantdb/central_schema.h"
#include "plantdb/copy_text.h"
#include "plantdb/day_files.h"
#include "plantdb/pg_link.h"
#include "plantdb/position_store.h"
#include "plantdb/station_identity.h"
#include "platform/station_log.h"

namespace velta::plantdb {

namespace {

QByteArray columnList(const char* prefix = "") {
  QByteArray c;
  for (const QString& v : valueColumns()) c += ", " + QByteArray(prefix) + v.toLatin1();
  return c;
}

QByteArray dayText(const QDate& d) { return d.toString(Qt::ISODate).toLatin1(); }

void lowerThreadPriority() {
  // Linux nice values are per thread: the station's tick keeps the CPU it needs.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

QString firstLine(const QString& text) { return text.section(u'\n', 0, 0); }

// The server refused a value or a key of one file's records (a data exception, an
// integrity rule): that file is named, the others go on. Any other error is the
// database's (read-only, disk full, rights, a lost link) and ends the session.
bool fileFault(const QByteArray& sqlState) { return sqlState.startsWith("22") || sqlState.startsWith("23"); }

// The batch from the staging table into test_records as first versions. Keeping out
// the keys the database holds already (left to conflictSql()) costs a probe of the key
// a record before its insert: a batch above every SIRANO the database held goes in
// without it.
QByteArray insertSql(bool keysNew) {
  return "INSERT INTO test_records (station, day_file, day, sirano, version, serino" + columnList() +
         ", stored_at) SELECT $1, $2, $3::date, sirano, 0, serino" + columnList() + ", stored_at FROM plantdb_staging" +
         (keysNew ? "" : " ON CONFLICT DO NOTHING");
}

// The rest of a batch whose keys the database held: a record held with the same content
// (sent again after a lost acknowledgement, or just inserted) is left out; one held with
// other content is added as the next version and listed as a conflict.
QByteArray conflictSql() {
  QByteArray same = "(t.serino" + columnList("t.") + ") IS NOT DISTINCT FROM (s.serino" + columnList("s.") + ")";
  return "WITH cur AS (SELECT s.sirano, max(t.version) AS top, bool_or(" + same + ") AS same"
         " FROM plantdb_staging s JOIN test_records t"
         " ON t.station = $1 AND t.day_file = $2 AND t.day = $3::date AND t.sirano = s.sirano GROUP BY s.sirano),"
         " ins AS (INSERT INTO test_records (station, day_file, day, sirano, version, serino" + columnList() +
         ", stored_at) SELECT $1, $2, $3::date, s.sirano, coalesce(cur.top + 1, 0), s.serino" + columnList("s.") +
         ", s.stored_at FROM plantdb_staging s LEFT JOIN cur ON cur.sirano = s.sirano WHERE cur.same IS NOT TRUE"
         " ON CONFLICT DO NOTHING RETURNING sirano, version)"
         " INSERT INTO record_conflicts (station, day_file, day, sirano, version, reason)"
         " SELECT $1, $2, $3::date, sirano, version, $4 FROM ins WHERE version > 0";
}

// The station name belongs to another station identity.
class StationRefused : public Error {
 public:
  using Error::Error;
};

}  // namespace

QString defaultProgramVersion() { return QStringLiteral(VELTA_PROGRAM_VERSION); }

QString forwarderLockPath(const QString& positionPath) {
  const qsizetype dot = positionPath.lastIndexOf(u'.');
  return (dot > positionPath.lastIndexOf(u'/') ? positionPath.left(dot) : positionPath) + QStringLiteral(".lock");
}

bool forwarderRunning(const QString& lockPath) {
  QLockFile probe(lockPath);
  probe.setStaleLockTime(0);
  if (probe.tryLock(0)) {
    probe.unlock();
    return false;
  }
  return probe.error() == QLockFile::LockFailedError;
}

// One forwarder's connection, reader and positions; used by one thread at a time.
class PlantForwarder::Pass {
 public:
  Pass(const ForwarderSettings& s, const std::atomic<bool>& stopping, std::function<StationSnapshot()> snapshot)
      : s_(s),
        snapshot_(std::move(snapshot)),
        stateWriter_(s.config.station, s.programVersion, s.stateEveryMs),
        link_({s.config.connection, s.connectTimeoutS, s.statementTimeoutMs, [&stopping] { return stopping.load(); },
               QStringLiteral("velta-plantdb ") + s.config.station, s.failStatement}),
        reader_(s.fileLockWaitMs),
        aheadReader_(s.fileLockWaitMs) {}

  // One walk over the data folder. Throws on a fault of the link or the server (the
  // caller closes the session); returns the records still waiting (files held by the
  // station are counted as waiting).
  qint64 run(ForwarderState& st, const std::function<void()>& progress) {
    if (!store_) store_ = std::make_unique<PositionStore>(s_.positionPath);
    const DataFolder folder = scanDataFolder(s_.dataDir, s_.config.firstDay);
    QStringList notForwarded;
    for (const SkippedFile& k : folder.skipped) notForwarded << k.name + QStringLiteral(" because ") + k.why;
    st.notForwarded = notForwarded;
    // The folder is this call's: never looked at after it returns or throws.
    struct Forget {
      const std::vector<DayFile>*& files;
      ~Forget() { files = nullptr; }
    } forget{files_ = &folder.files};
    if (!link_.connected()) {
      st.connected = false;
      st.waiting = countWaiting(folder.files);
      // While a fault is told the line keeps telling it until the link is made.
      if (st.phase != ForwarderPhase::Waiting && st.phase != ForwarderPhase::Refused) {
        st.phase = ForwarderPhase::Connecting;
        progress();
      }
      connect();
      st.connected = true;
      writeState(st, true);  // a sign of life before a long drain
    }
    qint64 waiting = 0;
    ahead_.reset();  // a read of an earlier pass is not taken for the file as it is now
    for (size_t i = 0; i < folder.files.size(); ++i) {
      const DayFile& f = folder.files[i];
      try {
        waiting += forwardFile(f, i + 1 < folder.files.size() ? &folder.files[i + 1] : nullptr, st, progress);
      } catch (const FileBusy&) {
        ++waiting;  // the station is writing it; next pass
      } catch (const PgError& e) {
        if (e.connectionLost() || !fileFault(e.sqlState())) throw;
        notForwarded << f.name + QStringLiteral(" because the database refused it: ") + firstLine(e.text());
      } catch (const StationRefused&) {
        throw;
      } catch (const Error& e) {
        notForwarded << f.name + QStringLiteral(" because ") + firstLine(e.text());
      }
    }
    ahead_.reset();
    st.notForwarded = notForwarded;
    st.conflicts = link_.exec("SELECT count(*) FROM record_conflicts WHERE station = $1",
                              {s_.config.station.toUtf8()}).integer(0, 0);
    st.restores.clear();
    for (const auto& [name, text] : restores_) st.restores << text;
    ForwarderState told = st;
    told.waiting = waiting;
    writeState(told, false);
    return waiting;
  }

  // A fault that closed the session, for the station's row once connected again.
  void noteFault(const QString& why) { stateWriter_.noteFault(why); }

  void disconnect() { link_.close(); }
  void saveStateLine(const QString& line, bool fault) {
    if (!store_) store_ = std::make_unique<PositionStore>(s_.positionPath);
    store_->setStateLine(line, fault);
  }

 private:
  // Every step of the set-up must succeed, or the session is closed: a half-made
  // session (without its staging table, say) is never taken for a good one.
  void connect() {
    try {
      if (identity_.isEmpty()) identity_ = stationIdentity(s_.identityPath);
      link_.connect();
      const SchemaCheck schema = checkSchema(link_);
      claimName();
      // Positions belong to one database and one station name: another of either starts afresh.
      store_->setDatabaseId(schema.databaseId + u' ' + s_.config.station);
      link_.exec("CREATE TEMP TABLE IF NOT EXISTS plantdb_staging (sirano bigint, serino text" +
                 [] {
                   QByteArray c;
                   for (const QString& v : valueColumns()) c += ", " + v.toLatin1() + " double precision";
                   return c;
                 }() +
                 ", stored_at timestamp) ON COMMIT DELETE ROWS");
    } catch (...) {
      link_.close();
      throw;
    }
  }

  void claimName() {
    PgResult r = link_.exec("SELECT granted, holder_host FROM plantdb_claim_station($1, $2::uuid, $3)",
                            {s_.config.station.toUtf8(), identity_.toLatin1(), hostName().toUtf8()});
    if (r.rows() == 1 && r.value(0, 0) == "t") return;
    const QString holder = r.rows() ? QString::fromUtf8(r.value(0, 1)) : QString();
    throw StationRefused(
        QStringLiteral("the station name \"%1\" belongs to another station (host %2): nothing is sent until this "
                       "station gets a name of its own in plantdb.conf or the administrator releases the name")
            .arg(s_.config.station, holder.isEmpty() ? QStringLiteral("unknown") : holder));
  }

  // Records not confirmed, from the positions alone (no server needed).
  qint64 countWaiting(const std::vector<DayFile>& files) {
    // Positions of another station name count for nothing here (they are dropped on connecting).
    const bool ours = store_->databaseId().endsWith(u' ' + s_.config.station);
    qint64 n = 0;
    for (const DayFile& f : files) {
      const auto p = ours ? store_->position(f.name) : std::nullopt;
      if (p && p->signature == f.signature) continue;
      try {
        n += reader_.countAfter(f, p ? p->sirano : 0);
      } catch (const Error&) {
      }
    }
    return n;
  }

  PgParams key(const DayFile& f) const { return {s_.config.station.toUtf8(), f.name.toUtf8(), dayText(f.day)}; }

  struct ServerFile {
    qint64 top = 0;           // the highest SIRANO held
    qint64 restoredUpTo = 0;  // records up to it were lost by a restore: never marked deleted
  };
  ServerFile askServer(const DayFile& f) {
    PgResult r = link_.exec(
        "SELECT coalesce(max(sirano), 0), (SELECT coalesce(max(server_sirano), 0) FROM file_restores"
        " WHERE station = $1 AND day_file = $2 AND day = $3::date)"
        " FROM test_records WHERE station = $1 AND day_file = $2 AND day = $3::date",
        key(f));
    return {r.integer(0, 0), r.integer(0, 1)};
  }

  // Whether the file's record at sirano is held by the database with the same content
  // (true too when the file has no such record or the database none).
  bool sameAsServer(const DayFile& f, qint64 sirano) {
    if (sirano <= 0) return true;
    const std::vector<SourceRecord> r = reader_.read(f, sirano - 1, 1);
    if (r.empty() || r.front().sirano != sirano) return true;
    PgParams params = key(f);
    params.push_back(QByteArray::number(sirano));
    params.push_back(r.front().serino ? std::optional<QByteArray>(r.front().serino->toUtf8()) : std::nullopt);
    QByteArray values;
    int n = int(params.size());
    for (const auto& v : r.front().values) {
      params.push_back(v ? std::optional<QByteArray>(QByteArray::number(*v, 'g', 17)) : std::nullopt);
      values += ", $" + QByteArray::number(++n) + "::double precision";
    }
    const PgResult held = link_.exec(
        "SELECT count(*) FILTER (WHERE (serino" + columnList() + ") IS NOT DISTINCT FROM ($5::text" + values +
            ")), count(*) FROM test_records WHERE station = $1 AND day_file = $2 AND day = $3::date AND sirano = $4",
        params);
    return held.integer(0, 1) == 0 || held.integer(0, 0) > 0;
  }

  // True when the restore was not noted before.
  bool noteRestore(const DayFile& f, qint64 fileTop, qint64 serverTop) {
    PgParams p = key(f);
    p.push_back(QByteArray::number(fileTop));
    p.push_back(QByteArray::number(serverTop));
    return link_.exec("INSERT INTO file_restores (station, day_file, day, file_sirano, server_sirano)"
                      " VALUES ($1, $2, $3::date, $4, $5) ON CONFLICT DO NOTHING", p).affected() == 1;
  }

  // next: the file forwarded after this one, read ahead; may be null.
  qint64 forwardFile(const DayFile& f, const DayFile* next, ForwarderState& st, const std::function<void()>& progress) {
    const std::optional<FilePosition> known = store_->position(f.name);
    if (known && known->signature == f.signature) return 0;
    const ServerFile server = askServer(f);
    FilePosition p = known ? *known : FilePosition{server.top, 0, QString()};
    // The database holds less than this station saw confirmed (it was restored itself): resend.
    p.sirano = std::min(p.sirano, server.top);
    qint64 keepUpTo = server.restoredUpTo;
    QByteArray reason = server.restoredUpTo > 0 ? "daily file restored from an older copy" : "same key, other content";
    const qint64 fileTop = reader_.topSirano(f);
    // Put back and written past the old end before this forwarder looked: the record
    // at the position is another piece than the database's.
    if (fileTop < server.top || (fileTop >= p.sirano && !sameAsServer(f, p.sirano))) {
      // The file gives fewer numbers than the database holds: an older copy was put
      // back. Read it whole once: what the database has is left out, what differs is
      // kept beside it, and what the copy lost is not taken for deleted.
      if (noteRestore(f, fileTop, server.top)) p.sirano = 0;
      keepUpTo = std::max(keepUpTo, server.top);
      reason = "daily file restored from an older copy";
      restores_[f.name] = QStringLiteral("%1 restored from an older copy (SIRANO %2 in the file, %3 in the database;"
                                         " records it lost are kept, not marked deleted)")
                              .arg(f.name).arg(fileTop).arg(server.top);
    }
    store_->setPosition(f.name, {p.sirano, p.live, QString()});
    for (Batch batch = takeAhead(f, p.sirano); !batch.records.empty();) {
      if (st.phase != ForwarderPhase::Sending) {
        st.phase = ForwarderPhase::Sending;
        progress();
      }
      // The next batch is read and written out while the server works on this one: the
      // rest of this file, or at its end the next file's first batch. The reader is that
      // thread's alone until get(). Should the send fail, the future's end waits for the
      // read, and what was read is dropped.
      const qint64 after = batch.records.back().sirano;
      std::future<Batch> more;
      if (after < fileTop)
        more = std::async(std::launch::async, [this, &f, after] { return readBatch(reader_, f, after); });
      else if (next)
        readAhead(*next);
      send(f, batch, reason, server.top);
      p.sirano = after;
      store_->setPosition(f.name, {p.sirano, p.live, QString()});
      if (st.waiting > 0) st.waiting = std::max<qint64>(0, st.waiting - qint64(batch.records.size()));
      progress();
      // At the end as first seen, a look for records the station added meanwhile.
      batch = more.valid() ? more.get() : readBatch(reader_, f, p.sirano);
      // Only now is the reader this thread's again.
      writeState(st, false);
    }
    markDeletions(f, p, keepUpTo);
    p.signature = f.signature;
    store_->setPosition(f.name, p);
    return 0;
  }

  // A batch of a file's records and their COPY text.
  struct Batch {
    std::vector<SourceRecord> records;
    QByteArray text;
  };
  Batch readBatch(DayFileReader& reader, const DayFile& f, qint64 after) {
    Batch b;
    b.records = reader.read(f, after, s_.batchSize);
    if (!b.records.empty()) b.text = copyRows(b.records);
    return b;
  }

  // The first batch of a file, read on a thread of its own (with a reader of its own;
  // the thread is made by the forwarder's and so runs at its lower priority) from the
  // position this station has for it. Nothing when the file was seen through.
  void readAhead(const DayFile& f) {
    if (ahead_) return;
    const std::optional<FilePosition> known = store_->position(f.name);
    if (known && known->signature == f.signature) return;
    const qint64 after = known ? known->sirano : 0;
    ahead_.emplace(Ahead{f.path, after, std::async(std::launch::async, [this, f, after] {
                           return readBatch(aheadReader_, f, after);
                         })});
  }

  // The file's batch after `after`: the one read ahead when it was read from there.
  Batch takeAhead(const DayFile& f, qint64 after) {
    if (ahead_) {
      Ahead a = std::move(*ahead_);
      ahead_.reset();
      if (a.file == f.path && a.after == after) return a.batch.get();
      // Read from a position the server's answer moved (or for a file left out): dropped.
      try {
        a.batch.get();
      } catch (...) {
      }
    }
    return readBatch(reader_, f, after);
  }

  // heldUpTo: the highest SIRANO of the file the database held when the file was taken up.
  void send(const DayFile& f, const Batch& batch, const QByteArray& reason, qint64 heldUpTo) {
    if (batch.records.front().sirano > heldUpTo) {
      try {
        link_.exec("BEGIN");
        link_.copyIn("COPY plantdb_staging FROM STDIN", batch.text);
        link_.exec(insertSql(true), key(f));
        link_.exec("COMMIT");
        return;
      } catch (const PgError& e) {
        // A key held after all: another forwarder of this station (the tool beside the
        // station program) sent the records meanwhile. The transaction was rolled back;
        // the batch goes again the careful way.
        if (e.connectionLost() || e.sqlState() != "23505") throw;
      }
    }
    PgParams params = key(f);
    params.push_back(reason);
    link_.exec("BEGIN");
    link_.copyIn("COPY plantdb_staging FROM STDIN", batch.text);
    // Nearly always every key is new: one index probe a record, the comparison only
    // when a key was held.
    const qint64 inserted = link_.exec(insertSql(false), key(f)).affected();
    if (inserted < qint64(batch.records.size())) link_.exec(conflictSql(), params);
    link_.exec("COMMIT");
  }

  // The database's live records of the file against the file's records: a record the
  // station deleted is marked. The count is the server's own, never one kept here: a
  // batch whose acknowledgement was lost may hold records deleted since. Records up to
  // keepUpTo were lost by a restore, not deleted by the operator: never marked.
  void markDeletions(const DayFile& f, FilePosition& p, qint64 keepUpTo) {
    std::vector<qint64> inFile = reader_.sironos(f, p.sirano);
    inFile.erase(std::remove_if(inFile.begin(), inFile.end(), [keepUpTo](qint64 n) { return n <= keepUpTo; }),
                 inFile.end());
    PgParams range = key(f);
    range.push_back(QByteArray::number(p.sirano));
    range.push_back(QByteArray::number(keepUpTo));
    const qint64 live = link_.exec(
        "SELECT count(DISTINCT sirano) FROM test_records WHERE station = $1 AND day_file = $2 AND day = $3::date"
        " AND deleted_at IS NULL AND sirano <= $4 AND sirano > $5", range).integer(0, 0);
    p.live = live;
    if (qint64(inFile.size()) == live) return;
    PgResult r = link_.exec(
        "SELECT DISTINCT sirano FROM test_records WHERE station = $1 AND day_file = $2 AND day = $3::date"
        " AND deleted_at IS NULL AND sirano <= $4 AND sirano > $5 ORDER BY sirano", range);
    QByteArray gone = "{";
    qint64 goneCount = 0;
    size_t j = 0;
    for (int i = 0; i < r.rows(); ++i) {
      const qint64 n = r.integer(i, 0);
      while (j < inFile.size() && inFile[j] < n) ++j;
      if (j < inFile.size() && inFile[j] == n) continue;
      if (goneCount++) gone += ',';
      gone += QByteArray::number(n);
    }
    gone += '}';
    if (goneCount) {
      PgParams params = key(f);
      params.push_back(gone);
      link_.exec(
          "UPDATE test_records SET deleted_at = now() WHERE station = $1 AND day_file = $2 AND day = $3::date"
          " AND sirano = ANY($4::bigint[]) AND deleted_at IS NULL", params);
    }
    p.live = r.rows() - goneCount;
  }

  // The station's row, when its writer finds it due. Only between statements of the
  // forwarding and while the reader is this thread's.
  void writeState(const ForwarderState& st, bool force) {
    if (!s_.writesStationState || !files_ || !link_.connected()) return;
    const bool ours = store_->databaseId().endsWith(u' ' + s_.config.station);
    stateWriter_.write(link_, identity_,
                       {*files_, reader_, ours ? store_.get() : nullptr, st.waiting, st.conflicts, st.notForwarded,
                        snapshot_ ? snapshot_() : StationSnapshot{}},
                       force);
  }

  const ForwarderSettings& s_;
  std::function<StationSnapshot()> snapshot_;
  StationStateWriter stateWriter_;
  const std::vector<DayFile>* files_ = nullptr;  // the folder of the pass under way, while run() runs
  PgLink link_;
  DayFileReader reader_;
  struct Ahead {
    QString file;  // path
    qint64 after;
    std::future<Batch> batch;
  };
  DayFileReader aheadReader_;  // the read-ahead thread's
  std::optional<Ahead> ahead_;
  std::unique_ptr<PositionStore> store_;
  QString identity_;
  std::map<QString, QString> restores_;  // day file -> what is told
};

PlantForwarder::PlantForwarder(ForwarderSettings settings)
    : settings_(std::move(settings)),
      pass_(std::make_unique<Pass>(settings_, stopping_, [this] {
        std::lock_guard<std::mutex> lock(probeMutex_);
        return probe_ ? probe_() : StationSnapshot{};
      })) {
  if (!settings_.stateSink)
    settings_.stateSink = [](const QString& line) { LogLine(line); };
}

PlantForwarder::~PlantForwarder() { stop(); }

void PlantForwarder::holdLock() {
  if (lock_ || settings_.lockPath.isEmpty()) return;
  auto lock = std::make_unique<QLockFile>(settings_.lockPath);
  lock->setStaleLockTime(0);  // stale only when its process is gone
  // Another forwarder on the same root (the station and the tool at once) is let be:
  // sending twice is harmless, and status tells that one runs.
  if (lock->tryLock(0)) lock_ = std::move(lock);
}

void PlantForwarder::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  holdLock();
  thread_ = std::thread([this] {
    lowerThreadPriority();
    loop();
  });
}

void PlantForwarder::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PlantForwarder::setStationProbe(StationProbe probe) {
  std::lock_guard<std::mutex> lock(probeMutex_);
  probe_ = std::move(probe);
}

ForwarderState PlantForwarder::state() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_;
}

void PlantForwarder::publish(ForwarderState s) {
  // A line when what it does, the error or the files told change, when the backlog
  // empties or starts: not one for every record while draining.
  const bool backlog = s.waiting >= settings_.batchSize || s.waiting < 0;
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                          .arg(int(s.phase))
                          .arg(s.connected)
                          .arg(backlog)
                          .arg(s.waiting == 0)
                          .arg(s.lastError, s.notForwarded.join(u'\n'))
                          .arg(s.conflicts)
                          .arg(s.restores.join(u'\n'));
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = s;
  }
  if (key == lastLine_) return;
  lastLine_ = key;
  settings_.stateSink(s.line());
}

bool PlantForwarder::runPass() {
  holdLock();
  ForwarderState st = state();
  bool ok = false;
  const auto progress = [&] { publish(st); };
  bool cutShort = false;
  const auto fault = [&](ForwarderPhase phase, const QString& why) {
    // Whatever failed, the session starts afresh on the next pass.
    pass_->disconnect();
    // A pass cut short by stop() is no fault of the database: the state stays as last told.
    cutShort = stopping_;
    st.connected = false;
    st.phase = phase;
    st.lastError = firstLine(why);
    if (!cutShort) pass_->noteFault(st.lastError);
  };
  try {
    st.waiting = pass_->run(st, progress);
    st.phase = ForwarderPhase::Connected;
    st.connected = true;
    st.lastError.clear();
    ++st.passes;
    ok = st.waiting == 0;
  } catch (const StationRefused& e) {
    fault(ForwarderPhase::Refused, e.text());
  } catch (const Error& e) {
    fault(ForwarderPhase::Waiting, e.text());
  } catch (const std::exception& e) {
    fault(ForwarderPhase::Waiting, QString::fromLocal8Bit(e.what()));
  }
  if (cutShort) return false;
  publish(st);
  try {
    // The same line for "velta-plantdb status" (the position file is this thread's).
    pass_->saveStateLine(
        st.line() + QStringLiteral(" (at %1)").arg(QDateTime::currentDateTime().toString(Qt::ISODate)), st.fault());
  } catch (const Error&) {
  }
  return ok;
}

void PlantForwarder::loop() {
  int pause = settings_.retryMinMs;
  while (!stopping_) {
    const bool clean = runPass();
    const ForwarderState st = state();
    int wait = settings_.idleMs;
    if (!st.lastError.isEmpty() && st.lastError != u"stopped") {
      wait = pause;
      pause = std::min(settings_.retryMaxMs, pause * 2);
    } else {
      pause = settings_.retryMinMs;
      if (!clean && st.waiting > 0) wait = std::min(wait, 100);  // files held by the station
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return stopping_.load(); });
  }
}

}  // namespace velta::plantdb
