// The web server's settings file, and the settings it must refuse to start with.
#include <gtest/gtest.h>

#include "plantweb/web_config.h"
#include "platform/error.h"

namespace velta::plantweb {
namespace {

const QString kFull = QStringLiteral(
    "# the plant's quality view\n"
    "[plant-web]\n"
    "listen = 10.0.0.5\n"
    "port = 8443\n"
    "tls-certificate = /etc/velta/web.crt ; the chain\n"
    "tls-key = /etc/velta/web.key\n"
    "database = host=db.plant dbname=plant user=velta_web passfile=/etc/velta/pgpass\n"
    "statement-timeout-ms = 3000\n"
    "database-links = 12\n"
    "session-idle-minutes = 20\n"
    "session-lifetime-hours = 8\n"
    "silent-after-seconds = 300\n"
    "quiet-after-seconds = 900\n"
    "time-zone = Europe/Istanbul\n"
    "public-origin = https://quality.plant.example\n"
    "trusted-proxies = 10.0.0.1, 10.0.0.2\n"
    "static-folder = /usr/share/velta-plant-web/www\n"
    "threads = 24\n"
    "keep-alive-max = 50\n"
    "keep-alive-timeout-seconds = 3\n"
    "read-timeout-seconds = 4\n"
    "login-failures-per-account = 6\n"
    "login-failures-per-address = 30\n"
    "login-window-minutes = 10\n"
    "report-layout = /etc/velta/rapor.rav\n"
    "report-program = /opt/velta/velta-piece-report\n"
    "report-timeout-seconds = 30\n"
    "report-memory-mb = 768\n"
    "report-children = 3\n");

TEST(WebConfigTest, EveryKeyIsRead) {
  const WebConfig c = parseWebConfig(kFull, "web.conf");
  EXPECT_EQ(c.listenAddress, "10.0.0.5");
  EXPECT_EQ(c.port, 8443);
  EXPECT_EQ(c.tlsCertificate, "/etc/velta/web.crt");
  EXPECT_EQ(c.tlsKey, "/etc/velta/web.key");
  EXPECT_EQ(c.database, "host=db.plant dbname=plant user=velta_web passfile=/etc/velta/pgpass");
  EXPECT_EQ(c.statementTimeoutMs, 3000);
  EXPECT_EQ(c.databaseLinks, 12);
  EXPECT_EQ(c.sessionIdleS, 20 * 60);
  EXPECT_EQ(c.sessionLifetimeS, 8 * 3600);
  EXPECT_EQ(c.silentAfterS, 300);
  EXPECT_EQ(c.quietAfterS, 900);
  EXPECT_EQ(c.timeZone, "Europe/Istanbul");
  EXPECT_EQ(c.publicOrigin, "https://quality.plant.example");
  EXPECT_EQ(c.trustedProxies, QStringList({"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(c.staticFolder, "/usr/share/velta-plant-web/www");
  EXPECT_EQ(c.threads, 24);
  EXPECT_EQ(c.keepAliveMax, 50);
  EXPECT_EQ(c.keepAliveTimeoutS, 3);
  EXPECT_EQ(c.readTimeoutS, 4);
  EXPECT_EQ(c.loginFailuresPerAccount, 6);
  EXPECT_EQ(c.loginFailuresPerAddress, 30);
  EXPECT_EQ(c.loginWindowS, 600);
  EXPECT_EQ(c.reportLayout, "/etc/velta/rapor.rav");
  EXPECT_EQ(c.reportProgram, "/opt/velta/velta-piece-report");
  EXPECT_EQ(c.reportTimeoutS, 30);
  EXPECT_EQ(c.reportMemoryMb, 768);
  EXPECT_EQ(c.reportChildren, 3);
  EXPECT_TRUE(c.secureCookies());
  EXPECT_NO_THROW(checkStartable(c));
}

TEST(WebConfigTest, WrongLinesAreNamed) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"port = 80\n", "line 1: \"port\" outside a section"},
      {"[plant-web]\nport = 80\nport = 81\ndatabase = x\n", "line 3: \"port\" given twice"},
      {"[plant-web]\nport = 70000\ndatabase = x\n", "line 2: \"port\" needs a whole number from 0 to 65535"},
      {"[plant-web]\nlisten = example.com\ndatabase = x\n", "line 2: \"example.com\" is no IP address"},
      {"[plant-web]\ntime-zone = Mars/Olympus\ndatabase = x\n", "line 2: \"Mars/Olympus\" is no time zone"},
      // A piece's time is known to the minute: a shorter quiet time would call a running station quiet.
      {"[plant-web]\nquiet-after-seconds = 90\ndatabase = x\n",
       "line 2: \"quiet-after-seconds\" needs a whole number from 120 to 604800"},
      {"[plant-web]\npublic-origin = https://q.example/app\ndatabase = x\n", "line 2: \"https://q.example/app\" is no origin"},
      {"[plant-web]\ntrusted-proxies = 10.0.0.1, proxy\ndatabase = x\n", "line 2: \"proxy\" is no IP address"},
      {"[plant-web]\nsession-idle = 5\n", "line 2: unknown key \"session-idle\""},
      {"[plant-web]\nreport-memory-mb = 64\ndatabase = x\n", "line 2: \"report-memory-mb\" needs a whole number from 128 to 16384"},
      {"[plant-web]\nreport-children = 0\ndatabase = x\n", "line 2: \"report-children\" needs a whole number from 1 to 32"},
      {"[web]\n", "line 1: unknown section [web]"},
      {"[plant-web]\nport = 8080\n", "no database in [plant-web]"},
      {"[plant-web]\ndatabase = x\ntls-key = k.pem\n", "tls-certificate and tls-key go together"},
  };
  for (const Case& c : cases) {
    try {
      parseWebConfig(QString::fromUtf8(c.text), "web.conf");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const Error& e) {
      EXPECT_NE(e.text().indexOf(QString::fromUtf8(c.message)), -1) << e.what();
      EXPECT_NE(e.text().indexOf("web.conf"), -1) << e.what();
    }
  }
}

TEST(WebConfigTest, WithoutTlsOnlyTheLoopbackIsServed) {
  struct Case {
    const char* listen;
    bool tls;
    bool starts;
  };
  const Case cases[] = {{"127.0.0.1", false, true}, {"127.1.2.3", false, true},  {"::1", false, true},
                        {"localhost", false, true}, {"0.0.0.0", false, false},  {"::", false, false},
                        {"10.0.0.5", false, false}, {"128.0.0.1", false, false}, {"0.0.0.0", true, true}};
  for (const Case& c : cases) {
    WebConfig w;
    w.fileName = "web.conf";
    w.database = "host=db dbname=plant";
    w.listenAddress = c.listen;
    if (c.tls) w.tlsCertificate = w.tlsKey = "x.pem";
    if (c.starts) {
      EXPECT_NO_THROW(checkStartable(w)) << c.listen;
    } else {
      try {
        checkStartable(w);
        ADD_FAILURE() << "starts on " << c.listen;
      } catch (const Error& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("refusing to listen on %1 without TLS").arg(c.listen))) << e.what();
      }
    }
  }
}

TEST(WebConfigTest, APasswordInTheConnectionIsRefused) {
  for (const char* connection : {"host=db password=secret", "postgresql://web:secret@db/plant", "host=db password = 'x y'"}) {
    WebConfig w;
    w.database = connection;
    EXPECT_THROW(checkStartable(w), Error) << connection;
  }
  WebConfig w;
  w.database = "postgresql://web@db/plant?passfile=/etc/velta/pgpass";
  EXPECT_NO_THROW(checkStartable(w));
}

}  // namespace
}  // namespace velta::plantweb
