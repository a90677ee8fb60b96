#pragma once
// A record's PDF made by the station's own report engine and layout, in a child process
// (velta-piece-report) under the settings' limits: at most report-children at once (a
// request waits up to 2 s for its turn), report-timeout-seconds each, report-memory-mb
// of address space. A run that fails, is stopped or leaves no whole PDF gives a
// RequestError (500, or 503 for busy, stopped and not configured) with the reason; a
// half PDF never leaves this class. Thread-safe.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "plantweb/web_config.h"
#include "records/test_record.h"

namespace velta::plantweb {

class PieceReports {
 public:
  explicit PieceReports(const WebConfig& config, std::chrono::milliseconds maxWait = std::chrono::seconds(2));

  QByteArray pdf(const TestRecord& record);

  // The helper program: report-program, else velta-piece-report beside this executable.
  const QString& program() const { return program_; }

 private:
  bool acquire();
  void release();

  QString layout_, program_;
  int timeoutS_, memoryMb_, children_;
  std::chrono::milliseconds maxWait_;
  std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
};

}  // namespace velta::plantweb
