#pragma once
// The hour aggregates in the plant database (plantweb.hour_aggregates): an hour of a
// station brought up to date from its raw records (every quantity and phase, each
// product of the plan), and a series' hours read back for a chart.
//
// Times are local wall-clock seconds (plantweb/series_source.h); an hour is a multiple
// of 3600. Errors: plantdb::PgError. One thread per link; the caller holds the
// transaction.
#include <QString>
#include <cstdint>
#include <vector>

#include "plantdb/pg_link.h"
#include "plantweb/hour_aggregate.h"
#include "plantweb/series_source.h"
#include "spc/series.h"

namespace velta::plantweb {

// Replaces what is kept for each of the station's hours (their starts; any order, repeats
// allowed) by the figures of its records now (newest versions, deleted ones counted only),
// with one read of the records per day the hours fall on. An hour without records keeps
// nothing. Moves the station's aggregate generation on (plantweb.aggregate_generations), so
// kept charts drawn from the old figures go.
void recomputeHours(plantdb::PgLink& link, const QString& station, std::vector<std::int64_t> hours,
                    const std::vector<spc::ProductPeriod>& plan);

// What is read back of each hour besides its counts, moments, extremes and moving ranges:
// the head values (sampled plans), the subgroups taken from every piece (of one size, or
// of every size), the histogram. A year is 8,760 hours and every array read back costs
// its text on both ends, so a chart asks only for what it draws.
struct AggregateParts {
  static constexpr int kEverySize = -1;
  bool heads = false;
  int everyPieceN = 0;  // 0: none; 2..kMaxEveryPieceN: that size; kEverySize: all
  bool histogram = false;
  int headValues = kHeadLength;  // of each run's heads, at most this many (a plan of n takes n)
};

// The series' kept hours in [fromLocal, toLocal), in time order.
std::vector<HourAggregate> loadHourAggregates(plantdb::PgLink& link, const SeriesKey& key, int product,
                                              std::int64_t fromLocal, std::int64_t toLocal, AggregateParts parts);

// Local wall-clock seconds as the database's timestamp text.
QByteArray timestampText(std::int64_t localSeconds);

}  // namespace velta::plantweb
