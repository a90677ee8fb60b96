// velta-plant-web: the plant's quality view server, and its admin commands.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "plantdb/pg_link.h"
#include "plantweb/accounts.h"
#include "plantweb/aggregate_keeper.h"
#include "plantweb/aggregate_thread.h"
#include "plantweb/password_hasher.h"
#include "plantweb/request_error.h"
#include "plantweb/request_parsing.h"
#include "plantweb/web_config.h"
#include "plantweb/web_schema.h"
#include "plantweb/web_server.h"

using namespace velta;
using namespace velta::plantweb;

namespace {

const char kUsage[] =
    "usage:\n"
    "  velta-plant-web serve --config FILE\n"
    "  velta-plant-web migrate (--config FILE | --connection STRING) [--web-role ROLE]\n"
    "  velta-plant-web aggregate --once (--config FILE | --connection STRING)\n"
    "     brings the hour aggregates and marks up to date (the first fill after an upgrade included;\n"
    "     stopped, it goes on where it stopped) and ends\n"
    "  velta-plant-web add-user NAME --role viewer|engineer|admin (--config FILE | --connection STRING)\n"
    "     the password is read from the terminal (not shown) or, when piped, from standard input's first line\n";

QString option(const QStringList& args, const QString& name) {
  const qsizetype i = args.indexOf(name);
  if (i < 0) return {};
  if (i + 1 >= args.size()) throw Error(QStringLiteral("%1 needs a value").arg(name));
  return args[i + 1];
}

QString connectionFrom(const QStringList& args) {
  const QString connection = option(args, QStringLiteral("--connection"));
  if (!connection.isEmpty()) return connection;
  const QString config = option(args, QStringLiteral("--config"));
  if (config.isEmpty()) throw Error(QStringLiteral("give --config FILE or --connection STRING"));
  return readWebConfig(config).database;
}

std::string readLineHidden(const char* prompt) {
  std::string line;
  if (isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "%s", prompt);
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::getline(std::cin, line);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fprintf(stderr, "\n");
  } else {
    std::getline(std::cin, line);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int addUser(const QStringList& args) {
  if (args.size() < 3 || args[2].startsWith(QLatin1String("--"))) throw Error(QString::fromLatin1(kUsage));
  const QString name = accountName(args[2]);
  const std::optional<Role> role = parseRole(option(args, QStringLiteral("--role")));
  if (!role) throw Error(QStringLiteral("--role is viewer, engineer or admin"));
  if (args.contains(QStringLiteral("--password")))
    throw Error(QStringLiteral("a password is never given as an argument (other users can read it); type it when asked"));
  const std::string first = readLineHidden("Password: ");
  if (isatty(STDIN_FILENO) && readLineHidden("Again: ") != first) throw Error(QStringLiteral("the two passwords differ"));
  const QByteArray password = newPassword(QString::fromStdString(first));
  PasswordHasher hasher;
  const QByteArray hash = hasher.hash(password);
  plantdb::PgLink link({connectionFrom(args), 5, 15000, {}, QStringLiteral("velta-plant-web add-user"), {}});
  link.connect();
  if (webSchemaVersion(link) != latestWebSchemaVersion())
    throw Error(QStringLiteral("the web schema is not up to date: run velta-plant-web migrate first"));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  addAccount(link, name, *role, hash, {QStringLiteral("command line"), QString::fromLocal8Bit(host)});
  std::printf("account %s (%s) added\n", name.toUtf8().constData(), roleName(*role).toUtf8().constData());
  return 0;
}

int migrate(const QStringList& args) {
  plantdb::PgLink link({connectionFrom(args), 5, 600000, {}, QStringLiteral("velta-plant-web migrate"), {}});
  link.connect();
  const int before = migrateWebSchema(link, option(args, QStringLiteral("--web-role")));
  std::printf("web schema at version %d (was %d)\n", latestWebSchemaVersion(), before);
  return 0;
}

int aggregate(const QStringList& args) {
  if (!args.contains(QStringLiteral("--once"))) throw Error(QString::fromLatin1(kUsage));
  plantdb::PgLink link({connectionFrom(args), 5, 600000, {}, QStringLiteral("velta-plant-web aggregate"), {}});
  link.connect();
  if (webSchemaVersion(link) != latestWebSchemaVersion())
    throw Error(QStringLiteral("the web schema is not up to date: run velta-plant-web migrate first"));
  const KeeperRound done = AggregateKeeper(link).untilDone();
  std::printf("%lld hours recomputed, %lld days marked\n", static_cast<long long>(done.hours),
              static_cast<long long>(done.days));
  return 0;
}

WebServer* running = nullptr;

int serve(const QStringList& args) {
  const QString configPath = option(args, QStringLiteral("--config"));
  if (configPath.isEmpty()) throw Error(QString::fromLatin1(kUsage));
  const WebConfig config = readWebConfig(configPath);
  checkStartable(config);
  {
    plantdb::PgLink link({config.database, 5, config.statementTimeoutMs, {}, QStringLiteral("velta-plant-web"), {}});
    link.connect();
    const int version = webSchemaVersion(link);
    if (version != latestWebSchemaVersion())
      throw Error(QStringLiteral("the web schema is at version %1, this program needs %2: run velta-plant-web migrate")
                      .arg(version).arg(latestWebSchemaVersion()));
    // Days and hours are the plant's: the database must know its zone by the same name.
    try {
      link.exec("SELECT now() AT TIME ZONE $1", {config.timeZone.toUtf8()});
    } catch (const plantdb::PgError& e) {
      if (e.connectionLost()) throw;
      throw Error(QStringLiteral("plant web settings \"%1\": the database does not know the time zone \"%2\"")
                      .arg(config.fileName, config.timeZone));
    }
  }
  WebServer server(config);
  const int port = server.bind();
  std::fprintf(stderr, "velta-plant-web: listening on %s://%s:%d\n", config.tls() ? "https" : "http",
               config.listenAddress.toUtf8().constData(), port);
  // SIGINT/SIGTERM are taken by a thread of their own, which stops the server cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Made after the mask: its thread must not take the stop signals either.
  std::unique_ptr<AggregateThread> keeper;
  if (config.aggregateIntervalS > 0)
    keeper = std::make_unique<AggregateThread>(config.database, config.aggregateIntervalS, 600000);
  running = &server;
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  });
  server.run();
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  signal(SIGPIPE, SIG_IGN);
  try {
    const QString command = args.size() > 1 ? args[1] : QString();
    if (command == u"serve") return serve(args);
    if (command == u"migrate") return migrate(args);
    if (command == u"add-user") return addUser(args);
    if (command == u"aggregate") return aggregate(args);
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velta-plant-web: %s\n", e.what());
    return 1;
  }
}
