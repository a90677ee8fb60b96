#pragma once
// One chart and its capability, as the quality view and `velta-spc` show them: a series
// split at its breaks, sampled by the plan, charted against baseline (frozen) or trial
// limits, with the run rules' marks, the capability indices per set of tolerance limits, the
// normality test, the histogram and the warnings. Pure computation on values the caller
// supplies; no database, no clock, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spc/capability.h"
#include "spc/charts.h"
#include "spc/histogram.h"
#include "spc/normality.h"
#include "spc/rules.h"
#include "spc/sampling.h"
#include "spc/series.h"

namespace velta::spc {

// A point of the baseline left out of its limits, with the assignable cause.
struct LeftOutPoint {
  std::size_t point = 0;  // index into the chart's points
  std::string reason;
};

// Phase I: the points [first, last] of the chart (indices, both included) make the
// baseline; its limits are frozen and every point is drawn against them.
struct BaselineChoice {
  std::size_t first = 0, last = 0;
  std::vector<LeftOutPoint> leftOut;
};

// Limits saved with an earlier baseline, in force from `from` (local seconds) on.
struct FrozenBaseline {
  std::int64_t from = 0;
  Limits limits;
};

// Tolerance limits in force from `from` on.
struct TolerancePeriod {
  std::int64_t from = 0;
  ToleranceLimits limits;
};

enum class WithinMethod { Chart, Pooled };

struct AnalysisOptions {
  ChartKind kind = ChartKind::XbarR;
  SamplingPlan plan;            // plan.n is the subgroup size (1 for I-MR)
  double resolution = 0.001;
  int product = 0;
  BreakRules breaks;
  RuleSet locationRules = RuleSet::WesternElectric;
  RuleSet dispersionRules = RuleSet::Rule1Only;
  std::optional<BaselineChoice> baseline;   // phase I from the chosen points
  std::vector<FrozenBaseline> frozen;       // or earlier baselines (stepped limits)
  std::vector<TolerancePeriod> tolerance;             // sorted or not; empty: no capability
  WithinMethod within = WithinMethod::Chart;
  // The histogram and the normal probability plot of the values; a control chart alone
  // does not draw them, and sorting a year's values for the plot is its slowest step.
  bool distribution = true;
};

// The smallest baseline: 25 subgroups, or 100 individual values.
inline constexpr std::size_t kMinBaselineSubgroups = 25;
inline constexpr std::size_t kMinBaselineIndividuals = 100;
// Fewer values than this and the indices are too uncertain to act on.
inline constexpr std::int64_t kFewValues = 100;

struct Warning {
  std::string code;  // "resolution", "few-values", "not-in-control", "not-normal", "every-piece", ...
  std::string text;
};

struct PointLimits {
  std::size_t firstPoint = 0, lastPoint = 0;  // the points these limits are drawn for
  Limits limits;
};

struct CapabilityPeriod {
  std::int64_t from = 0;
  ToleranceLimits tolerance;
  Capability capability;
  std::optional<AndersonDarling> normality;
  bool withheld = false;  // Cp/Cpk withheld for the resolution
};

struct Analysis {
  bool ok = false;
  std::string error;  // why there is no chart (bad options, too few points)
  // Counts of what was left out, so a chart never hides data silently.
  std::int64_t records = 0, deleted = 0, otherProduct = 0, emptyValues = 0, segments = 0;
  std::int64_t subgroupsLeftOutEmpty = 0, piecesUsed = 0;
  std::vector<ChartPoint> points;
  std::vector<PointLimits> limits;  // one entry per run of points under the same limits
  std::vector<Mark> locationMarks, dispersionMarks;
  std::vector<LeftOutPoint> leftOut;
  std::vector<CapabilityPeriod> capability;
  std::optional<Histogram> histogram;
  std::vector<ProbabilityPoint> probabilityPlot;
  std::vector<Warning> warnings;
};

Analysis analyse(const std::vector<Observation>& records, const AnalysisOptions& options);

}  // namespace velta::spc
