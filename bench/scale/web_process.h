#pragma once
// The real velta-plant-web as a process of its own ("serve --config"), on a free
// loopback port with a settings file written for it: started by the constructor (which
// returns once the server accepts connections), ended by SIGTERM in the destructor.
// Errors: std::runtime_error with the server's output when it does not come up.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace velta::bench {

struct WebSettings {
  QString database;  // libpq connection string of the server's role
  int threads = 32;  // cpp-httplib's threads (one a kept-alive connection)
  int links = 20;    // database connections
  // The hour aggregates' keeper in the server: off by default, so that a measurement of
  // the queries does not also measure a first fill going on beside them.
  int aggregateIntervalS = 0;
};

class WebProcess {
 public:
  WebProcess(const QString& program, const WebSettings& settings);
  ~WebProcess();
  WebProcess(const WebProcess&) = delete;
  WebProcess& operator=(const WebProcess&) = delete;
  int port() const { return port_; }
  double cpuSeconds() const;  // user + system time the server has used so far (Linux)

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace velta::bench
