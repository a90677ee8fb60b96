/*
 * Keeps the web server's accounts, sessions and audit rows in PostgreSQL through PgLink. Changes
 * to an account run in inTransaction: lockedAccount first row-locks every admin and then the
 * target, refuseLastAdmin counts admins under those locks, and the change, the ending of the
 * account's sessions and the audit row commit together. Sessions store only the SHA-256 of a
 * random token, sent as bytea hex text. sessionAccount checks both time-outs in one kept statement
 * and renews last_seen only when it is old enough.
 */
#include "plantweb/accounts.h"

#include <sodium.h>

#include <algorithm>

#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

using plantdb::PgLink;
using plantdb::PgResult;

QByteArray utf8(const QString& s) { return s.toUtf8(); }

// Expects the columns id, name, role in that order; a role text parseRole does not know reads as
// Viewer.
Account accountFromRow(const PgResult& r, int row) {
  Account a;
  a.id = r.integer(row, 0);
  a.name = QString::fromUtf8(r.value(row, 1));
  a.role = parseRole(QString::fromUtf8(r.value(row, 2))).value_or(Role::Viewer);
  return a;
}

// The account locked for a change; 404 when there is none. All admins are locked first,
// so that "is this the last admin" stays true until the commit.
Account lockedAccount(PgLink& link, const QString& name) {
  // Locking the admins in id order, before the target, gives every change the same lock order.
  link.exec("SELECT id FROM plantweb.accounts WHERE role = 'admin' ORDER BY id FOR UPDATE");
  PgResult r = link.exec("SELECT id, name, role FROM plantweb.accounts WHERE name = $1 FOR UPDATE", {utf8(name)});
  if (r.rows() == 0) throw RequestError(404, QStringLiteral("there is no account \"%1\"").arg(name));
  return accountFromRow(r, 0);
}

// Only an admin is checked; the count includes the account itself, so a count of 1 means it is the
// only admin.
void refuseLastAdmin(PgLink& link, const Account& a) {
  if (a.role != Role::Admin) return;
  PgResult n = link.exec("SELECT count(*) FROM plantweb.accounts WHERE role = 'admin'");
  if (n.integer(0, 0) <= 1)
    throw RequestError(409, QStringLiteral("\"%1\" is the last admin; make another admin first").arg(a.name));
}

void endAccountSessions(PgLink& link, qint64 id) {
  link.exec("DELETE FROM plantweb.sessions WHERE account_id = $1", {QByteArray::number(id)});
}

}  // namespace

// These spellings are what the database stores and what the API sends; a value outside the enum
// gives empty text.
QString roleName(Role r) {
  switch (r) {
    case Role::Viewer: return QStringLiteral("viewer");
    case Role::Engineer: return QStringLiteral("engineer");
    case Role::Admin: return QStringLiteral("admin");
  }
  return {};
}

// An exact, case-sensitive match against roleName; anything else, empty text included, gives
// nullopt.
std::optional<Role> parseRole(const QString& text) {
  for (Role r : {Role::Viewer, Role::Engineer, Role::Admin})
    if (text == roleName(r)) return r;
  return std::nullopt;
}

// The only look-up that reads password_hash; no row gives nullopt.
std::optional<Account> accountForLogin(PgLink& link, const QString& name) {
  PgResult r = link.exec("SELECT id, name, role, password_hash FROM plantweb.accounts WHERE name = $1", {utf8(name)});
  if (r.rows() == 0) return std::nullopt;
  Account a = accountFromRow(r, 0);
  a.passwordHash = r.value(0, 3);
  return a;
}

std::vector<Account> listAccounts(PgLink& link) {
  // created_at is written in UTC with a trailing Z, so Qt::ISODate reads it back as a UTC time.
  PgResult r = link.exec(
      "SELECT id, name, role, to_char(created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
      " FROM plantweb.accounts ORDER BY name");
  std::vector<Account> list;
  for (int i = 0; i < r.rows(); ++i) {
    list.push_back(accountFromRow(r, i));
    list.back().createdAt = QDateTime::fromString(QString::fromLatin1(r.value(i, 3)), Qt::ISODate);
  }
  return list;
}

void addAccount(PgLink& link, const QString& name, Role role, const QByteArray& passwordHash, const Actor& by) {
  inTransaction(link, [&] {
    // ON CONFLICT DO NOTHING turns a taken name into zero affected rows, which the next line
    // reports as 409 from inside the transaction.
    PgResult r = link.exec(
        "INSERT INTO plantweb.accounts (name, role, password_hash) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING",
        {utf8(name), utf8(roleName(role)), passwordHash});
    if (r.affected() == 0) throw RequestError(409, QStringLiteral("the name \"%1\" is taken").arg(name));
    audit(link, by, QStringLiteral("account added"), name, roleName(role));
  });
}

void changeRole(PgLink& link, const QString& name, Role role, const Actor& by) {
  inTransaction(link, [&] {
    const Account a = lockedAccount(link, name);
    // The same role again writes nothing, ends no session and adds no audit row.
    if (a.role == role) return;
    // A promotion to admin never lowers the admin count, so only a demotion is checked.
    if (role != Role::Admin) refuseLastAdmin(link, a);
    link.exec("UPDATE plantweb.accounts SET role = $2, changed_at = now() WHERE id = $1",
              {QByteArray::number(a.id), utf8(roleName(role))});
    endAccountSessions(link, a.id);
    audit(link, by, QStringLiteral("role changed"), name, roleName(a.role) + QStringLiteral(" -> ") + roleName(role));
  });
}

void changePassword(PgLink& link, const QString& name, const QByteArray& passwordHash, const Actor& by) {
  inTransaction(link, [&] {
    const Account a = lockedAccount(link, name);
    link.exec("UPDATE plantweb.accounts SET password_hash = $2, changed_at = now() WHERE id = $1",
              {QByteArray::number(a.id), passwordHash});
    endAccountSessions(link, a.id);
    audit(link, by, QStringLiteral("password reset"), name);
  });
}

void removeAccount(PgLink& link, const QString& name, const Actor& by) {
  inTransaction(link, [&] {
    const Account a = lockedAccount(link, name);
    refuseLastAdmin(link, a);
    link.exec("DELETE FROM plantweb.accounts WHERE id = $1", {QByteArray::number(a.id)});
    audit(link, by, QStringLiteral("account removed"), name, roleName(a.role));
  });
}

// An empty detail is stored as NULL.
void audit(PgLink& link, const Actor& by, const QString& action, const QString& subject, const QString& detail) {
  link.exec("INSERT INTO plantweb.audit (actor, client, action, subject, detail) VALUES ($1, $2, $3, $4, $5)",
            {utf8(by.name), utf8(by.client), utf8(action), utf8(subject),
             detail.isEmpty() ? std::nullopt : std::optional<QByteArray>(utf8(detail))});
}

// 32 bytes are 256 bits; at 6 bits a character that is 43 base64url characters with the padding
// left off.
QByteArray newSessionToken() {
  unsigned char random[32];
  randombytes_buf(random, sizeof random);
  return QByteArray(reinterpret_cast<const char*>(random), sizeof random)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray sessionTokenHash(const QByteArray& token) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(token.constData()), size_t(token.size()));
  // bytea's hex input form, so the hash travels as a text parameter.
  return "\\x" + QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex();
}

void startSession(PgLink& link, qint64 accountId, const QByteArray& token, const QString& client) {
  link.exec("INSERT INTO plantweb.sessions (token_hash, account_id, client) VALUES ($1::bytea, $2, $3)",
            {sessionTokenHash(token), QByteArray::number(accountId), utf8(client)});
}

// An empty token gives nullopt without a query.
std::optional<Account> sessionAccount(PgLink& link, const QByteArray& token, int idleS, int lifetimeS) {
  if (token.isEmpty()) return std::nullopt;
  // The idle time is renewed at most once a minute (a tenth of it when that is shorter):
  // every request writing the row would make each look-up a commit of its own.
  const QByteArray hash = sessionTokenHash(token);
  // Kept prepared: it runs on every request, and parsing and planning it cost five times
  // what reading the row does.
  PgResult r = link.execKept(
      "SELECT a.id, a.name, a.role, s.last_seen <= now() - make_interval(secs => $4)"
      " FROM plantweb.sessions s JOIN plantweb.accounts a ON a.id = s.account_id"
      " WHERE s.token_hash = $1::bytea AND s.last_seen > now() - make_interval(secs => $2)"
      " AND s.created_at > now() - make_interval(secs => $3)",
      {hash, QByteArray::number(idleS), QByteArray::number(lifetimeS), QByteArray::number(std::min(60, idleS / 10))});
  if (r.rows() == 0) return std::nullopt;
  // Column 3 is "t" only when last_seen is at least that old; only then is the row written.
  if (r.value(0, 3) == "t") link.exec("UPDATE plantweb.sessions SET last_seen = now() WHERE token_hash = $1::bytea", {hash});
  return accountFromRow(r, 0);
}

void endSession(PgLink& link, const QByteArray& token) {
  if (token.isEmpty()) return;
  link.exec("DELETE FROM plantweb.sessions WHERE token_hash = $1::bytea", {sessionTokenHash(token)});
}

// A session is dropped when either its idle time or its whole lifetime has run out.
void dropExpiredSessions(PgLink& link, int idleS, int lifetimeS) {
  link.exec("DELETE FROM plantweb.sessions WHERE last_seen <= now() - make_interval(secs => $1)"
            " OR created_at <= now() - make_interval(secs => $2)",
            {QByteArray::number(idleS), QByteArray::number(lifetimeS)});
}

}  // namespace velta::plantweb
