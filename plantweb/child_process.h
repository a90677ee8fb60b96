#pragma once
// Runs a helper program as a child process under limits, for work the server must not do
// in its own address space (the report engine). The program is started directly (argv,
// never a shell) in a process group of its own, with an empty signal mask, RLIMIT_AS set
// to the memory limit and no core file; input is written to its standard input, its
// standard output and standard error are collected. Past the time limit, or when it
// writes more than the output limit, the whole group is killed (SIGKILL) and reaped:
// a run never outlives its limit by more than a moment and leaves no zombie.
// Thread-safe: each call is independent (SIGPIPE is blocked on the calling thread while
// it writes, so a child that closes its input early is no harm to the server).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velta::plantweb {

struct ChildLimits {
  int timeoutMs = 20000;
  qint64 memoryBytes = 512ll << 20;   // address space (RLIMIT_AS)
  qint64 maxOutputBytes = 64ll << 20;  // standard output; standard error keeps its last 4 KiB
};

struct ChildRun {
  enum class End { Exited, Signalled, TimedOut, OutputTooLarge, NotStarted };
  End end = End::NotStarted;
  int exitCode = -1;  // when Exited
  int signal = 0;     // when Signalled
  QByteArray out;     // standard output (whole only when Exited)
  QByteArray err;     // the end of standard error; for NotStarted the reason
  qint64 elapsedMs = 0;
  bool succeeded() const { return end == End::Exited && exitCode == 0; }
};

// environment: the child's whole environment as NAME=value entries (nothing of the
// server's own is passed on unless named here: it may hold a database password).
ChildRun runChild(const QString& program, const QStringList& arguments, const QByteArray& input,
                  const ChildLimits& limits, const QStringList& environment);

}  // namespace velta::plantweb
