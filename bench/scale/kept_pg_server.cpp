#include "bench/scale/kept_pg_server.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <stdexcept>

namespace velta::bench {

const QString kPgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

KeptPgServer::KeptPgServer(QString folder, int port) : folder_(std::move(folder)), port_(port) {}

KeptPgServer::~KeptPgServer() {
  if (startedHere_ && running()) {
    try {
      stop();
    } catch (const std::exception&) {
    }
  }
}

bool KeptPgServer::initialised() const { return QFile::exists(data() + QStringLiteral("/PG_VERSION")); }

void KeptPgServer::initialise() {
  if (running()) stop();
  QDir(data()).removeRecursively();
  QDir().mkpath(folder_);
  if (geteuid() == 0) run(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), folder_}, false);
  run(kPgBin + "initdb", {"-D", data(), "-U", "postgres", "-A", "trust", "--no-sync", "-E", "UTF8"}, true);
}

void KeptPgServer::start(const QStringList& settings, bool lowPriority) {
  QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(port_).arg(folder_);
  for (const QString& s : settings) options += QStringLiteral(" -c ") + s;
  QStringList args{"-D", data(), "-l", folder_ + "/log", "-w", "-t", "600", "-o", options, "start"};
  if (lowPriority) {
    // pg_ctl's children inherit both: every backend of the build yields to other work.
    args.prepend(kPgBin + "pg_ctl");
    args = QStringList{"-c2", "-n7", "nice", "-n", "10"} + args;
    run(QStringLiteral("ionice"), args, true);
  } else {
    run(kPgBin + "pg_ctl", args, true);
  }
  startedHere_ = true;
}

void KeptPgServer::stop() {
  run(kPgBin + "pg_ctl", {"-D", data(), "-m", "fast", "-w", "-t", "600", "stop"}, true);
  startedHere_ = false;
}

bool KeptPgServer::running() const {
  // pg_ctl refuses to run as root, status included.
  return initialised() && run(kPgBin + "pg_ctl", {"-D", data(), "status"}, true, 30000, false);
}

namespace {

// utime + stime of /proc/<pid>/stat in seconds, and the parent's id; false when gone.
bool processCpu(const QString& pid, double& seconds, QByteArray& parent) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray stat = f.readAll();
  // Fields after the command's closing parenthesis: state ppid ... utime(14) stime(15).
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return false;
  parent = fields[1];
  seconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
  return true;
}

}  // namespace

double KeptPgServer::cpuSeconds() const {
  QFile pidFile(data() + QStringLiteral("/postmaster.pid"));
  if (!pidFile.open(QIODevice::ReadOnly)) return 0;
  const QByteArray postmaster = pidFile.readLine().trimmed();
  double total = 0;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (!entry[0].isDigit()) continue;
    double s = 0;
    QByteArray parent;
    if (processCpu(entry, s, parent) && (entry.toLatin1() == postmaster || parent == postmaster)) total += s;
  }
  return total;
}

qint64 KeptPgServer::diskBytes() const {
  QProcess p;
  p.start(QStringLiteral("du"), {"-sb", data()});
  p.waitForFinished(120000);
  return p.readAllStandardOutput().split('\t').value(0).toLongLong();
}

QString KeptPgServer::connection(const QString& user) const {
  return QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=%2").arg(port_).arg(user);
}

std::unique_ptr<plantdb::PgLink> KeptPgServer::admin(int statementTimeoutMs) const {
  // 0 is "no limit" to the server; the link's own margin needs a number, so a day.
  auto link = std::make_unique<plantdb::PgLink>(plantdb::PgLink::Options{connection(), 10, statementTimeoutMs > 0 ? statementTimeoutMs : 24 * 3600 * 1000, {},
                        QStringLiteral("velta-scale-bench"), {}});
  link->connect();
  return link;
}

bool KeptPgServer::run(const QString& program, QStringList args, bool asServerUser, int timeoutMs, bool mustSucceed) const {
  QProcess p;
  p.setWorkingDirectory(QDir::tempPath());
  if (asServerUser && geteuid() == 0) {
    args = QStringList{"-u", "nobody", "--", program} + args;
    p.start(QStringLiteral("runuser"), args);
  } else {
    p.start(program, args);
  }
  p.waitForFinished(timeoutMs);
  const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (ok || !mustSucceed) return ok;
  throw std::runtime_error(
      (program + ": " + QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput())).toStdString());
}

}  // namespace velta::bench
