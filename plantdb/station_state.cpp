#include "plantdb/station_state.h"

#include "plantdb/copy_text.h"
#include "plantdb/position_store.h"
#include "plantdb/station_identity.h"
#include "platform/station_log.h"

namespace velta::plantdb {

namespace {

// The newest record of a file: the one at its highest SIRANO, or, when the operator
// deleted that one, the highest left.
std::optional<SourceRecord> newestRecord(DayFileReader& reader, const DayFile& f) {
  const qint64 top = reader.topSirano(f);
  if (top <= 0) return std::nullopt;
  std::vector<SourceRecord> r = reader.read(f, top - 1, 1);
  if (r.empty()) {
    const std::vector<qint64> left = reader.sironos(f, top);
    if (left.empty()) return std::nullopt;
    r = reader.read(f, left.back() - 1, 1);
  }
  if (r.empty()) return std::nullopt;
  return r.front();
}

std::optional<QByteArray> text(const std::optional<QString>& s) {
  return s ? std::optional<QByteArray>(s->toUtf8()) : std::nullopt;
}

std::optional<QByteArray> seconds(qint64 ms) {
  return ms >= 0 ? std::optional<QByteArray>(QByteArray::number(double(ms) / 1000.0, 'f', 3)) : std::nullopt;
}

// The age of a wall-clock time by the same clock; a time ahead of it counts as now.
qint64 ageMs(const std::optional<QDateTime>& t, const QDateTime& now) {
  if (!t) return -1;
  return std::max<qint64>(0, t->msecsTo(now));
}

}  // namespace

QString machineName(StationSnapshot::Machine m) {
  switch (m) {
    case StationSnapshot::Machine::Plc: return QStringLiteral("plc");
    case StationSnapshot::Machine::Simulated: return QStringLiteral("simulated");
    case StationSnapshot::Machine::Unknown: break;
  }
  return QStringLiteral("unknown");
}

FilesLook lookAtFiles(const std::vector<DayFile>& files, DayFileReader& reader, const PositionStore* positions,
                      const QDate& today) {
  FilesLook look;
  look.piecesDay = today;
  // The newest piece: a new day's file may be empty yet, the one before holds it.
  for (auto f = files.rbegin(); f != files.rend() && !look.lastSerial && !look.lastPieceAt; ++f) {
    try {
      if (const auto r = newestRecord(reader, *f)) {
        look.lastSerial = r->serino;
        look.lastPieceAt = storedAtOf(r->serino);
        break;
      }
    } catch (const Error&) {
    }
  }
  for (const DayFile& f : files) {
    if (f.day != today) continue;
    try {
      look.piecesToday += reader.countAfter(f, 0);
    } catch (const Error&) {
    }
  }
  // The oldest record the database has not confirmed: the first after the position of
  // the oldest file not seen through.
  for (const DayFile& f : files) {
    const std::optional<FilePosition> p = positions ? positions->position(f.name) : std::nullopt;
    if (p && p->signature == f.signature) continue;
    try {
      const std::vector<SourceRecord> first = reader.read(f, p ? p->sirano : 0, 1);
      if (first.empty()) continue;
      // A record whose serial number gives no time: its file's day is the latest it can be from.
      look.oldestUnsentAt = storedAtOf(first.front().serino).value_or(QDateTime(f.day, QTime(0, 0)));
      break;
    } catch (const Error&) {
    }
  }
  return look;
}

bool writeStationState(PgLink& link, const QString& station, const QString& identity, const StationState& s) {
  const FilesLook& f = s.files;
  const PgParams params{
      station.toUtf8(),
      identity.toLatin1(),
      s.programVersion.toUtf8(),
      s.host.toUtf8(),
      machineName(s.plc.machine).toLatin1(),
      s.plc.linkUp ? std::optional<QByteArray>(*s.plc.linkUp ? "true" : "false") : std::nullopt,
      s.plc.linkUp ? seconds(s.plc.linkForMs) : std::nullopt,
      text(f.lastSerial),
      f.lastPieceAt ? std::optional<QByteArray>(f.lastPieceAt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1())
                    : std::nullopt,
      seconds(ageMs(f.lastPieceAt, s.now)),
      f.piecesDay.isValid() ? std::optional<QByteArray>(f.piecesDay.toString(Qt::ISODate).toLatin1()) : std::nullopt,
      QByteArray::number(f.piecesToday),
      s.backlog >= 0 ? std::optional<QByteArray>(QByteArray::number(s.backlog)) : std::nullopt,
      s.backlog > 0 ? seconds(ageMs(f.oldestUnsentAt, s.now)) : std::nullopt,
      QByteArray::number(s.conflicts),
      s.lastError.toUtf8(),
      s.lastError.isEmpty() ? std::nullopt : seconds(s.lastErrorAgeMs),
  };
  const PgResult r = link.exec(
      "SELECT plantdb_station_state($1, $2::uuid, $3, $4, $5, $6::boolean, $7::double precision, $8,"
      " $9::timestamp, $10::double precision, $11::date, $12::bigint, $13::bigint, $14::double precision,"
      " $15::bigint, $16, $17::double precision)",
      params);
  return r.rows() == 1 && r.value(0, 0) == "t";
}

void StationStateWriter::noteFault(const QString& why) {
  lastFault_ = why;
  lastFaultAt_ = std::chrono::steady_clock::now();
}

void StationStateWriter::write(PgLink& link, const QString& identity, const ForwarderView& view, bool force) {
  StationState state;
  state.programVersion = version_;
  state.plc = view.plc;
  state.backlog = view.backlog;
  state.conflicts = view.conflicts;
  const auto now = std::chrono::steady_clock::now();
  if (!view.notForwarded.isEmpty()) {
    state.lastError = QStringLiteral("not forwarded: ") + view.notForwarded.join(QStringLiteral("; "));
    state.lastErrorAgeMs = 0;
  } else if (!lastFault_.isEmpty()) {
    state.lastError = lastFault_;
    state.lastErrorAgeMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastFaultAt_).count();
  }
  const QString changed = QStringLiteral("%1|%2|%3|%4")
                              .arg(int(state.plc.machine))
                              .arg(state.plc.linkUp ? int(*state.plc.linkUp) : -1)
                              .arg(state.lastError)
                              .arg(view.backlog == 0);
  if (!force && changed == lastWritten_ && now - lastWrite_ < std::chrono::milliseconds(everyMs_)) return;
  lastWrite_ = now;
  lastWritten_ = changed;
  state.host = hostName();
  state.now = QDateTime::currentDateTime();
  state.files = lookAtFiles(view.files, view.reader, view.positions, state.now.date());
  QString trouble;
  try {
    if (!writeStationState(link, station_, identity, state))
      trouble = QStringLiteral("the database did not take this station's name and identity");
  } catch (const PgError& e) {
    if (e.connectionLost()) throw;
    trouble = e.text().section(u'\n', 0, 0);
  }
  if (!trouble.isEmpty() && trouble != trouble_)
    LogLine(QStringLiteral("plant database: the station's state is not written: ") + trouble);
  trouble_ = trouble;
}

}  // namespace velta::plantdb
