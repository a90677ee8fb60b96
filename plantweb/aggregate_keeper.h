#pragma once
// Keeps the hour aggregates and the default charts' marks up to date as records arrive.
//
// What is to be done comes from lists written in the same transaction as its cause, so
// nothing is missed whatever order transactions commit in: record_changes (the records'
// trigger notes each changed station and hour: new rows, late backlogs, new versions,
// deletions), plantweb.hour_queue (hours a new product plan re-assigns, and the first fill
// after an upgrade, one day of records at a time, resumable), plantweb.mark_days (days a
// new baseline re-judges). New rows of product_plan and baselines are found by their id
// (those tables are only ever added to). A round takes a bounded batch, recomputes its
// hours from the raw rows, re-marks the days they lie in, and takes the batch off the
// lists, all in one transaction: a failure leaves the lists as they were.
// One keeper works at a time on a database (a transaction-level advisory lock): two
// servers never write the same hour at once.
// Errors: plantdb::PgError. One thread per keeper; the link is the caller's.
#include <cstdint>

#include "plantdb/pg_link.h"

namespace velta::plantweb {

struct KeeperRound {
  bool ran = false;          // false: another keeper holds the lock
  std::int64_t hours = 0;    // hours recomputed
  std::int64_t days = 0;     // days re-marked
  bool more = false;         // work is left for another round
};

class AggregateKeeper {
 public:
  explicit AggregateKeeper(plantdb::PgLink& link, int hoursPerRound = 200) : link_(link), hoursPerRound_(hoursPerRound) {}

  // One round. `wait`: wait for another keeper's round to end instead of giving way.
  KeeperRound round(bool wait);
  // Rounds until nothing is left (the first fill included); the totals.
  KeeperRound untilDone();

 private:
  void watchEngineersTables();
  bool fillOneDay();  // false: the first fill is done
  void markDay(const QString& station, std::int64_t dayStart);

  plantdb::PgLink& link_;
  int hoursPerRound_;
};

}  // namespace velta::plantweb
