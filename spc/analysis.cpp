#include "spc/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "spc/constants.h"

namespace velta::spc {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string count(std::size_t n) { return std::to_string(n); }

// Sigma of the dispersion statistic itself, for run rules beyond rule 1 on its chart.
double dispersionSigma(const Limits& l) {
  const auto c = chartConstants(l.kind == ChartKind::IndividualsMR ? 2 : l.n);
  if (!c) return 0;
  if (l.kind == ChartKind::XbarS) return l.sigmaWithin * std::sqrt(std::max(0.0, 1 - c->c4 * c->c4));
  return l.sigmaWithin * c->d3;
}

// The limits for every point: one baseline chosen here, earlier frozen baselines in
// force by time, or trial limits from the whole period.
bool assignLimits(const AnalysisOptions& o, const std::vector<ChartPoint>& pts, Analysis& a) {
  const int n = o.plan.n;
  if (o.baseline) {
    const BaselineChoice& b = *o.baseline;
    if (b.first > b.last || b.last >= pts.size()) {
      a.error = "the baseline's points " + count(b.first) + ".." + count(b.last) + " are not on the chart (it has " +
                count(pts.size()) + " points)";
      return false;
    }
    std::vector<bool> leftOut(pts.size(), true);
    for (std::size_t i = b.first; i <= b.last; ++i) leftOut[i] = false;
    for (const LeftOutPoint& p : b.leftOut) {
      if (p.point < b.first || p.point > b.last) {
        a.error = "point " + count(p.point) + " left out of the baseline is not in it";
        return false;
      }
      leftOut[p.point] = true;
      a.leftOut.push_back(p);
    }
    const auto kept = static_cast<std::size_t>(std::count(leftOut.begin(), leftOut.end(), false));
    const std::size_t needed = o.kind == ChartKind::IndividualsMR ? kMinBaselineIndividuals : kMinBaselineSubgroups;
    if (kept < needed) {
      a.error = "a baseline needs at least " + count(needed) +
                (o.kind == ChartKind::IndividualsMR ? " individual values" : " subgroups") + "; this one has " +
                count(kept);
      return false;
    }
    auto l = computeLimits(o.kind, n, pts, leftOut);
    if (!l) {
      a.error = "the baseline gives no limits (its values do not vary or are not finite)";
      return false;
    }
    l->trial = false;
    a.limits.push_back({0, pts.size() - 1, *l});
    return true;
  }
  std::vector<FrozenBaseline> frozen = o.frozen;
  std::sort(frozen.begin(), frozen.end(), [](const auto& x, const auto& y) { return x.from < y.from; });
  // Points before the first frozen baseline (all of them without one) get trial limits
  // from those points, computed once for the chosen period.
  std::size_t firstFrozen = pts.size();
  if (!frozen.empty())
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (pts[i].time >= frozen.front().from) {
        firstFrozen = i;
        break;
      }
  if (firstFrozen > 0) {
    const std::vector<ChartPoint> before(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(firstFrozen));
    auto l = computeLimits(o.kind, n, before);
    if (!l) {
      a.error = "too few points with values that vary for trial limits (" + count(before.size()) + " points)";
      return false;
    }
    l->trial = true;
    a.limits.push_back({0, firstFrozen - 1, *l});
  }
  for (std::size_t i = firstFrozen; i < pts.size();) {
    std::size_t f = 0;
    while (f + 1 < frozen.size() && frozen[f + 1].from <= pts[i].time) ++f;
    std::size_t j = i;
    while (j + 1 < pts.size() && (f + 1 >= frozen.size() || pts[j + 1].time < frozen[f + 1].from)) ++j;
    Limits l = frozen[f].limits;
    l.trial = false;
    a.limits.push_back({i, j, l});
    i = j + 1;
  }
  return true;
}

void applyAllRules(const AnalysisOptions& o, Analysis& a) {
  for (const PointLimits& run : a.limits) {
    std::vector<double> loc, disp;
    for (std::size_t i = run.firstPoint; i <= run.lastPoint; ++i) {
      loc.push_back(a.points[i].location);
      disp.push_back(a.points[i].dispersion.value_or(kNaN));
    }
    const Limits& l = run.limits;
    // The steps the plotted values move in: a mean of n values on the resolution's grid
    // lies on a grid n times finer, so comparing it there is exact without rounding away
    // a mean that passes a line by less than a whole step. Ranges and moving ranges are
    // differences of values, on the resolution's grid; a standard deviation is on no grid
    // and is compared as it is.
    const double locationStep = o.resolution / o.plan.n;
    const double dispersionStep = o.kind == ChartKind::XbarS ? 0 : o.resolution;
    for (Mark m : applyRules(loc, Zones{l.centre, l.sigmaPlotted, l.ucl, l.lcl, locationStep}, o.locationRules)) {
      m.point += run.firstPoint;
      a.locationMarks.push_back(m);
    }
    const Zones dz{l.dispersionCentre, dispersionSigma(l), l.dispersionUcl, l.dispersionLcl, dispersionStep};
    for (Mark m : applyRules(disp, dz, o.dispersionRules)) {
      m.point += run.firstPoint;
      a.dispersionMarks.push_back(m);
    }
  }
}

const PointLimits* limitsOf(const Analysis& a, std::size_t point) {
  for (const PointLimits& p : a.limits)
    if (point >= p.firstPoint && point <= p.lastPoint) return &p;
  return nullptr;
}

void addCapability(const AnalysisOptions& o, const Sample& sample, Analysis& a) {
  std::vector<bool> leftOut(a.points.size(), false);
  for (const LeftOutPoint& p : a.leftOut) leftOut[p.point] = true;
  std::set<std::size_t> marked;
  for (const Mark& m : a.locationMarks) marked.insert(m.point);
  for (const Mark& m : a.dispersionMarks) marked.insert(m.point);

  std::vector<TolerancePeriod> tolerance = o.tolerance;
  std::sort(tolerance.begin(), tolerance.end(), [](const auto& x, const auto& y) { return x.from < y.from; });
  std::vector<double> all;
  for (std::size_t s = 0; s < tolerance.size(); ++s) {
    CapabilityPeriod period;
    period.from = tolerance[s].from;
    period.tolerance = tolerance[s].limits;
    std::vector<ChartPoint> pts;
    std::vector<std::vector<double>> groups;
    std::vector<double> values;
    bool inControl = true;
    double dispersionUcl = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < a.points.size(); ++i) {
      const std::int64_t t = a.points[i].time;
      if (t < tolerance[s].from || (s + 1 < tolerance.size() && t >= tolerance[s + 1].from) || leftOut[i]) continue;
      pts.push_back(a.points[i]);
      groups.push_back(sample.subgroups[i].values);
      values.insert(values.end(), groups.back().begin(), groups.back().end());
      if (marked.count(i)) inControl = false;
      if (const PointLimits* l = limitsOf(a, i)) dispersionUcl = std::min(dispersionUcl, l->limits.dispersionUcl);
    }
    all.insert(all.end(), values.begin(), values.end());
    std::optional<WithinSigma> within;
    std::vector<double> dispersions;
    if (o.within == WithinMethod::Pooled) {
      within = pooledSigma(groups);
      if (!within && !groups.empty())
        a.warnings.push_back({"no-within", "a pooled standard deviation needs subgroups of two or more values; "
                                           "Cp/Cpk not computed" + (tolerance.size() > 1 ? " (limits from period " + count(s + 1) + ")" : std::string())});
    } else if (auto l = computeLimits(o.kind, o.plan.n, pts)) {
      const double k = static_cast<double>(pts.size());
      const double degrees = o.kind == ChartKind::IndividualsMR ? k - 1 : k * (o.plan.n - 1);
      within = WithinSigma{l->sigmaWithin, l->sigmaMethod, degrees};
    }
    for (const ChartPoint& p : pts)
      if (p.dispersion) dispersions.push_back(*p.dispersion);
    // Ranges that collapse to a few values mean the resolution, not the process, sets
    // sigma; Cp/Cpk would then be inflated.
    std::set<double> distinct;
    for (double d : dispersions)
      if (d < dispersionUcl) distinct.insert(std::nearbyint(d / o.resolution));
    const std::string when = tolerance.size() > 1 ? " (limits from period " + count(s + 1) + ")" : "";
    if (!dispersions.empty() && distinct.size() < 5) {
      period.withheld = true;
      a.warnings.push_back({"resolution", "fewer than 5 distinct range values below the range chart's UCL (" +
                                              count(distinct.size()) + "): the resolution " +
                                              std::to_string(o.resolution) + " is coarse; Cp/Cpk withheld" + when});
    } else if (within && o.resolution > within->sigma) {
      period.withheld = true;
      a.warnings.push_back({"resolution", "the resolution exceeds sigma within; Cp/Cpk withheld" + when});
    }
    period.capability = capability(values, period.tolerance, within, period.withheld);
    period.normality = andersonDarling(values);
    if (period.capability.n < kFewValues)
      a.warnings.push_back({"few-values", "only " + count(static_cast<std::size_t>(period.capability.n)) +
                                              " values: the indices are uncertain" + when});
    if (!inControl) a.warnings.push_back({"not-in-control", "the chart of these values is not in control" + when});
    if (period.normality && !period.normality->normalAt5Percent())
      a.warnings.push_back({"not-normal", "the values are not normal (Anderson-Darling p < 0.05)" + when});
    a.capability.push_back(std::move(period));
  }
  if (!o.distribution) return;
  if (tolerance.empty())
    for (std::size_t i = 0; i < a.points.size(); ++i)
      if (!leftOut[i]) all.insert(all.end(), sample.subgroups[i].values.begin(), sample.subgroups[i].values.end());
  a.histogram = histogram(all, o.resolution);
  a.probabilityPlot = probabilityPlot(all);
}

}  // namespace

Analysis analyse(const std::vector<Observation>& records, const AnalysisOptions& o) {
  Analysis a;
  a.records = static_cast<std::int64_t>(records.size());
  if (!subgroupSizeFits(o.kind, o.plan.n)) {
    a.error = std::string("subgroup size ") + std::to_string(o.plan.n) + " does not fit the " + chartKindName(o.kind) +
              " chart (I-MR 1, X-bar and R 2..10, X-bar and S 2..25)";
    return a;
  }
  if (!(o.resolution > 0) || !std::isfinite(o.resolution)) {
    a.error = "the resolution must be a positive number";
    return a;
  }
  if (!o.plan.everyPiece && o.plan.everyMinutes < 1) {
    a.error = "the sampling period must be at least one minute";
    return a;
  }
  BreakRules breaks = o.breaks;
  for (const TolerancePeriod& s : o.tolerance) breaks.boundaries.push_back(s.from);
  for (const FrozenBaseline& f : o.frozen) breaks.boundaries.push_back(f.from);
  const SplitSeries split = splitSeries(records, o.product, breaks);
  a.deleted = split.deleted;
  a.otherProduct = split.otherProduct;
  a.emptyValues = split.empty;
  a.segments = static_cast<std::int64_t>(split.segments.size());
  const Sample sample = takeSample(split, o.plan);
  a.subgroupsLeftOutEmpty = sample.leftOutEmpty;
  a.piecesUsed = sample.piecesUsed;
  a.points = chartPoints(o.kind, sample);
  if (o.plan.everyPiece)
    a.warnings.push_back({"every-piece", "every piece is charted: run rules assume independent points and will "
                                         "signal often on a stable process"});
  if (a.points.empty()) {
    a.error = "no points to chart";
    return a;
  }
  if (!assignLimits(o, a.points, a)) return a;
  applyAllRules(o, a);
  addCapability(o, sample, a);
  a.ok = true;
  return a;
}

}  // namespace velta::spc
