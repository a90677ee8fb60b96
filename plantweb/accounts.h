#pragma once
// The server's accounts, sessions and audit trail in the schema "plantweb". Every
// statement is parameterised. A change of role or password, and a removal, ends the
// account's sessions in the same transaction; the last admin can be neither demoted nor
// removed (accounts are locked while that is checked, so two admins cannot remove each
// other at once).
// Errors: RequestError (404 no such account, 409 a name taken / the last admin),
// PgError from the database. One thread per link.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "plantdb/pg_link.h"

namespace velta::plantweb {

enum class Role { Viewer = 0, Engineer = 1, Admin = 2 };  // each may do what the ones before it may
QString roleName(Role r);
std::optional<Role> parseRole(const QString& text);

struct Account {
  qint64 id = 0;
  QString name;
  Role role = Role::Viewer;
  QByteArray passwordHash;  // filled only where a login needs it
  QDateTime createdAt;
};

// Who did a change, for the audit.
struct Actor {
  QString name;    // the account, or "command line"
  QString client;  // the client address
};

std::optional<Account> accountForLogin(plantdb::PgLink& link, const QString& name);
std::vector<Account> listAccounts(plantdb::PgLink& link);
void addAccount(plantdb::PgLink& link, const QString& name, Role role, const QByteArray& passwordHash, const Actor& by);
void changeRole(plantdb::PgLink& link, const QString& name, Role role, const Actor& by);
void changePassword(plantdb::PgLink& link, const QString& name, const QByteArray& passwordHash, const Actor& by);
void removeAccount(plantdb::PgLink& link, const QString& name, const Actor& by);

void audit(plantdb::PgLink& link, const Actor& by, const QString& action, const QString& subject,
           const QString& detail = {});

// Sessions: the token goes to the browser, only its SHA-256 is stored.
QByteArray newSessionToken();  // 32 random bytes as 43 characters of base64url
QByteArray sessionTokenHash(const QByteArray& token);
void startSession(plantdb::PgLink& link, qint64 accountId, const QByteArray& token, const QString& client);
// The account of a live session (idle and absolute time-outs in seconds). Its idle time is
// renewed when a minute old (a tenth of the idle time when that is shorter).
std::optional<Account> sessionAccount(plantdb::PgLink& link, const QByteArray& token, int idleS, int lifetimeS);
void endSession(plantdb::PgLink& link, const QByteArray& token);
// Removes sessions past either time-out.
void dropExpiredSessions(plantdb::PgLink& link, int idleS, int lifetimeS);

}  // namespace velta::plantweb
