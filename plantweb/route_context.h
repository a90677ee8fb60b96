#pragma once
// What every route of the JSON API shares: the settings, the database links, the
// signed-in account, and one way to answer (JSON bodies, JSON errors). A capability's
// routes live in a file of their own and are added by its add...Routes(server, context)
// function; the context outlives the server. Thread-safe: routes run on the server's
// request threads at once.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <string>

#include "plantweb/accounts.h"
#include "plantweb/answer_cache.h"
#include "plantweb/link_pool.h"
#include "plantweb/web_config.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velta::plantweb {

class PasswordHasher;
class LoginThrottle;

inline constexpr char kJsonType[] = "application/json";

QByteArray header(const httplib::Request& req, const char* name);
QByteArray param(const httplib::Request& req, const char* name);  // a query parameter, empty when absent
void sendJson(httplib::Response& res, int status, const QJsonObject& body);
void sendJsonText(httplib::Response& res, int status, const QByteArray& json);  // already JSON text
void sendError(httplib::Response& res, int status, const QString& reason);

class RouteContext {
 public:
  RouteContext(const WebConfig& c, LinkPool& l, PasswordHasher& h, LoginThrottle& t, AnswerCache& cache)
      : config(c), links(l), hasher(h), throttle(t), charts(cache) {}

  const WebConfig& config;
  LinkPool& links;
  PasswordHasher& hasher;
  LoginThrottle& throttle;
  AnswerCache& charts;  // finished chart answers

  // The client's address (the proxy's word only from a trusted proxy).
  QString client(const httplib::Request& req) const;
  // The signed-in account, or RequestError 401; 403 when its role is below `needed`.
  Account signedIn(const httplib::Request& req, plantdb::PgLink& link, Role needed) const;
  Actor actor(const Account& a, const httplib::Request& req) const { return {a.name, client(req)}; }
  // The cookie that carries a token (maxAgeS 0: the one that ends it in the browser).
  std::string sessionCookie(const QByteArray& token, int maxAgeS) const;

  // Runs a route's body; every failure becomes a JSON error answer (RequestError with
  // its status, the database unreachable or too slow 503, anything else 500).
  template <class F>
  void guarded(httplib::Response& res, F&& body) const {
    try {
      body();
    } catch (...) {
      answerFailure(res);
    }
  }

 private:
  static void answerFailure(httplib::Response& res);  // from inside a catch block
};

}  // namespace velta::plantweb
