#pragma once
// A control chart of one series over a period, as the quality view draws it: the
// period cut where a baseline (of this chart kind, subgroup size and plan) starts or is
// withdrawn, each stretch drawn against its frozen limits, or against trial limits
// computed once from that stretch's own points; rule marks per stretch (a run of a rule
// does not reach across a change of limits).
//
// Source: the raw records for periods up to kRawSpanSeconds; beyond, the hour aggregates
// (plantweb/hour_aggregate.h): a plan of n pieces every 60 minutes or more is served from
// each hour's first pieces, exactly the subgroups the raw records give except where a
// baseline starts inside the first n pieces of an hour; every piece from the per-hour sums
// (limits and per-bucket envelopes; no rule marks, for want of the points). Plans more
// often than hourly are drawn over at most kRawSpanSeconds.
// Errors: RequestError(400) for a chart that cannot be drawn as asked; PgError.
// One thread per link.
#include <cstdint>
#include <optional>
#include <vector>

#include "plantdb/pg_link.h"
#include "plantweb/chart_parsing.h"
#include "plantweb/series_source.h"
#include "spc/analysis.h"

namespace velta::plantweb {

inline constexpr std::int64_t kRawSpanSeconds = 7 * 86400;

enum class ChartSource { Automatic, Records, Aggregates };

struct ChartPointOut {
  spc::ChartPoint point;
  std::optional<RecordRef> first, last;  // the pieces behind it, when read from the records
  std::vector<std::pair<bool, int>> marks;  // (on the dispersion chart, rule)
};

struct LimitsRun {
  std::int64_t from = 0, to = 0;
  std::optional<std::int64_t> baseline;  // none: trial limits
  spc::Limits limits;
};

struct ChartResult {
  ChartSource source = ChartSource::Records;
  int product = 0;
  std::vector<ChartPointOut> points;
  std::vector<LimitsRun> limits;
  // The per-bucket envelopes when every piece is served from aggregates (no points).
  struct HourEnvelope {
    std::int64_t hour = 0, subgroups = 0;
    double minLocation = 0, maxLocation = 0, minDispersion = 0, maxDispersion = 0;
    bool hasDispersion = false;
  };
  std::vector<HourEnvelope> envelopes;
  std::int64_t records = 0, deleted = 0, otherProduct = 0, empty = 0, subgroupsLeftOut = 0;
  std::optional<std::int64_t> untimed;  // unknown from aggregates
  std::vector<spc::Warning> warnings;
};

// The product a station tests at `at` according to the plan (0: none named).
int productAt(const std::vector<spc::ProductPeriod>& plan, std::int64_t at);

ChartResult computeChart(plantdb::PgLink& link, const ChartQuery& q, ChartSource source = ChartSource::Automatic);

// Local seconds as "YYYY-MM-DDTHH:MM:SS".
QString localText(std::int64_t seconds);

}  // namespace velta::plantweb
