// Sets up what the browser tests run against and runs them: a PostgreSQL server of its
// own with the plant's tables, the web schema migrated and three accounts made by the
// real velta-plant-web's own commands, then the real server on a free loopback port
// serving the assembled pages. The command after "--" (node's test runner) gets the
// server's address and the database's connection in its environment; its exit status is
// this program's. Everything started here is stopped on the way out.
//
//   plant_web_browser_env SERVER_BINARY WWW_FOLDER -- COMMAND ARGS...
//
// With VELTA_REPORT_LAYOUT naming a report layout file, the server makes pieces' PDFs.
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

#include "tests/plantdb/pg_server.h"

namespace {

// The accounts the tests sign in with (their passwords reach the tests through the environment).
struct TestAccount {
  const char* name;
  const char* role;
  const char* password;
  const char* variable;
};
constexpr TestAccount kAccounts[] = {
    {"ayse", "admin", "admin-password-1", "VELTA_ADMIN_PASSWORD"},
    {"mehmet", "engineer", "engineer-password-2", "VELTA_ENGINEER_PASSWORD"},
    {"can", "viewer", "viewer-password-3", "VELTA_VIEWER_PASSWORD"},
};

void runTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw std::runtime_error((program + " " + args.join(' ') + ": " +
                              QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput()))
                                 .toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const qsizetype dashes = args.indexOf(QStringLiteral("--"));
  if (args.size() < 5 || dashes != 3 || dashes + 1 >= args.size()) {
    std::fputs("usage: plant_web_browser_env SERVER_BINARY WWW_FOLDER -- COMMAND ARGS...\n", stderr);
    return 2;
  }
  const QString serverBinary = args[1], www = args[2];
  try {
    velta::test::PgServer pg;
    pg.query("CREATE ROLE velta_web LOGIN");
    const QString admin = pg.connection();
    runTool(serverBinary, {"migrate", "--connection", admin, "--web-role", "velta_web"});
    for (const TestAccount& a : kAccounts)
      runTool(serverBinary, {"add-user", a.name, "--role", a.role, "--connection", admin}, QByteArray(a.password) + '\n');

    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    QFile config(dir.path() + "/plant-web.conf");
    if (!config.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the settings file");
    config.write(QStringLiteral("[plant-web]\nlisten = 127.0.0.1\nport = 0\n"
                                "database = host=127.0.0.1 port=%1 dbname=postgres user=velta_web\n"
                                "static-folder = %2\ntime-zone = Europe/Istanbul\n")
                     .arg(pg.port())
                     .arg(www)
                     .toUtf8());
    // A piece's PDF needs the stations' layout; the server finds its report program beside itself.
    if (const QByteArray layout = qgetenv("VELTA_REPORT_LAYOUT"); !layout.isEmpty())
      config.write("report-layout = " + layout + "\n");
    // A test file may need other settings (a short silent-after): its own lines, appended.
    if (const QByteArray extra = qgetenv("VELTA_WEB_EXTRA_CONFIG_FILE"); !extra.isEmpty()) {
      QFile lines(QString::fromLocal8Bit(extra));
      if (!lines.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + extra.toStdString());
      config.write(lines.readAll() + "\n");
    }
    config.close();

    QProcess server;
    server.setStandardErrorFile(dir.path() + "/server.log");
    server.start(serverBinary, {"serve", "--config", config.fileName()});
    if (!server.waitForStarted()) throw std::runtime_error("the web server does not start");
    // The server tells its port on its first line once it listens.
    const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QString url;
    for (QDeadlineTimer deadline(30000); url.isEmpty() && !deadline.hasExpired();) {
      QFile log(dir.path() + "/server.log");
      if (log.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(log.readAll()));
        if (m.hasMatch()) url = m.captured(1);
      }
      if (server.state() == QProcess::NotRunning) break;
      if (url.isEmpty()) server.waitForFinished(100);
    }
    if (url.isEmpty()) {
      QFile log(dir.path() + "/server.log");
      log.open(QIODevice::ReadOnly);
      throw std::runtime_error("the web server did not start listening: " + log.readAll().toStdString());
    }

    QProcess tests;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTA_WEB_URL"), url);
    env.insert(QStringLiteral("VELTA_PG"), admin);
    env.insert(QStringLiteral("VELTA_SERVER_LOG"), dir.path() + "/server.log");
    for (const TestAccount& a : kAccounts) env.insert(QString::fromLatin1(a.variable), QString::fromLatin1(a.password));
    tests.setProcessEnvironment(env);
    tests.setProcessChannelMode(QProcess::ForwardedChannels);
    tests.start(args[dashes + 1], args.mid(dashes + 2));
    if (!tests.waitForStarted()) throw std::runtime_error("cannot start " + args[dashes + 1].toStdString());
    tests.waitForFinished(-1);
    const int status = tests.exitStatus() == QProcess::NormalExit ? tests.exitCode() : 1;

    ::kill(pid_t(server.processId()), SIGTERM);
    if (!server.waitForFinished(10000)) server.kill();
    server.waitForFinished(5000);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plant_web_browser_env: %s\n", e.what());
    return 1;
  }
}
