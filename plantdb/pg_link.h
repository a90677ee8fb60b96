#pragma once
// One connection to the plant's PostgreSQL through libpq, driven without blocking so
// that every wait is bounded and a stop request ends it within 0.1 s: connecting gives
// up after connectTimeoutS, a statement after statementTimeoutMs on the server
// (statement_timeout) and, should the server or the network not answer at all, after
// that time plus a margin on this side; TCP keepalives and tcp_user_timeout find a
// dead peer. Settings in the connection string take precedence over these defaults.
//
// Errors: PgError. A connection that broke, timed out or was stopped is closed
// (connected() false); an error of a statement leaves the connection usable, with an
// aborted transaction rolled back. No error text holds the connection string or a piece
// of it: one that cannot be parsed is told without quoting it, and every value of it
// libpq quotes in a message (host, user, password, a bad port) is blanked as "***". One owner thread; not thread-safe.
#include <libpq-fe.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/error.h"

namespace velta::plantdb {

class PgError : public Error {
 public:
  PgError(QString text, bool connectionLost, QByteArray sqlState = {})
      : Error(std::move(text)), connectionLost_(connectionLost), sqlState_(std::move(sqlState)) {}
  bool connectionLost() const { return connectionLost_; }
  const QByteArray& sqlState() const { return sqlState_; }  // five characters, empty when none

 private:
  bool connectionLost_;
  QByteArray sqlState_;
};

// A query's result; owns the PGresult.
class PgResult {
 public:
  explicit PgResult(PGresult* r = nullptr) : r_(r) {}
  ~PgResult() { PQclear(r_); }
  PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  PgResult& operator=(PgResult&& o) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int rows() const { return r_ ? PQntuples(r_) : 0; }
  bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  QByteArray value(int row, int col) const { return QByteArray(PQgetvalue(r_, row, col)); }
  // The same without a copy; valid while this result lives.
  QByteArrayView view(int row, int col) const { return {PQgetvalue(r_, row, col), PQgetlength(r_, row, col)}; }
  qint64 integer(int row, int col) const { return value(row, col).toLongLong(); }
  qint64 affected() const;  // rows a command touched

 private:
  PGresult* r_;
};

using PgParams = std::vector<std::optional<QByteArray>>;  // text parameters; nullopt is NULL

// The keys of a libpq connection string (or URI) as libpq reads them; nullopt when it
// cannot be read. Used to refuse a password where none may be given.
std::optional<std::vector<std::pair<QByteArray, QByteArray>>> parseConnection(const QString& connection);

class PgLink {
 public:
  struct Options {
    QString connection;
    int connectTimeoutS = 5;
    int statementTimeoutMs = 15000;
    std::function<bool()> stopRequested;  // polled while waiting; may be empty
    QString applicationName = QStringLiteral("velta-plantdb");  // what the server's activity view shows
    // Tests: a statement for which this returns true is replaced by one that fails on the
    // server, so every statement's failure can be walked through. Empty in the program.
    std::function<bool(const QByteArray& sql)> failStatement;
  };
  explicit PgLink(Options options);
  ~PgLink();
  PgLink(const PgLink&) = delete;
  PgLink& operator=(const PgLink&) = delete;

  void connect();
  void close();
  bool connected() const { return conn_ != nullptr; }

  // Without params the text may hold several statements; the last one's result.
  PgResult exec(const QByteArray& sql, const PgParams& params = {});
  // One statement the session keeps prepared: parsed once a connection, its plan then
  // PostgreSQL's choice between a kept generic plan and one made for the values. For the
  // short look-ups run on every request, whose planning costs more than their reading.
  // Same errors as exec; a statement that fails to prepare is tried again next time.
  PgResult execKept(const QByteArray& sql, const PgParams& params);
  // COPY ... FROM STDIN with data in COPY's text format.
  void copyIn(const QByteArray& copySql, const QByteArray& data);

 private:
  [[noreturn]] void lost(const QString& why);
  [[noreturn]] void fail(const QString& why, bool connectionLost, QByteArray sqlState = {});
  void waitSocket(bool forWrite, qint64 deadlineMs);
  void flushAll(qint64 deadlineMs);
  PgResult collect(qint64 deadlineMs, bool stopAtCopyIn);
  qint64 statementDeadline() const;
  QString scrub(QString text) const;

  Options options_;
  std::vector<QString> secrets_;  // the connection string's values, never shown
  PGconn* conn_ = nullptr;
  std::map<QByteArray, QByteArray> kept_;  // statement text -> its name in this connection
  quint64 keptNames_ = 0;
};

// Runs body between begin (BEGIN, or BEGIN with its options) and COMMIT; any error rolls
// back (when the session still stands) and goes on to the caller.
template <class F>
void inTransaction(PgLink& link, F body, const char* begin = "BEGIN") {
  link.exec(begin);
  try {
    body();
    link.exec("COMMIT");
  } catch (...) {
    if (link.connected()) {
      try {
        link.exec("ROLLBACK");
      } catch (const Error&) {
      }
    }
    throw;
  }
}

}  // namespace velta::plantdb
