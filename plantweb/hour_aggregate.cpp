/*
 * Reduces one hour's pieces, per product, to the summaries the header lists, and merges such
 * summaries between hours. aggregateHour walks the pieces in order and gives each product a
 * Builder. It cuts runs at a change of product, a gap over kBreakSeconds or a clock going back,
 * and feeds each kept piece to its builder's add. finishRun turns each ended run into every-piece
 * subgroups. Moments, StepHistogram and EveryPieceStats each pair an add for single values with a
 * merge that combines two summaries without the values.
 */
#include "plantweb/hour_aggregate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace velta::plantweb {

namespace {

// Division rounded toward minus infinity, which C++'s / does not do for negatives: floorDiv(-3, 2)
// is -2, where -3 / 2 is -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// One product's pieces of the hour as they go by.
struct Builder {
  HourAggregate a;
  double resolution = 1;
  bool any = false;
  std::optional<std::int64_t> lastTime;
  bool lastOfRun = false;  // a value earlier in the current run
  double lastValue = 0;
  std::vector<double> run;  // the current run's values (for the every-piece subgroups)

  // add writes into heads.back(), so every add must follow a startRun; aggregateHour ensures this
  // by cutting at a builder's first piece.
  void startRun(std::int64_t t) {
    finishRun();
    a.heads.push_back({t, {}});
    lastOfRun = false;
  }
  void finishRun() {
    // Consecutive subgroups from the run's start; one with an empty value is left out.
    for (int n = 2; n <= kMaxEveryPieceN; ++n) {
      // Only whole subgroups are taken: for n = 3, a run of 7 values gives the subgroups 0–2 and
      // 3–5, and the seventh value is dropped without being counted.
      for (std::size_t i = 0; i + std::size_t(n) <= run.size(); i += std::size_t(n)) {
        const auto begin = run.begin() + std::ptrdiff_t(i), end = begin + n;
        if (std::any_of(begin, end, [](double x) { return std::isnan(x); })) {
          ++a.everyPiece[std::size_t(n)].leftOutEmpty;
          continue;
        }
        Moments m;
        for (auto it = begin; it != end; ++it) m.add(*it);
        const auto [lo, hi] = std::minmax_element(begin, end);
        a.everyPiece[std::size_t(n)].add(m.mean, *hi - *lo, std::sqrt(m.sampleVariance()));
      }
    }
    run.clear();
  }
  void add(std::int64_t t, double x) {
    if (a.heads.back().values.size() < std::size_t(kHeadLength)) a.heads.back().values.push_back(x);
    run.push_back(x);
    lastTime = t;
    // An empty value is counted and takes a place in the head and the run, but nothing else. It
    // leaves lastValue unchanged, so the next value's moving range is taken against the run's last
    // non-empty value.
    if (std::isnan(x)) {
      ++a.empty;
      return;
    }
    if (!any) {
      a.min = a.max = a.first = x;
      any = true;
    }
    a.min = std::min(a.min, x);
    a.max = std::max(a.max, x);
    a.last = x;
    a.moments.add(x);
    // The value in whole steps: 2.151 at a resolution of 0.001 is step 2151.
    a.histogram.add(std::llround(x / resolution));
    if (lastOfRun) {
      const double mr = std::fabs(x - lastValue);
      ++a.mrCount;
      a.mrSum += mr;
      a.mrMax = a.mrCount == 1 ? mr : std::max(a.mrMax, mr);
    }
    lastOfRun = true;
    lastValue = x;
  }
};

}  // namespace

// Welford's update, in which m2 uses the new mean. Adding 2 gives mean 2 and m2 0; then adding 4
// gives d 2, mean 3 and m2 0 + 2 × 1 = 2, so the sample variance is 2.
void Moments::add(double x) {
  ++count;
  const double d = x - mean;
  mean += d / double(count);
  m2 += d * (x - mean);
}

// Merging {n 2, mean 3, m2 2} with {n 1, mean 6, m2 0}: delta is 3, the mean becomes 3 + 3 × 1/3 =
// 4, and m2 becomes 2 + 9 × 2 × 1/3 = 8, the same as for the values 2, 4 and 6.
void Moments::merge(const Moments& o) {
  if (o.count == 0) return;
  if (count == 0) {
    *this = o;
    return;
  }
  const double n = double(count + o.count);
  const double delta = o.mean - mean;
  mean += delta * double(o.count) / n;
  m2 += o.m2 + delta * delta * double(count) * double(o.count) / n;
  count += o.count;
}

void StepHistogram::add(std::int64_t step) {
  // A single step becomes a one-bin histogram that is merged in, so an already widened histogram
  // keeps its width, and a step that stretches the span past kMaxHistogramBins widens it.
  StepHistogram one;
  one.stepsPerBin = 1;
  one.firstBin = step;
  one.counts = {1};
  merge(one);
}

void StepHistogram::merge(const StepHistogram& o) {
  if (o.counts.empty()) return;
  if (counts.empty()) {
    *this = o;
  } else {
    // Both to the wider bins (powers of two nest), then to one span.
    auto widen = [](StepHistogram& h, std::int64_t width) {
      if (h.stepsPerBin == width) return;
      // Widths are powers of two, so f is whole. Widening bins -3 to -1 at width 1 to width 2
      // gives f 2 and new first bin floorDiv(-3, 2) = -2; step -3 goes to bin -2, and steps -2 and
      // -1 go to bin -1.
      const std::int64_t f = width / h.stepsPerBin;
      StepHistogram w;
      w.stepsPerBin = width;
      w.firstBin = floorDiv(h.firstBin, f);
      w.counts.assign(std::size_t(floorDiv(h.firstBin + std::int64_t(h.counts.size()) - 1, f) - w.firstBin + 1), 0);
      for (std::size_t i = 0; i < h.counts.size(); ++i)
        w.counts[std::size_t(floorDiv(h.firstBin + std::int64_t(i), f) - w.firstBin)] += h.counts[i];
      h = std::move(w);
    };
    StepHistogram other = o;
    const std::int64_t width = std::max(stepsPerBin, other.stepsPerBin);
    widen(*this, width);
    widen(other, width);
    auto span = [&] {
      return std::max(firstBin + std::int64_t(counts.size()), other.firstBin + std::int64_t(other.counts.size())) -
             std::min(firstBin, other.firstBin);
    };
    // After the first widening both widths are equal, and each doubling keeps them equal, so bins
    // still line up; each doubling about halves the span.
    while (span() > kMaxHistogramBins) {
      widen(*this, stepsPerBin * 2);
      widen(other, other.stepsPerBin * 2);
    }
    const std::int64_t first = std::min(firstBin, other.firstBin);
    std::vector<std::int64_t> merged(std::size_t(span()), 0);
    for (std::size_t i = 0; i < counts.size(); ++i) merged[std::size_t(firstBin - first) + i] += counts[i];
    for (std::size_t i = 0; i < other.counts.size(); ++i) merged[std::size_t(other.firstBin - first) + i] += other.counts[i];
    firstBin = first;
    counts = std::move(merged);
  }
}

std::int64_t StepHistogram::total() const {
  std::int64_t t = 0;
  for (std::int64_t c : counts) t += c;
  return t;
}

void EveryPieceStats::add(double mean, double range, double sd) {
  if (count == 0) {
    minMean = maxMean = mean;
    minRange = maxRange = range;
    minSd = maxSd = sd;
  }
  ++count;
  sumMean += mean;
  sumRange += range;
  sumSd += sd;
  minMean = std::min(minMean, mean);
  maxMean = std::max(maxMean, mean);
  minRange = std::min(minRange, range);
  maxRange = std::max(maxRange, range);
  minSd = std::min(minSd, sd);
  maxSd = std::max(maxSd, sd);
}

void EveryPieceStats::merge(const EveryPieceStats& o) {
  // leftOutEmpty is carried over on every branch, including when either side has no subgroups.
  if (o.count == 0) {
    leftOutEmpty += o.leftOutEmpty;
    return;
  }
  if (count == 0) {
    const std::int64_t left = leftOutEmpty;
    *this = o;
    leftOutEmpty += left;
    return;
  }
  count += o.count;
  leftOutEmpty += o.leftOutEmpty;
  sumMean += o.sumMean;
  sumRange += o.sumRange;
  sumSd += o.sumSd;
  minMean = std::min(minMean, o.minMean);
  maxMean = std::max(maxMean, o.maxMean);
  minRange = std::min(minRange, o.minRange);
  maxRange = std::max(maxRange, o.maxRange);
  minSd = std::min(minSd, o.minSd);
  maxSd = std::max(maxSd, o.maxSd);
}

std::vector<std::pair<int, HourAggregate>> aggregateHour(std::int64_t hourStart, const std::vector<HourPiece>& pieces,
                                                         double resolution) {
  std::map<int, Builder> products;
  auto builder = [&](int product) -> Builder& {
    auto [it, made] = products.try_emplace(product);
    if (made) {
      it->second.a.hour = hourStart;
      it->second.resolution = resolution;
    }
    return it->second;
  };
  // Deleted pieces do not set this, so a deleted piece of another product between two pieces does
  // not break the run.
  std::optional<int> lastProduct;  // of the last piece kept, whatever its product
  for (const HourPiece& p : pieces) {
    Builder& b = builder(p.product);
    if (p.deleted) {
      // A deleted piece still creates a builder, so a product met only in deleted pieces gives an
      // aggregate with no values or heads.
      ++b.a.deleted;
      continue;
    }
    // The same breaks as the series: another product in between, a long gap, a clock
    // that went back.
    bool cut = !b.lastTime || lastProduct != p.product;
    if (b.lastTime && (p.time < *b.lastTime || p.time - *b.lastTime > kBreakSeconds)) cut = true;
    if (cut) b.startRun(p.time);
    b.add(p.time, std::isfinite(p.value) ? p.value : std::nan(""));
    lastProduct = p.product;
  }
  std::vector<std::pair<int, HourAggregate>> out;
  // std::map keeps products in ascending order, which sets the output order; each builder's last
  // run ends here.
  for (auto& [product, b] : products) {
    b.finishRun();
    out.emplace_back(product, std::move(b.a));
  }
  return out;
}

}  // namespace velta::plantweb
