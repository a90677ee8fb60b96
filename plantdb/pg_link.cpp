#include "plantdb/pg_link.h"

#include <poll.h>

#include <QDateTime>
#include <algorithm>

namespace velta::plantdb {

namespace {

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Beyond the server's own statement_timeout: the time a reply may take to come back.
constexpr qint64 kReplyMarginMs = 5000;

QString connError(PGconn* c) { return QString::fromUtf8(PQerrorMessage(c)).trimmed(); }

// libpq's text parameters: null pointers for NULL; valid while params lives.
std::vector<const char*> paramValues(const PgParams& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->constData() : nullptr);
  return values;
}

}  // namespace

PgResult& PgResult::operator=(PgResult&& o) noexcept {
  if (this != &o) {
    PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}

qint64 PgResult::affected() const {
  const char* n = r_ ? PQcmdTuples(r_) : "";
  return n && *n ? QByteArray(n).toLongLong() : 0;
}

PgLink::PgLink(Options options) : options_(std::move(options)) {}

PgLink::~PgLink() { close(); }

void PgLink::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  kept_.clear();  // prepared statements live as long as their connection
}

std::optional<std::vector<std::pair<QByteArray, QByteArray>>> parseConnection(const QString& connection) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.toUtf8().constData(), &error);
  // libpq's message quotes the string it could not read: it is never shown.
  if (error) PQfreemem(error);
  if (!options) return std::nullopt;
  std::vector<std::pair<QByteArray, QByteArray>> keys;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val) keys.emplace_back(QByteArray(o->keyword), QByteArray(o->val));
  PQconninfoFree(options);
  return keys;
}

QString PgLink::scrub(QString text) const {
  for (const QString& s : secrets_)
    if (!s.isEmpty()) text.replace(s, QStringLiteral("***"));
  return text;
}

void PgLink::lost(const QString& why) {
  close();
  throw PgError(scrub(why), true);
}

void PgLink::fail(const QString& why, bool connectionLost, QByteArray sqlState) {
  if (connectionLost) close();
  throw PgError(scrub(why), connectionLost, std::move(sqlState));
}

void PgLink::connect() {
  close();
  const auto parsed = parseConnection(options_.connection);
  if (!parsed)
    throw PgError(QStringLiteral("the connection setting is no libpq connection string (key = value pairs, a value "
                                 "with blanks or \";\" in single quotes)"),
                  true);
  // libpq's messages quote the host, the user, a bad value: none of the connection
  // string's values is shown (a digit or two, such as a time-out, tells nothing).
  secrets_.clear();
  for (const auto& [key, value] : *parsed)
    if (value.size() >= 3 || key == "password") secrets_.push_back(QString::fromUtf8(value));
  std::sort(secrets_.begin(), secrets_.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
  const QByteArray application = options_.applicationName.toUtf8();
  const QByteArray timeout = QByteArray::number(options_.connectTimeoutS);
  const QByteArray userTimeout = QByteArray::number(options_.statementTimeoutMs);
  const QByteArray dsn = options_.connection.toUtf8();
  // Ours first: the expanded connection string that follows overrides any of them.
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {timeout.constData(), "1", "10", "5", "3", userTimeout.constData(),
                          application.constData(), dsn.constData(), nullptr};
  conn_ = PQconnectStartParams(keys, values, 1);
  if (!conn_) throw PgError(QStringLiteral("out of memory for a connection"), true);
  if (PQstatus(conn_) == CONNECTION_BAD) lost(connError(conn_));
  // From here a failure of any step closes the connection: a half-made session is never kept.
  // libpq's connect_timeout only bounds its blocking connect; this loop bounds ours.
  const qint64 deadline = nowMs() + qint64(options_.connectTimeoutS) * 1000;
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  while (st != PGRES_POLLING_OK) {
    if (st == PGRES_POLLING_FAILED) lost(connError(conn_));
    waitSocket(st == PGRES_POLLING_WRITING, deadline);
    st = PQconnectPoll(conn_);
  }
  if (PQsetnonblocking(conn_, 1) != 0) lost(connError(conn_));
  // The server's notices ("already exists, skipping") are no news for the station's stderr.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  try {
    // One round trip for the session's settings.
    // jit: our statements read at most some ten thousand rows by an index; compiling one to
    // machine code costs 50-150 ms whenever the planner's estimate passes jit_above_cost, and
    // never pays back. datestyle: dates and times read as text are ISO 8601 ("2026-03-09
    // 08:00:00") whatever the server's own setting; the order of a date typed in is kept.
    exec("SELECT set_config('statement_timeout', $1, false), set_config('jit', 'off', false),"
         " set_config('datestyle', 'ISO', false)",
         {QByteArray::number(options_.statementTimeoutMs)});
  } catch (const PgError& e) {
    close();
    throw PgError(e.text(), true, e.sqlState());
  }
}

void PgLink::waitSocket(bool forWrite, qint64 deadlineMs) {
  for (;;) {
    if (options_.stopRequested && options_.stopRequested()) lost(QStringLiteral("stopped"));
    const qint64 left = deadlineMs - nowMs();
    if (left <= 0) lost(QStringLiteral("the database server did not answer in time"));
    pollfd p{PQsocket(conn_), short(forWrite ? POLLOUT : POLLIN), 0};
    if (p.fd < 0) lost(QStringLiteral("the connection has no socket"));
    const int n = ::poll(&p, 1, int(std::min<qint64>(left, 100)));
    if (n > 0) return;
  }
}

void PgLink::flushAll(qint64 deadlineMs) {
  for (;;) {
    const int f = PQflush(conn_);
    if (f == 0) return;
    if (f < 0) lost(connError(conn_));
    waitSocket(true, deadlineMs);
    if (!PQconsumeInput(conn_)) lost(connError(conn_));
  }
}

qint64 PgLink::statementDeadline() const { return nowMs() + options_.statementTimeoutMs + kReplyMarginMs; }

PgResult PgLink::collect(qint64 deadlineMs, bool stopAtCopyIn) {
  flushAll(deadlineMs);
  PgResult last;
  QString failure;
  QByteArray state;
  for (;;) {
    if (!PQconsumeInput(conn_)) lost(connError(conn_));
    while (!PQisBusy(conn_)) {
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        if (!failure.isEmpty()) {
          if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
            if (!PQsendQuery(conn_, "ROLLBACK")) lost(connError(conn_));
            collect(statementDeadline(), false);
          }
          fail(failure, false, state);
        }
        return last;
      }
      const ExecStatusType s = PQresultStatus(r);
      if (s == PGRES_COPY_IN && stopAtCopyIn) return PgResult(r);
      if (s == PGRES_FATAL_ERROR || s == PGRES_BAD_RESPONSE || s == PGRES_NONFATAL_ERROR) {
        if (failure.isEmpty()) {
          failure = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
          const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
          state = code ? QByteArray(code) : QByteArray();
        }
        PQclear(r);
        if (PQstatus(conn_) == CONNECTION_BAD) lost(failure);
        continue;
      }
      last = PgResult(r);
    }
    if (PQstatus(conn_) == CONNECTION_BAD) lost(connError(conn_));
    waitSocket(false, deadlineMs);
  }
}

PgResult PgLink::exec(const QByteArray& sql, const PgParams& params) {
  if (!conn_) throw PgError(QStringLiteral("not connected"), true);
  const std::vector<const char*> values = paramValues(params);
  // Without parameters the simple protocol, which takes several statements at once.
  static const QByteArray injected = "DO $$BEGIN RAISE EXCEPTION 'injected fault'; END$$";
  const QByteArray& text = options_.failStatement && options_.failStatement(sql) ? injected : sql;
  const int sent = params.empty() || &text == &injected ? PQsendQuery(conn_, text.constData())
                                  : PQsendQueryParams(conn_, text.constData(), int(values.size()), nullptr,
                                                      values.data(), nullptr, nullptr, 0);
  if (!sent) lost(connError(conn_));
  return collect(statementDeadline(), false);
}

PgResult PgLink::execKept(const QByteArray& sql, const PgParams& params) {
  if (!conn_) throw PgError(QStringLiteral("not connected"), true);
  if (options_.failStatement && options_.failStatement(sql)) return exec(sql, params);
  const std::vector<const char*> values = paramValues(params);
  auto run = [&] {
    auto it = kept_.find(sql);
    if (it == kept_.end()) {
      const QByteArray name = "velta_kept_" + QByteArray::number(++keptNames_);
      if (!PQsendPrepare(conn_, name.constData(), sql.constData(), int(params.size()), nullptr))
        lost(connError(conn_));
      collect(statementDeadline(), false);
      it = kept_.emplace(sql, name).first;
    }
    if (!PQsendQueryPrepared(conn_, it->second.constData(), int(values.size()), values.data(), nullptr, nullptr, 0))
      lost(connError(conn_));
    return collect(statementDeadline(), false);
  };
  const bool inTransaction = PQtransactionStatus(conn_) != PQTRANS_IDLE;
  try {
    return run();
  } catch (const PgError& e) {
    // Gone from the session (26000: DISCARD ALL, a pooler between us and the server) or
    // made for columns a migration has changed since (0A000: "cached plan must not change
    // result type"): prepared again once, unless a transaction of the caller's was open
    // and is now rolled back.
    if (e.connectionLost() || (e.sqlState() != "26000" && e.sqlState() != "0A000") || inTransaction) throw;
    if (const auto stale = kept_.find(sql); stale != kept_.end()) {
      if (e.sqlState() == "0A000") exec("DEALLOCATE " + stale->second);
      kept_.erase(stale);
    }
    return run();
  }
}

void PgLink::copyIn(const QByteArray& copySql, const QByteArray& data) {
  if (!conn_) throw PgError(QStringLiteral("not connected"), true);
  if (!PQsendQuery(conn_, copySql.constData())) lost(connError(conn_));
  const qint64 deadline = statementDeadline();
  collect(deadline, true);
  constexpr qsizetype kChunk = 64 * 1024;
  for (qsizetype at = 0; at < data.size();) {
    const int n = int(std::min(kChunk, data.size() - at));
    const int r = PQputCopyData(conn_, data.constData() + at, n);
    if (r < 0) lost(connError(conn_));
    if (r == 0) {
      waitSocket(true, deadline);
      flushAll(deadline);
      continue;
    }
    at += n;
  }
  for (;;) {
    const int r = PQputCopyEnd(conn_, nullptr);
    if (r < 0) lost(connError(conn_));
    if (r == 1) break;
    waitSocket(true, deadline);
  }
  collect(deadline, false);
}

}  // namespace velta::plantdb
