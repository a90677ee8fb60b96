#include "plantweb/web_config.h"

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <functional>
#include <map>
#include <set>

#include "platform/error.h"
#include "platform/settings_line.h"

namespace velta::plantweb {

namespace {

struct LineError {
  QString text;
};

int number(const QString& key, const QString& value, int lo, int hi) {
  bool ok = false;
  const int n = value.toInt(&ok);
  if (!ok || n < lo || n > hi)
    throw LineError{QStringLiteral("\"%1\" needs a whole number from %2 to %3, not \"%4\"").arg(key).arg(lo).arg(hi).arg(value)};
  return n;
}

bool isAddress(const QString& text) {
  const QByteArray a = text.toLatin1();
  unsigned char buf[16];
  return inet_pton(AF_INET, a.constData(), buf) == 1 || inet_pton(AF_INET6, a.constData(), buf) == 1;
}

// scheme://host[:port] and nothing after it: what a browser sends as Origin.
bool isOrigin(const QString& text) {
  static const QRegularExpression origin(QStringLiteral("^https?://[A-Za-z0-9.-]+(:[0-9]{1,5})?$|^https?://\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$"));
  return origin.match(text).hasMatch();
}

using Setter = std::function<void(WebConfig&, const QString& key, const QString& value)>;

const std::map<QString, Setter>& setters() {
  static const std::map<QString, Setter> s = {
      {QStringLiteral("listen"), [](WebConfig& c, const QString&, const QString& v) {
         if (!isAddress(v) && v != u"localhost") throw LineError{QStringLiteral("\"%1\" is no IP address").arg(v)};
         c.listenAddress = v;
       }},
      {QStringLiteral("port"), [](WebConfig& c, const QString& k, const QString& v) { c.port = number(k, v, 0, 65535); }},
      {QStringLiteral("tls-certificate"), [](WebConfig& c, const QString&, const QString& v) { c.tlsCertificate = v; }},
      {QStringLiteral("tls-key"), [](WebConfig& c, const QString&, const QString& v) { c.tlsKey = v; }},
      {QStringLiteral("database"), [](WebConfig& c, const QString&, const QString& v) { c.database = v; }},
      {QStringLiteral("statement-timeout-ms"),
       [](WebConfig& c, const QString& k, const QString& v) { c.statementTimeoutMs = number(k, v, 100, 600000); }},
      {QStringLiteral("database-links"), [](WebConfig& c, const QString& k, const QString& v) { c.databaseLinks = number(k, v, 1, 200); }},
      {QStringLiteral("session-idle-minutes"),
       [](WebConfig& c, const QString& k, const QString& v) { c.sessionIdleS = number(k, v, 1, 7 * 24 * 60) * 60; }},
      {QStringLiteral("session-lifetime-hours"),
       [](WebConfig& c, const QString& k, const QString& v) { c.sessionLifetimeS = number(k, v, 1, 24 * 31) * 3600; }},
      {QStringLiteral("silent-after-seconds"),
       [](WebConfig& c, const QString& k, const QString& v) { c.silentAfterS = number(k, v, 10, 7 * 24 * 3600); }},
      {QStringLiteral("quiet-after-seconds"),
       [](WebConfig& c, const QString& k, const QString& v) { c.quietAfterS = number(k, v, 120, 7 * 24 * 3600); }},
      {QStringLiteral("time-zone"), [](WebConfig& c, const QString&, const QString& v) {
         if (!QTimeZone(v.toLatin1()).isValid()) throw LineError{QStringLiteral("\"%1\" is no time zone (e.g. Europe/Istanbul)").arg(v)};
         c.timeZone = v;
       }},
      {QStringLiteral("public-origin"), [](WebConfig& c, const QString&, const QString& v) {
         if (!isOrigin(v)) throw LineError{QStringLiteral("\"%1\" is no origin (scheme://host[:port], no path)").arg(v)};
         c.publicOrigin = v;
       }},
      {QStringLiteral("trusted-proxies"), [](WebConfig& c, const QString&, const QString& v) {
         for (const QString& part : v.split(u',', Qt::SkipEmptyParts)) {
           const QString a = part.trimmed();
           if (!isAddress(a)) throw LineError{QStringLiteral("\"%1\" is no IP address").arg(a)};
           c.trustedProxies << a;
         }
       }},
      {QStringLiteral("static-folder"), [](WebConfig& c, const QString&, const QString& v) { c.staticFolder = v; }},
      {QStringLiteral("threads"), [](WebConfig& c, const QString& k, const QString& v) { c.threads = number(k, v, 2, 256); }},
      {QStringLiteral("keep-alive-max"), [](WebConfig& c, const QString& k, const QString& v) { c.keepAliveMax = number(k, v, 1, 10000); }},
      {QStringLiteral("keep-alive-timeout-seconds"),
       [](WebConfig& c, const QString& k, const QString& v) { c.keepAliveTimeoutS = number(k, v, 1, 300); }},
      {QStringLiteral("read-timeout-seconds"), [](WebConfig& c, const QString& k, const QString& v) { c.readTimeoutS = number(k, v, 1, 300); }},
      {QStringLiteral("login-failures-per-account"),
       [](WebConfig& c, const QString& k, const QString& v) { c.loginFailuresPerAccount = number(k, v, 1, 1000); }},
      {QStringLiteral("login-failures-per-address"),
       [](WebConfig& c, const QString& k, const QString& v) { c.loginFailuresPerAddress = number(k, v, 1, 100000); }},
      {QStringLiteral("aggregate-interval-seconds"),
       [](WebConfig& c, const QString& k, const QString& v) { c.aggregateIntervalS = number(k, v, 0, 3600); }},
      {QStringLiteral("chart-cache-mb"), [](WebConfig& c, const QString& k, const QString& v) { c.chartCacheMb = number(k, v, 0, 4096); }},
      {QStringLiteral("login-window-minutes"),
       [](WebConfig& c, const QString& k, const QString& v) { c.loginWindowS = number(k, v, 1, 24 * 60) * 60; }},
      {QStringLiteral("report-layout"), [](WebConfig& c, const QString&, const QString& v) { c.reportLayout = v; }},
      {QStringLiteral("report-program"), [](WebConfig& c, const QString&, const QString& v) { c.reportProgram = v; }},
      {QStringLiteral("report-timeout-seconds"),
       [](WebConfig& c, const QString& k, const QString& v) { c.reportTimeoutS = number(k, v, 1, 300); }},
      {QStringLiteral("report-memory-mb"),
       [](WebConfig& c, const QString& k, const QString& v) { c.reportMemoryMb = number(k, v, 128, 16384); }},
      {QStringLiteral("report-children"),
       [](WebConfig& c, const QString& k, const QString& v) { c.reportChildren = number(k, v, 1, 32); }},
  };
  return s;
}

}  // namespace

WebConfig parseWebConfig(const QString& text, const QString& fileName) {
  WebConfig c;
  c.fileName = fileName;
  bool inSection = false;
  std::set<QString> seen;
  const QStringList lines = text.split(u'\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString line = StripSettingsComment(lines[n]).trimmed();
    if (line.isEmpty()) continue;
    try {
      if (line.startsWith(u'[')) {
        if (!line.endsWith(u']')) throw LineError{QStringLiteral("section header without \"]\"")};
        const QString name = line.mid(1, line.size() - 2).trimmed().toLower();
        if (name != u"plant-web") throw LineError{QStringLiteral("unknown section [%1]").arg(name)};
        if (inSection) throw LineError{QStringLiteral("[plant-web] given twice")};
        inSection = true;
        continue;
      }
      const qsizetype eq = line.indexOf(u'=');
      if (eq < 0) throw LineError{QStringLiteral("expected key = value")};
      const QString key = line.left(eq).trimmed().toLower();
      const QString value = line.mid(eq + 1).trimmed();
      if (key.isEmpty()) throw LineError{QStringLiteral("key missing before \"=\"")};
      if (value.isEmpty()) throw LineError{QStringLiteral("no value for \"%1\"").arg(key)};
      if (!inSection) throw LineError{QStringLiteral("\"%1\" outside a section").arg(key)};
      const auto setter = setters().find(key);
      if (setter == setters().end()) throw LineError{QStringLiteral("unknown key \"%1\"").arg(key)};
      if (!seen.insert(key).second) throw LineError{QStringLiteral("\"%1\" given twice").arg(key)};
      setter->second(c, key, value);
    } catch (const LineError& e) {
      throw Error(QStringLiteral("plant web settings \"%1\", line %2: %3").arg(fileName).arg(n + 1).arg(e.text));
    }
  }
  const QString where = QStringLiteral("plant web settings \"%1\": ").arg(fileName);
  if (c.database.isEmpty()) throw Error(where + QStringLiteral("no database in [plant-web]"));
  if (c.tlsCertificate.isEmpty() != c.tlsKey.isEmpty())
    throw Error(where + QStringLiteral("tls-certificate and tls-key go together"));
  return c;
}

WebConfig readWebConfig(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("plant web settings \"%1\" cannot be opened: %2").arg(path, f.errorString()));
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw Error(QStringLiteral("plant web settings \"%1\" cannot be read: %2").arg(path, f.errorString()));
  return parseWebConfig(QString::fromUtf8(bytes), path);
}

bool isLoopbackAddress(const QString& address) {
  if (address == u"localhost" || address == u"::1") return true;
  const QByteArray a = address.toLatin1();
  in_addr v4{};
  if (inet_pton(AF_INET, a.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

void checkStartable(const WebConfig& c) {
  if (!c.tls() && !isLoopbackAddress(c.listenAddress))
    throw Error(QStringLiteral("refusing to listen on %1 without TLS: passwords and session cookies would cross the "
                               "network in clear. Set tls-certificate and tls-key, or listen on 127.0.0.1 behind a "
                               "reverse proxy that holds the certificate (public-origin, trusted-proxies)")
                    .arg(c.listenAddress));
  char* error = nullptr;
  const QByteArray dsn = c.database.toUtf8();
  PQconninfoOption* options = PQconninfoParse(dsn.constData(), &error);
  if (!options) {
    const QString why = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
    PQfreemem(error);
    throw Error(QStringLiteral("plant web settings \"%1\": the database connection cannot be read: %2").arg(c.fileName, why));
  }
  bool password = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val) password = true;
  PQconninfoFree(options);
  if (password)
    throw Error(QStringLiteral("plant web settings \"%1\": the database connection holds a password; put it in a "
                               "passfile (passfile=..., ~/.pgpass) or PGPASSWORD instead").arg(c.fileName));
}

}  // namespace velta::plantweb
