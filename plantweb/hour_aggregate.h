#pragma once
// What one hour of one series keeps for charts over long ranges, computed from that
// hour's pieces alone, and merged hour to hour without going back to the pieces.
//
// An hour (of the stations' wall clock) of one station, product, quantity and phase:
// - count, mean and M2 (the sum of squared deviations from the mean), taken by Welford's
//   update and merged across hours by Chan's formula: a plain sum of squares loses every
//   digit of a 0.004 spread at a load of 40,000 kg;
// - min, max, the first and last values;
// - the moving ranges between consecutive values of one run (runs break at a gap longer
//   than kBreakSeconds, at a clock going back and at a change of product): count, sum,
//   max; the moving range across the hour's edge is not kept;
// - a histogram in whole steps of the resolution (bins a power of two of steps wide,
//   aligned on multiples of that width, so two hours' bins always nest);
// - the first kHeadLength pieces of each run inside the hour (empty ones as NaN): the
//   subgroup a plan of n <= 25 pieces every 60 minutes (or more) takes from that hour;
// - for every piece charted in consecutive subgroups of n = 2..kMaxEveryPieceN: how many
//   subgroups, how many were left out for an empty value, and the sum, min and max of
//   their means, ranges and standard deviations.
// Pure computation; any thread.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace velta::plantweb {

inline constexpr std::int64_t kHourSeconds = 3600;
inline constexpr std::int64_t kBreakSeconds = 30 * 60;  // the series' break time
inline constexpr int kHeadLength = 25;
inline constexpr int kMaxEveryPieceN = 10;
inline constexpr std::int64_t kMaxHistogramBins = 4096;

struct Moments {
  std::int64_t count = 0;
  double mean = 0;
  double m2 = 0;
  void add(double x);
  void merge(const Moments& o);  // Chan, Golub and LeVeque's pairwise update
  double sampleVariance() const { return count > 1 ? m2 / double(count - 1) : std::numeric_limits<double>::quiet_NaN(); }
};

struct StepHistogram {
  std::int64_t stepsPerBin = 1;  // a power of two
  std::int64_t firstBin = 0;     // bin k holds steps [k * stepsPerBin, (k + 1) * stepsPerBin)
  std::vector<std::int64_t> counts;
  void add(std::int64_t step);
  void merge(const StepHistogram& o);
  std::int64_t total() const;
};

// Consecutive subgroups of one size taken from every piece.
struct EveryPieceStats {
  std::int64_t count = 0, leftOutEmpty = 0;
  double sumMean = 0, minMean = 0, maxMean = 0;
  double sumRange = 0, minRange = 0, maxRange = 0;
  double sumSd = 0, minSd = 0, maxSd = 0;
  void add(double mean, double range, double sd);
  void merge(const EveryPieceStats& o);
};

struct HeadRun {
  std::int64_t start = 0;  // local seconds of the run's first piece in the hour
  std::vector<double> values;  // its first pieces, at most kHeadLength, NaN for empty
};

struct HourAggregate {
  std::int64_t hour = 0;  // local seconds of the hour's start
  std::int64_t empty = 0, deleted = 0;
  Moments moments;
  double min = 0, max = 0, first = 0, last = 0;  // meaningful when moments.count > 0
  std::int64_t mrCount = 0;
  double mrSum = 0, mrMax = 0;
  StepHistogram histogram;
  std::vector<HeadRun> heads;
  std::array<EveryPieceStats, kMaxEveryPieceN + 1> everyPiece{};  // index n; 0 and 1 unused
};

// The start of the hour `t` (local seconds) falls in.
inline std::int64_t floorHour(std::int64_t t) { return t - ((t % kHourSeconds) + kHourSeconds) % kHourSeconds; }

// A piece of the hour, in test order. `value` NaN when empty; `product` from the plan.
struct HourPiece {
  std::int64_t time = 0;
  double value = 0;
  int product = 0;
  bool deleted = false;
};

// The aggregates of each product met in the hour (one series' column), in product order.
// `resolution` is the quantity's step (> 0).
std::vector<std::pair<int, HourAggregate>> aggregateHour(std::int64_t hourStart, const std::vector<HourPiece>& pieces,
                                                         double resolution);

}  // namespace velta::plantweb
