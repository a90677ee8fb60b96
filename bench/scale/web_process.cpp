#include "bench/scale/web_process.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <stdexcept>

#include "tests/support/free_port.h"

namespace velta::bench {

namespace {

bool accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace

WebProcess::WebProcess(const QString& program, const WebSettings& settings) {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  QDir(dir_.path()).mkpath("www");
  QFile index(dir_.path() + "/www/index.html");
  index.open(QIODevice::WriteOnly);
  index.write("<!doctype html><title>quality</title>");
  index.close();
  port_ = test::freeLoopbackPort();
  QFile config(dir_.path() + "/plant-web.conf");
  if (!config.open(QIODevice::WriteOnly)) throw std::runtime_error("settings file");
  config.write(QStringLiteral("[plant-web]\nlisten = 127.0.0.1\nport = %1\ndatabase = %2\ndatabase-links = %3\n"
                              "threads = %4\nstatic-folder = %5\ntime-zone = Europe/Istanbul\naggregate-interval-seconds = %6\n")
                   .arg(port_)
                   .arg(settings.database)
                   .arg(settings.links)
                   .arg(settings.threads)
                   .arg(dir_.path() + "/www")
                   .arg(settings.aggregateIntervalS)
                   .toUtf8());
  config.close();
  // Its log (a line a request) goes to a file: a pipe nobody reads fills after some
  // thousand requests and then holds every request in its log line.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setStandardOutputFile(dir_.path() + "/log");
  process_.start(program, {"serve", "--config", config.fileName()});
  for (int i = 0; i < 300; ++i) {
    if (process_.state() == QProcess::NotRunning) break;
    if (accepts(port_)) return;
    QThread::msleep(100);
  }
  process_.kill();
  process_.waitForFinished(5000);
  QFile log(dir_.path() + "/log");
  log.open(QIODevice::ReadOnly);
  throw std::runtime_error("velta-plant-web did not come up: " + log.readAll().right(2000).toStdString());
}

double WebProcess::cpuSeconds() const {
  QFile f(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

WebProcess::~WebProcess() {
  process_.terminate();
  if (!process_.waitForFinished(15000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

}  // namespace velta::bench
