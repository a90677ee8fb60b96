/*
 * Registers the HTTP handlers for signing in and out, for the signed-in account, and for the
 * admin's account management. Each handler runs inside c.guarded, takes a database link from
 * c.links, checks the session and role with c.signedIn, calls the account functions and answers
 * with JSON. Where a password hash is computed, the link is held only in an inner scope and given
 * back before the hashing, then taken again for the write. Login goes through c.throttle: begin
 * before any look-up, finish once the verdict is known.
 */
#include "plantweb/account_routes.h"

#include <httplib.h>

#include <QJsonArray>

#include "plantweb/login_throttle.h"
#include "plantweb/password_hasher.h"
#include "plantweb/request_error.h"
#include "plantweb/request_parsing.h"
#include "plantweb/route_context.h"

namespace velta::plantweb {

namespace {

// Any text that parseRole does not accept ends the request with 400, before anything is written.
Role roleFrom(const QJsonObject& body) {
  const std::optional<Role> r = parseRole(textMember(body, "role"));
  if (!r) throw RequestError(400, QStringLiteral("a role is viewer, engineer or admin"));
  return *r;
}

QJsonObject body(const httplib::Request& req) { return jsonObjectBody(QByteArray::fromStdString(req.body)); }

// The name is trimmed and cut to 200 characters and the password to 1024 bytes, so the throttle
// and the hasher never see longer input.
void login(RouteContext& c, const httplib::Request& req, httplib::Response& res) {
  const QJsonObject b = body(req);
  const QString name = textMember(b, "name").trimmed().left(200);
  const QByteArray password = textMember(b, "password").toUtf8().left(1024);
  const QString from = c.client(req);
  // A non-zero wait refuses the login before the database is touched, and the same number of
  // seconds goes to the client in Retry-After.
  if (const int wait = c.throttle.begin(name, from)) {
    res.set_header("Retry-After", std::to_string(wait));
    throw RequestError(429, QStringLiteral("too many failed logins; try again in %1 s").arg(wait));
  }
  std::optional<Account> account;
  try {
    {
      auto link = c.links.take();
      account = accountForLogin(*link, name);
    }
    // The link is given back while the hash is computed; it is the slow part.
    bool ok = false;
    // An unknown name still costs a verify against a dummy, so both failures do the hashing work.
    if (account) ok = c.hasher.verify(account->passwordHash, password);
    else c.hasher.verifyAgainstDummy(password);
    // The throttle is told the verdict before the 401 is thrown, so every failed attempt counts
    // against this name and client.
    c.throttle.finish(name, from, ok);
    auto link = c.links.take();
    if (!ok) {
      // A failed login is audited with the typed name as actor, since there is no account to name.
      audit(*link, {name, from}, QStringLiteral("login failed"), name);
      throw RequestError(401, QStringLiteral("wrong name or password"));
    }
    // A new token at every login: the one the browser held before is ended.
    endSession(*link, sessionTokenFromCookies(header(req, "Cookie")));
    // Each successful login also sweeps every account's expired sessions.
    dropExpiredSessions(*link, c.config.sessionIdleS, c.config.sessionLifetimeS);
    const QByteArray token = newSessionToken();
    startSession(*link, account->id, token, from);
    audit(*link, {account->name, from}, QStringLiteral("login"), account->name);
    res.set_header("Set-Cookie", c.sessionCookie(token, c.config.sessionLifetimeS));
    sendJson(res, 200, QJsonObject{{QStringLiteral("name"), account->name}, {QStringLiteral("role"), roleName(account->role)}});
  } catch (const RequestError& e) {
    if (e.status() == 503) res.set_header("Retry-After", "2");
    throw;
  }
}

}  // namespace

void addAccountRoutes(httplib::Server& s, RouteContext& c) {
  s.Post("/api/login", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] { login(c, req, res); });
  });
  s.Post("/api/logout", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      // Viewer is the lowest role, so any signed-in account may sign out.
      const Account a = c.signedIn(req, *link, Role::Viewer);
      endSession(*link, sessionTokenFromCookies(header(req, "Cookie")));
      audit(*link, c.actor(a, req), QStringLiteral("logout"), a.name);
      // An empty token with lifetime 0 replaces the browser's session cookie.
      res.set_header("Set-Cookie", c.sessionCookie("", 0));
      sendJson(res, 200, QJsonObject{{QStringLiteral("signedOut"), true}});
    });
  });
  s.Get("/api/me", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      const Account a = c.signedIn(req, *link, Role::Viewer);
      sendJson(res, 200, QJsonObject{{QStringLiteral("name"), a.name}, {QStringLiteral("role"), roleName(a.role)}});
    });
  });
  s.Get("/api/accounts", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      // Used only as a check: it throws unless the caller is an admin, and its account is not
      // needed here.
      c.signedIn(req, *link, Role::Admin);
      QJsonArray list;
      for (const Account& a : listAccounts(*link))
        list.append(QJsonObject{{QStringLiteral("name"), a.name},
                                {QStringLiteral("role"), roleName(a.role)},
                                {QStringLiteral("createdAt"), a.createdAt.toString(Qt::ISODate)}});
      sendJson(res, 200, QJsonObject{{QStringLiteral("accounts"), list}});
    });
  });
  s.Post("/api/accounts", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      const QJsonObject b = body(req);
      Account admin;
      {
        auto link = c.links.take();
        admin = c.signedIn(req, *link, Role::Admin);
      }
      const QString name = accountName(textMember(b, "name"));
      const Role role = roleFrom(b);
      const QByteArray hash = c.hasher.hash(newPassword(textMember(b, "password")));
      auto link = c.links.take();
      addAccount(*link, name, role, hash, c.actor(admin, req));
      sendJson(res, 201, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("role"), roleName(role)}});
    });
  });
  s.Post("/api/accounts/role", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      const QJsonObject b = body(req);
      auto link = c.links.take();
      const Account admin = c.signedIn(req, *link, Role::Admin);
      const QString name = textMember(b, "name");
      const Role role = roleFrom(b);
      // changeRole also ends the target's sessions, so that account must sign in again.
      changeRole(*link, name, role, c.actor(admin, req));
      sendJson(res, 200, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("role"), roleName(role)}});
    });
  });
  s.Post("/api/accounts/password", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      const QJsonObject b = body(req);
      Account admin;
      {
        auto link = c.links.take();
        admin = c.signedIn(req, *link, Role::Admin);
      }
      const QString name = textMember(b, "name");
      const QByteArray hash = c.hasher.hash(newPassword(textMember(b, "password")));
      auto link = c.links.take();
      // changePassword ends the target's sessions as well, within the same transaction.
      changePassword(*link, name, hash, c.actor(admin, req));
      sendJson(res, 200, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("passwordReset"), true}});
    });
  });
  s.Post("/api/accounts/remove", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      const QJsonObject b = body(req);
      auto link = c.links.take();
      const Account admin = c.signedIn(req, *link, Role::Admin);
      const QString name = textMember(b, "name");
      // removeAccount answers 409 for the last admin and 404 for an unknown name.
      removeAccount(*link, name, c.actor(admin, req));
      sendJson(res, 200, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("removed"), true}});
    });
  });
}

}  // namespace velta::plantweb
