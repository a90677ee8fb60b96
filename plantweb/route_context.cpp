#include "plantweb/route_context.h"

#include <httplib.h>

#include <QJsonDocument>
#include <cstdio>
#include <exception>

#include "plantdb/pg_link.h"
#include "plantweb/request_error.h"
#include "plantweb/request_parsing.h"

namespace velta::plantweb {

QByteArray header(const httplib::Request& req, const char* name) {
  return QByteArray::fromStdString(req.get_header_value(name));
}

QByteArray param(const httplib::Request& req, const char* name) {
  return QByteArray::fromStdString(req.get_param_value(name));
}

void sendJson(httplib::Response& res, int status, const QJsonObject& body) {
  sendJsonText(res, status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void sendJsonText(httplib::Response& res, int status, const QByteArray& json) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(json.constData(), size_t(json.size()), kJsonType);
}

void sendError(httplib::Response& res, int status, const QString& reason) {
  sendJson(res, status, QJsonObject{{QStringLiteral("error"), reason}});
}

QString RouteContext::client(const httplib::Request& req) const {
  return clientAddress(QString::fromStdString(req.remote_addr), header(req, "X-Forwarded-For"), config.trustedProxies);
}

Account RouteContext::signedIn(const httplib::Request& req, plantdb::PgLink& link, Role needed) const {
  const std::optional<Account> a =
      sessionAccount(link, sessionTokenFromCookies(header(req, "Cookie")), config.sessionIdleS, config.sessionLifetimeS);
  if (!a) throw RequestError(401, QStringLiteral("sign in first"));
  if (int(a->role) < int(needed))
    throw RequestError(403, QStringLiteral("this needs the role %1; you are %2").arg(roleName(needed), roleName(a->role)));
  return *a;
}

std::string RouteContext::sessionCookie(const QByteArray& token, int maxAgeS) const {
  std::string c = std::string(kSessionCookie) + "=" + token.toStdString() + "; Path=/; Max-Age=" +
                  std::to_string(maxAgeS) + "; HttpOnly; SameSite=Strict";
  if (config.secureCookies()) c += "; Secure";
  return c;
}

void RouteContext::answerFailure(httplib::Response& res) {
  try {
    throw;
  } catch (const RequestError& e) {
    sendError(res, e.status(), e.text());
  } catch (const plantdb::PgError& e) {
    std::fprintf(stderr, "velta-plant-web: database: %s\n", e.what());
    sendError(res, e.connectionLost() || e.sqlState() == "57014" ? 503 : 500,
              e.connectionLost() ? QStringLiteral("the plant database cannot be reached")
              : e.sqlState() == "57014" ? QStringLiteral("the plant database took too long to answer")
                                         : QStringLiteral("the plant database refused the request"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velta-plant-web: %s\n", e.what());
    sendError(res, 500, QStringLiteral("the server failed"));
  } catch (...) {
    std::fprintf(stderr, "velta-plant-web: a route failed with an unknown exception\n");
    sendError(res, 500, QStringLiteral("the server failed"));
  }
}

}  // namespace velta::plantweb
