#pragma once
// The plant web server's settings file: INI-like text with one [plant-web] section,
// "key = value" lines, ";" or "#" comments, keys not case-sensitive and given once.
// docs/plant-web-config.md documents every key with an example.
// Errors: velta::Error naming the file and the line. Any thread; no shared state.
#include <QString>
#include <QStringList>

namespace velta::plantweb {

struct WebConfig {
  QString fileName;                          // for messages
  QString listenAddress = QStringLiteral("127.0.0.1");
  int port = 8080;                           // 0: any free port (tests)
  QString tlsCertificate, tlsKey;            // PEM files; both or neither
  QString database;                          // libpq connection string, never with a password
  int statementTimeoutMs = 5000;             // every statement of the server
  int databaseLinks = 8;                     // connections held open at most
  int sessionIdleS = 30 * 60;                // a session unused this long ends
  int sessionLifetimeS = 12 * 3600;          // a session ends this long after its login
  int silentAfterS = 120;                    // a station without a sign of life this long is silent
  int quietAfterS = 600;                     // a live station without a piece this long is quiet
  QString timeZone = QStringLiteral("Europe/Istanbul");  // the plant's, IANA name
  QString publicOrigin;                      // "https://quality.plant" behind a reverse proxy
  QStringList trustedProxies;                // peer addresses whose X-Forwarded-For is believed
  QString staticFolder;                      // the front end's files; empty: none served
  int threads = 16;                          // request threads (one per open connection)
  int keepAliveMax = 100;                    // requests on one connection before it is closed
  int keepAliveTimeoutS = 5;                 // an idle kept-alive connection is closed after this
  int readTimeoutS = 5;                      // a request must arrive within this
  int loginFailuresPerAccount = 5;           // within loginWindowS, then 429
  int loginFailuresPerAddress = 20;
  int loginWindowS = 15 * 60;
  // A piece's report as PDF: the station's layout file (a copy of its rapor.rav; empty:
  // no PDFs), the program that renders it (empty: velta-piece-report beside this
  // server's executable), and the limits of each run and of runs at once.
  QString reportLayout;
  QString reportProgram;
  int reportTimeoutS = 20;
  int reportMemoryMb = 512;
  int reportChildren = 2;
  int aggregateIntervalS = 10;               // pause of the aggregate keeper when idle; 0: no keeper
  int chartCacheMb = 64;                     // finished charts kept in memory; 0: none

  bool tls() const { return !tlsCertificate.isEmpty(); }
  // Cookies get Secure under TLS and behind an https public origin.
  bool secureCookies() const { return tls() || publicOrigin.startsWith(QLatin1String("https://")); }
};

WebConfig parseWebConfig(const QString& text, const QString& fileName);
WebConfig readWebConfig(const QString& path);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackAddress(const QString& address);

// Refuses (Error with the reason and the way out) a setting the server must not start
// with: a non-loopback listen address without TLS, a password in the connection string.
void checkStartable(const WebConfig& config);

}  // namespace velta::plantweb
