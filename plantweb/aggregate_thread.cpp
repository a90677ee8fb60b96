#include "plantweb/aggregate_thread.h"

#include <chrono>
#include <cstdio>

#include "plantdb/pg_link.h"
#include "plantweb/aggregate_keeper.h"

namespace velta::plantweb {

AggregateThread::AggregateThread(QString connection, int intervalS, int statementTimeoutMs)
    : connection_(std::move(connection)), intervalS_(intervalS), statementTimeoutMs_(statementTimeoutMs) {
  thread_ = std::thread([this] { run(); });
}

AggregateThread::~AggregateThread() { stop(); }

void AggregateThread::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void AggregateThread::run() {
  plantdb::PgLink link({connection_, 5, statementTimeoutMs_, [this] { return stop_.load(); },
                        QStringLiteral("velta-plant-web aggregates"), {}});
  while (!stop_) {
    try {
      if (!link.connected()) link.connect();
      AggregateKeeper keeper(link);
      for (;;) {
        const auto started = std::chrono::steady_clock::now();
        if (stop_ || !keeper.round(false).more) break;
        // At most half the time at work while a backlog drains: the database's CPU goes
        // to the stations' inserts first, and the keeper still outruns the plant's rate
        // many times over.
        const auto worked = std::chrono::steady_clock::now() - started;
        for (auto until = std::chrono::steady_clock::now() + worked; !stop_ && std::chrono::steady_clock::now() < until;)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } catch (const std::exception& e) {
      if (!stop_) std::fprintf(stderr, "velta-plant-web: aggregates: %s\n", e.what());
    }
    for (int i = 0; i < intervalS_ * 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace velta::plantweb
