#pragma once
// The aggregate keeper on a thread of its own inside velta-plant-web: rounds while work
// is left, each followed by a pause as long as the round (so it works at most half the
// time while a backlog drains), then a pause of `intervalS`; a database that is away is
// tried again after the pause. Stops within about a second of stop() (or the destructor).
#include <QString>
#include <atomic>
#include <thread>

namespace velta::plantweb {

class AggregateThread {
 public:
  AggregateThread(QString connection, int intervalS, int statementTimeoutMs);
  ~AggregateThread();
  AggregateThread(const AggregateThread&) = delete;
  AggregateThread& operator=(const AggregateThread&) = delete;
  void stop();

 private:
  void run();

  QString connection_;
  int intervalS_, statementTimeoutMs_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velta::plantweb
