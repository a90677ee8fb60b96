#pragma once
// A PostgreSQL 15 server kept in a folder of its own between runs (the plant-scale
// database takes long to build): made by initdb once, started and stopped by the
// benchmark on a fixed loopback port and a Unix socket in the folder. As root the server
// runs as "nobody" (PostgreSQL refuses to run as root); every connection from this
// machine is trusted. Settings are given on each start, so the build and the
// measurements can run the same data with different ones.
// Errors: std::runtime_error with the tool's output. One thread.
#include <QString>
#include <QStringList>
#include <memory>

#include "plantdb/pg_link.h"

namespace velta::bench {

class KeptPgServer {
 public:
  KeptPgServer(QString folder, int port);
  // Stops the server if this object started it.
  ~KeptPgServer();
  KeptPgServer(const KeptPgServer&) = delete;
  KeptPgServer& operator=(const KeptPgServer&) = delete;

  bool initialised() const;  // initdb has run
  void initialise();         // initdb into folder()/data, removing what was there
  // settings: "name=value" pairs for postgres -c; lowPriority runs the server (and so
  // every backend) under nice 10 with idle-class I/O after best effort.
  void start(const QStringList& settings, bool lowPriority = false);
  void stop();
  // The server goes on running after this object ends (for the next program).
  void keepRunning() { startedHere_ = false; }
  bool running() const;
  // CPU time (user + system, seconds) the server's processes running now have used:
  // the postmaster and its children. Linux only; 0 when not running.
  double cpuSeconds() const;
  // The server's own data, in bytes (du of the data folder).
  qint64 diskBytes() const;

  QString folder() const { return folder_; }
  int port() const { return port_; }
  QString connection(const QString& user = QStringLiteral("postgres")) const;
  std::unique_ptr<plantdb::PgLink> admin(int statementTimeoutMs = 0) const;  // connected superuser link

 private:
  QString data() const { return folder_ + QStringLiteral("/data"); }
  // false (or, when mustSucceed, std::runtime_error) when the program failed.
  bool run(const QString& program, QStringList args, bool asServerUser, int timeoutMs = 600000,
           bool mustSucceed = true) const;

  QString folder_;
  int port_;
  bool startedHere_ = false;
};

// The postgres binaries of the server.
extern const QString kPgBin;

}  // namespace velta::bench
