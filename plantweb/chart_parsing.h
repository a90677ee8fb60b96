#pragma once
// The query of a control chart and of its drill-down as the browser sends it, taken apart
// before anything trusts it. Pure functions of the parameters' text (a fuzz target drives
// them). Times are the plant's local wall clock in seconds (plantweb/series_source.h).
// Errors: RequestError(400) with the reason. Any thread.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "spc/charts.h"
#include "spc/rules.h"
#include "spc/sampling.h"
#include "spc/series.h"

namespace velta::plantweb {

inline constexpr int kMaxChartWidth = 4000;

// A parameter by name; empty when absent.
using ParamLookup = std::function<QByteArray(const char* name)>;

struct SeriesQuery {
  QString station;
  std::optional<int> product;  // none: the product the plan names at the period's end
  spc::Quantity quantity = spc::Quantity::AirPressure;
  int phase = 1;
  std::int64_t from = 0, to = 0;  // [from, to)
};

struct ChartQuery {
  SeriesQuery series;
  spc::ChartKind kind = spc::ChartKind::XbarR;
  spc::SamplingPlan plan;
  spc::RuleSet rules = spc::RuleSet::WesternElectric;
  int width = 1000;
};

// A station name as stations write it: trimmed, 1 to 64 characters, no control characters.
QString stationName(const QByteArray& text);
// "YYYY-MM-DD" (that day's start; as an end, the next day's start, so the day is
// included) or "YYYY-MM-DDTHH:MM[:SS]".
std::int64_t localTime(const QByteArray& text, bool asEnd);
// station, product (optional id), quantity (air|load|width|length), phase (1..4),
// from and to (default: today, which the caller gives as local seconds of its start).
SeriesQuery seriesQuery(const ParamLookup& p, std::int64_t todayStart);
// The series plus chart (imr|xbar-r|xbar-s, default xbar-r), n (default 5; 1 for imr),
// every (minutes 1..1440, or "piece"; default 60), rules (we|nelson|none, default we),
// width (1..4000 buckets, default 1000).
ChartQuery chartQuery(const ParamLookup& p, std::int64_t todayStart);
// A plant day "YYYY-MM-DD" as local seconds of its start; empty text: `todayStart`.
std::int64_t dayStart(const QByteArray& text, std::int64_t todayStart);

}  // namespace velta::plantweb
