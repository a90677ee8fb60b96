// Who may do what through the web server: sessions, roles, the Origin of changes, the
// limits on failed logins, and the accounts themselves, against the real server and
// database.
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "tests/plantweb/web_fixture.h"

namespace velta::test {
namespace {

struct Route {
  const char* method;
  const char* path;
  QJsonObject body;
};

// Every route there is, with a body it would accept from the right account.
const std::vector<Route>& everyRoute() {
  static const std::vector<Route> r = {
      {"GET", "/api/me", {}},
      {"GET", "/api/accounts", {}},
      {"GET", "/api/pieces", {}},
      {"GET", "/api/no-such-route", {}},
      {"POST", "/api/logout", {}},
      {"POST", "/api/accounts", {{"name", "yeni"}, {"role", "viewer"}, {"password", "a-long-password"}}},
      {"POST", "/api/accounts/role", {{"name", "can"}, {"role", "admin"}}},
      {"POST", "/api/accounts/password", {{"name", "can"}, {"password", "another-password"}}},
      {"POST", "/api/accounts/remove", {{"name", "can"}}},
  };
  return r;
}

class AccessTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    startServer();
  }
  Answer call(const Route& r, const std::string& token) const {
    if (std::string(r.method) == "GET") return get(r.path, {{"serial", "T0903"}}, token);
    return post(r.path, r.body, token);
  }
  qint64 accountCount() const { return pg.query("SELECT count(*) FROM plantweb.accounts").integer(0, 0); }
  QString roleOf(const char* name) const {
    return QString::fromUtf8(pg.query("SELECT role FROM plantweb.accounts WHERE name = $1", {name}).value(0, 0));
  }
};

TEST_F(AccessTest, EveryRouteWithoutASessionAnswers401) {
  // No cookie, a cookie of the right form that names no session, and a malformed one.
  const std::string forged(43, 'A');
  for (const std::string& token : {std::string(), forged, std::string("x';--")}) {
    for (const Route& r : everyRoute()) {
      const Answer a = call(r, token);
      EXPECT_EQ(a.status, 401) << r.method << ' ' << r.path << " token \"" << token << "\": " << a.body;
      EXPECT_FALSE(a.json().value("error").toString().isEmpty()) << r.path;
    }
  }
  EXPECT_EQ(accountCount(), 3);
  EXPECT_EQ(roleOf("can"), "viewer");
}

// The routes the API's documentation names: "GET /api/..." and "POST /api/..." in its
// headings. A route added and documented is held to the rule below without anyone
// remembering to list it here.
std::vector<std::pair<std::string, std::string>> documentedRoutes() {
  QFile doc(QStringLiteral(VELTA_SOURCE_DIR "/docs/plant-web-api.md"));
  EXPECT_TRUE(doc.open(QIODevice::ReadOnly)) << doc.fileName().toStdString();
  std::vector<std::pair<std::string, std::string>> routes;
  static const QRegularExpression route(QStringLiteral("\\b(GET|POST) (/api/[A-Za-z0-9_./-]*)"));
  for (const QByteArray& line : doc.readAll().split('\n')) {
    if (!line.startsWith('#')) continue;
    for (auto m = route.globalMatch(QString::fromUtf8(line)); m.hasNext();) {
      const auto hit = m.next();
      routes.emplace_back(hit.captured(1).toStdString(), hit.captured(2).toStdString());
    }
  }
  return routes;
}

TEST_F(AccessTest, EveryDocumentedRouteWithoutASessionAnswers401) {
  const auto routes = documentedRoutes();
  ASSERT_GT(routes.size(), 20u);  // the document was found and read
  const std::string forged(43, 'A');
  for (const auto& [method, path] : routes) {
    if (path == "/api/login") continue;  // the one way in
    for (const std::string& token : {std::string(), forged}) {
      const Answer a = method == "GET" ? get(path, {{"station", "PRESS-1"}, {"serial", "T0903"}}, token)
                                       : post(path, QJsonObject{{"name", "x"}}, token);
      EXPECT_EQ(a.status, 401) << method << ' ' << path << " token \"" << token << "\": " << a.body;
    }
  }
  EXPECT_EQ(accountCount(), 3);
}

TEST_F(AccessTest, OnlyAnAdminChangesAccounts) {
  for (const auto& [name, password] : {std::pair{"can", kViewerPassword}, std::pair{"mehmet", kEngineerPassword}}) {
    const std::string token = login(name, password);
    ASSERT_FALSE(token.empty());
    for (const Route& r : everyRoute()) {
      if (QByteArray(r.path).startsWith("/api/accounts")) {
        const Answer a = call(r, token);
        EXPECT_EQ(a.status, 403) << name << ' ' << r.method << ' ' << r.path << ": " << a.body;
      }
    }
    EXPECT_EQ(get("/api/me", {}, token).status, 200) << name;
  }
  EXPECT_EQ(accountCount(), 3);
  EXPECT_EQ(roleOf("can"), "viewer");
  // The same changes from the admin go through.
  const std::string admin = login("ayse", kAdminPassword);
  EXPECT_EQ(post("/api/accounts/role", {{"name", "can"}, {"role", "engineer"}}, admin).status, 200);
  EXPECT_EQ(roleOf("can"), "engineer");
}

TEST_F(AccessTest, ChangesFromAnotherSiteAreRefused) {
  const QJsonObject good{{"name", "ayse"}, {"password", kAdminPassword}};
  // A form on another site, one without an Origin, and look-alikes of ours.
  for (const std::string& o : {std::string("http://evil.example"), std::string(), std::string("null"),
                               origin() + ".evil.example", "https://127.0.0.1:" + std::to_string(port),
                               "http://127.0.0.1:" + std::to_string(port + 1)}) {
    const Answer a = post("/api/login", good, {}, o);
    EXPECT_EQ(a.status, 403) << "Origin \"" << o << "\": " << a.body;
    EXPECT_TRUE(tokenOf(a).empty());
  }
  const std::string admin = login("ayse", kAdminPassword);
  const Answer removal = post("/api/accounts/remove", {{"name", "can"}}, admin, std::string("http://evil.example"));
  EXPECT_EQ(removal.status, 403);
  EXPECT_EQ(accountCount(), 3);
  // Reading needs no Origin.
  EXPECT_EQ(get("/api/me", {}, admin).status, 200);
}

TEST_F(AccessTest, BehindAReverseProxyThePublicOriginCountsAndTheCookieIsSecure) {
  startServer([](plantweb::WebConfig& c) {
    c.publicOrigin = QStringLiteral("https://quality.plant.example");
    c.trustedProxies = {QStringLiteral("127.0.0.1")};
  });
  const QJsonObject good{{"name", "ayse"}, {"password", kAdminPassword}};
  const httplib::Headers forwarded{{"X-Forwarded-For", "203.0.113.7"}};
  // The address the proxy was reached under is not the public one.
  EXPECT_EQ(post("/api/login", good, {}, origin(), forwarded).status, 403);
  EXPECT_EQ(post("/api/login", good, {}, std::string("https://evil.example"), forwarded).status, 403);
  const Answer a = post("/api/login", good, {}, std::string("https://quality.plant.example"), forwarded);
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string cookie = a.header("Set-Cookie");
  EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
  // The audit names the client the proxy saw, not the proxy.
  const auto audit = pg.query("SELECT client FROM plantweb.audit WHERE action = 'login' ORDER BY id DESC LIMIT 1");
  ASSERT_EQ(audit.rows(), 1);
  EXPECT_EQ(audit.value(0, 0), "203.0.113.7");
}

TEST_F(AccessTest, WithoutTlsOrAnHttpsOriginTheCookieIsNotSecureButStillStrict) {
  const Answer a = post("/api/login", {{"name", "can"}, {"password", kViewerPassword}});
  ASSERT_EQ(a.status, 200);
  const std::string cookie = a.header("Set-Cookie");
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
  // Only the token's hash is kept.
  const auto stored = pg.query("SELECT encode(token_hash, 'hex') FROM plantweb.sessions");
  ASSERT_EQ(stored.rows(), 1);
  EXPECT_EQ(QString::fromLatin1(stored.value(0, 0)).indexOf(QString::fromStdString(tokenOf(a))), -1);
  EXPECT_EQ(stored.value(0, 0).size(), 64);
}

TEST_F(AccessTest, RepeatedFailedLoginsAnswer429WithoutComputingAHash) {
  const qint64 before = server->hasher().hashesComputed();
  for (int i = 0; i < config.loginFailuresPerAccount; ++i)
    EXPECT_EQ(post("/api/login", {{"name", "ayse"}, {"password", "wrong-" + QString::number(i)}}).status, 401);
  EXPECT_EQ(server->hasher().hashesComputed() - before, config.loginFailuresPerAccount);
  // Now even the right password waits; no hash is computed for it.
  const Answer refused = post("/api/login", {{"name", "ayse"}, {"password", kAdminPassword}});
  EXPECT_EQ(refused.status, 429) << refused.body;
  EXPECT_GT(std::stoi(refused.header("Retry-After")), 0);
  EXPECT_EQ(server->hasher().hashesComputed() - before, config.loginFailuresPerAccount);
  // Another account from the same address is not held.
  EXPECT_EQ(post("/api/login", {{"name", "can"}, {"password", kViewerPassword}}).status, 200);
  // The failures are in the audit, with the name tried.
  EXPECT_EQ(pg.query("SELECT count(*) FROM plantweb.audit WHERE action = 'login failed' AND subject = 'ayse'").integer(0, 0),
            config.loginFailuresPerAccount);
}

TEST_F(AccessTest, TwentyParallelWrongLoginsLeaveTheServerAnsweringOthers) {
  const std::string viewer = login("can", kViewerPassword);
  const qint64 before = server->hasher().hashesComputed();
  std::vector<std::future<Answer>> guesses;
  for (int i = 0; i < 20; ++i)
    guesses.push_back(std::async(std::launch::async, [&, i] {
      return post("/api/login", {{"name", i % 2 ? "ayse" : "nobody-" + QString::number(i)},
                                 {"password", "guess-" + QString::number(i)}});
    }));
  // Once guesses are being hashed, a signed-in user is still answered.
  for (int i = 0; i < 2000 && server->hasher().hashesComputed() - before < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Answer me = get("/api/me", {}, viewer);
  const qint64 hashedWhenAnswered = server->hasher().hashesComputed() - before;
  EXPECT_EQ(me.status, 200) << me.body;
  std::map<int, int> statuses;
  for (auto& g : guesses) {
    const Answer a = g.get();
    ++statuses[a.status];
    if (a.status == 0) ADD_FAILURE() << a.body;
  }
  const qint64 hashed = server->hasher().hashesComputed() - before;
  // Every guess was answered: wrong (401), held by the account's limit (429), or turned
  // away while two hashes ran and the few allowed waited (503).
  for (const auto& [status, n] : statuses) EXPECT_TRUE(status == 401 || status == 429 || status == 503) << status << " x" << n;
  EXPECT_EQ(statuses[401] + statuses[429] + statuses[503], 20);
  EXPECT_EQ(statuses[429], 10 - config.loginFailuresPerAccount);
  EXPECT_EQ(hashed, statuses[401]);
  EXPECT_GE(hashedWhenAnswered, 2);
  // The server answers as before.
  EXPECT_EQ(get("/api/me", {}, viewer).status, 200);
}

TEST_F(AccessTest, ALoginEndsTheTokenTheBrowserHeldBefore) {
  const std::string first = login("can", kViewerPassword);
  ASSERT_EQ(get("/api/me", {}, first).status, 200);
  const std::string second = login("can", kViewerPassword, first);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(get("/api/me", {}, first).status, 401);
  EXPECT_EQ(get("/api/me", {}, second).status, 200);
  // Logging out ends the session on the server, not only in the browser.
  EXPECT_EQ(post("/api/logout", {}, second).status, 200);
  EXPECT_EQ(get("/api/me", {}, second).status, 401);
}

TEST_F(AccessTest, ARoleOrPasswordChangeEndsTheAccountsSessions) {
  const std::string admin = login("ayse", kAdminPassword);
  const std::string viewer = login("can", kViewerPassword);
  ASSERT_EQ(post("/api/accounts/role", {{"name", "can"}, {"role", "engineer"}}, admin).status, 200);
  EXPECT_EQ(get("/api/me", {}, viewer).status, 401);
  const std::string engineer = login("can", kViewerPassword);
  EXPECT_EQ(get("/api/me", {}, engineer).json().value("role").toString(), "engineer");
  ASSERT_EQ(post("/api/accounts/password", {{"name", "can"}, {"password", "a-new-password-4"}}, admin).status, 200);
  EXPECT_EQ(get("/api/me", {}, engineer).status, 401);
  EXPECT_EQ(post("/api/login", {{"name", "can"}, {"password", kViewerPassword}}).status, 401);
  EXPECT_FALSE(login("can", "a-new-password-4").empty());
  // The admin's own session goes on.
  EXPECT_EQ(get("/api/me", {}, admin).status, 200);
  const auto audit = pg.query("SELECT actor, subject, detail FROM plantweb.audit WHERE action = 'role changed'");
  ASSERT_EQ(audit.rows(), 1);
  EXPECT_EQ(audit.value(0, 0), "ayse");
  EXPECT_EQ(audit.value(0, 1), "can");
  EXPECT_EQ(audit.value(0, 2), "viewer -> engineer");
}

TEST_F(AccessTest, SessionsEndAfterTheIdleAndTheAbsoluteTime) {
  struct Case {
    const char* name;
    const char* age;  // moves the session back in time on the database's clock
  };
  for (const Case c : {Case{"idle", "UPDATE plantweb.sessions SET last_seen = now() - interval '31 minutes'"},
                       Case{"absolute", "UPDATE plantweb.sessions SET created_at = now() - interval '12 hours 1 minute'"}}) {
    const std::string token = login("can", kViewerPassword);
    ASSERT_EQ(get("/api/me", {}, token).status, 200);
    pg.query(c.age);
    EXPECT_EQ(get("/api/me", {}, token).status, 401) << c.name;
  }
  // Just inside both limits a session lives, and a request renews its idle time.
  const std::string token = login("can", kViewerPassword);
  pg.query("UPDATE plantweb.sessions SET last_seen = now() - interval '29 minutes', created_at = now() - interval '11 hours'");
  EXPECT_EQ(get("/api/me", {}, token).status, 200);
  EXPECT_EQ(pg.query("SELECT count(*) FROM plantweb.sessions WHERE last_seen > now() - interval '1 minute'").integer(0, 0), 1);
  // Renewed at most once a minute: a request on a session seen 20 s ago writes nothing.
  pg.query("UPDATE plantweb.sessions SET last_seen = now() - interval '20 seconds'");
  const char* seenSql = "SELECT string_agg(last_seen::text, ' ' ORDER BY created_at) FROM plantweb.sessions";
  const QByteArray seen = pg.query(seenSql).value(0, 0);
  EXPECT_EQ(get("/api/me", {}, token).status, 200);
  EXPECT_EQ(pg.query(seenSql).value(0, 0), seen);
}

TEST_F(AccessTest, TheLastAdminStays) {
  const std::string admin = login("ayse", kAdminPassword);
  Answer a = post("/api/accounts/remove", {{"name", "ayse"}}, admin);
  EXPECT_EQ(a.status, 409) << a.body;
  a = post("/api/accounts/role", {{"name", "ayse"}, {"role", "viewer"}}, admin);
  EXPECT_EQ(a.status, 409) << a.body;
  EXPECT_EQ(roleOf("ayse"), "admin");
  // With a second admin the first may go.
  ASSERT_EQ(post("/api/accounts/role", {{"name", "mehmet"}, {"role", "admin"}}, admin).status, 200);
  EXPECT_EQ(post("/api/accounts/remove", {{"name", "ayse"}}, admin).status, 200);
  EXPECT_EQ(get("/api/me", {}, admin).status, 401);
  const std::string second = login("mehmet", kEngineerPassword);
  EXPECT_EQ(post("/api/accounts/remove", {{"name", "mehmet"}}, second).status, 409);
  EXPECT_EQ(pg.query("SELECT count(*) FROM plantweb.accounts WHERE role = 'admin'").integer(0, 0), 1);
}

TEST_F(AccessTest, AnAdminAddsListsAndRemovesAccounts) {
  const std::string admin = login("ayse", kAdminPassword);
  Answer a = post("/api/accounts", {{"name", "zeynep"}, {"role", "engineer"}, {"password", "zeynep-password"}}, admin);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(post("/api/accounts", {{"name", "zeynep"}, {"role", "viewer"}, {"password", "other-password"}}, admin).status, 409);
  // Refused inputs: a short password, an unknown role, a name with a blank.
  for (const QJsonObject& bad : {QJsonObject{{"name", "kisa"}, {"role", "viewer"}, {"password", "short"}},
                                 QJsonObject{{"name", "rol"}, {"role", "root"}, {"password", "long-enough-1"}},
                                 QJsonObject{{"name", "iki kelime"}, {"role", "viewer"}, {"password", "long-enough-1"}},
                                 QJsonObject{{"name", "yok"}}}) {
    a = post("/api/accounts", bad, admin);
    EXPECT_EQ(a.status, 400) << QJsonDocument(bad).toJson().toStdString() << a.body;
  }
  a = get("/api/accounts", {}, admin);
  ASSERT_EQ(a.status, 200);
  QStringList names;
  for (const QJsonValue& v : a.json().value("accounts").toArray())
    names << v.toObject().value("name").toString() + ':' + v.toObject().value("role").toString();
  EXPECT_EQ(names, QStringList({"ayse:admin", "can:viewer", "mehmet:engineer", "zeynep:engineer"}));
  EXPECT_FALSE(login("zeynep", "zeynep-password").empty());
  EXPECT_EQ(post("/api/accounts/remove", {{"name", "zeynep"}}, admin).status, 200);
  EXPECT_EQ(post("/api/accounts/remove", {{"name", "zeynep"}}, admin).status, 404);
  EXPECT_EQ(post("/api/login", {{"name", "zeynep"}, {"password", "zeynep-password"}}).status, 401);
  EXPECT_EQ(pg.query("SELECT count(*) FROM plantweb.audit WHERE action IN ('account added', 'account removed')"
                     " AND actor = 'ayse' AND subject = 'zeynep'")
                .integer(0, 0),
            2);
}

TEST_F(AccessTest, NothingChangesOnGet) {
  const std::string admin = login("ayse", kAdminPassword);
  // The change routes exist for POST only; a GET to them changes nothing.
  for (const char* path : {"/api/logout", "/api/accounts/remove", "/api/accounts/role", "/api/login"}) {
    const Answer a = get(path, {{"name", "can"}, {"role", "admin"}}, admin);
    EXPECT_EQ(a.status, 404) << path << a.body;
  }
  EXPECT_EQ(get("/api/me", {}, admin).status, 200);
  EXPECT_EQ(roleOf("can"), "viewer");
  EXPECT_EQ(accountCount(), 3);
}

}  // namespace
}  // namespace velta::test

namespace velta::test {
namespace {

// A self-signed certificate for 127.0.0.1, made by the openssl tool.
bool makeCertificate(const QString& folder) {
  QProcess p;
  p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                      "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
  return p.waitForFinished(60000) && p.exitCode() == 0;
}

TEST_F(AccessTest, UnderTlsAnyAddressMayBeUsedAndTheCookieIsSecure) {
  QTemporaryDir certs;
  ASSERT_TRUE(makeCertificate(certs.path()));
  startServer([&](plantweb::WebConfig& c) {
    c.tlsCertificate = certs.path() + "/cert.pem";
    c.tlsKey = certs.path() + "/key.pem";
  });
  httplib::SSLClient tls("127.0.0.1", port);
  tls.set_ca_cert_path((certs.path() + "/cert.pem").toStdString().c_str());
  tls.enable_server_certificate_verification(true);
  const std::string body = QJsonDocument(QJsonObject{{"name", "can"}, {"password", kViewerPassword}}).toJson().toStdString();
  // Under TLS the expected Origin is https.
  auto refused = tls.Post("/api/login", {{"Origin", origin()}}, body, "application/json");
  ASSERT_TRUE(refused) << httplib::to_string(refused.error());
  EXPECT_EQ(refused->status, 403);
  auto r = tls.Post("/api/login", {{"Origin", "https://127.0.0.1:" + std::to_string(port)}}, body, "application/json");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  ASSERT_EQ(r->status, 200) << r->body;
  const std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
  EXPECT_NE(r->get_header_value("Strict-Transport-Security").find("max-age="), std::string::npos);
  // Plain HTTP on the TLS port gets no answer.
  EXPECT_EQ(get("/api/me").status, 0);
  // And a certificate lets the server start on every address.
  plantweb::WebConfig everywhere = config;
  everywhere.listenAddress = "0.0.0.0";
  EXPECT_NO_THROW(plantweb::checkStartable(everywhere));
}

}  // namespace
}  // namespace velta::test
