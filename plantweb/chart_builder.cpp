/*
 * Builds one control chart over a period, from the raw records or, for long spans, from hourly
 * aggregates. The period is cut into stretches wherever a baseline takes effect or is withdrawn.
 * Each stretch is charted against its frozen limits or, without one, against trial limits of its
 * own. Stretches from records and from head-of-run aggregates go through spc::analyse. Every-piece
 * aggregate charts instead get limits straight from merged hourly sums, plus one min/max envelope
 * per hour. Counts, warnings, points, marks and limit runs from all stretches are appended into
 * one ChartResult, and a resolution check runs last over the whole result.
 */
#include "plantweb/chart_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "plantweb/aggregate_store.h"
#include "plantweb/baseline_store.h"
#include "plantweb/request_error.h"
#include "spc/constants.h"

namespace velta::plantweb {

namespace {

// Product 0 becomes a NULL parameter, so IS NOT DISTINCT FROM matches baselines saved without a
// product; any other value matches that product id.
std::optional<QByteArray> productParam(int product) {
  return product == 0 ? std::nullopt : std::optional<QByteArray>(QByteArray::number(product));
}

// from is valid_from in epoch seconds. withdrawn marks a row that ends frozen limits instead of
// setting them.
struct BaselineRow {
  std::int64_t id = 0, from = 0;
  bool withdrawn = false;
  spc::Limits limits;
};

// The baselines of this series made for this chart and plan, in force order (of two for
// the same moment the later one holds).
std::vector<BaselineRow> loadBaselines(plantdb::PgLink& link, const SeriesKey& key, int product,
                                       const ChartQuery& q) {
  // DISTINCT ON (valid_from) with id DESC keeps only the highest id of each valid_from, and the
  // rows come oldest first, which stretchesOf relies on. every_minutes is compared only for timed
  // plans.
  const plantdb::PgResult r = link.exec(
      "SELECT DISTINCT ON (valid_from) id, extract(epoch FROM valid_from)::bigint, withdrawn, centre, ucl, lcl,"
      " dispersion_centre, dispersion_ucl, dispersion_lcl, sigma_within, sigma_method, points"
      " FROM plantweb.baselines WHERE station = $1 AND quantity = $2 AND phase = $3"
      " AND product_id IS NOT DISTINCT FROM $4::bigint AND chart = $5 AND subgroup_size = $6"
      " AND every_piece = $7 AND (every_piece OR every_minutes = $8)"
      " ORDER BY valid_from, id DESC",
      {key.station.toUtf8(), QByteArray(spc::quantityName(key.quantity)), QByteArray::number(key.phase),
       productParam(product), QByteArray(spc::chartKindName(q.kind)), QByteArray::number(q.plan.n),
       q.plan.everyPiece ? "true" : "false", QByteArray::number(q.plan.everyMinutes)});
  std::vector<BaselineRow> out;
  for (int i = 0; i < r.rows(); ++i) {
    BaselineRow b;
    b.id = r.integer(i, 0);
    b.from = r.integer(i, 1);
    // A row with no centre counts as withdrawn too, just like one flagged 't', so it never
    // supplies limits.
    b.withdrawn = r.value(i, 2) == "t" || r.isNull(i, 3);
    // The limit columns start at index 3, in the order that frozenLimitsOf reads them.
    b.limits = frozenLimitsOf(r, i, 3, q.kind, q.plan.n);
    out.push_back(b);
  }
  return out;
}

// A stretch of the period under one word on its limits.
struct Stretch {
  std::int64_t from = 0, to = 0;
  // This points into the vector given to stretchesOf, which must outlive the stretch.
  const BaselineRow* baseline = nullptr;  // none: trial limits
};

// The first loop takes the last row at or before `from` as the starting baseline, since rows are
// ascending. Each row strictly inside the period then closes the current stretch and opens the
// next. Example: from 100 to 500, with rows at 50, 200 (withdrawn) and 300, gives 100–200 under
// row 50, 200–300 trial, and 300–500 under row 300. At least one stretch is always returned.
std::vector<Stretch> stretchesOf(std::int64_t from, std::int64_t to, const std::vector<BaselineRow>& baselines) {
  std::vector<Stretch> out;
  const BaselineRow* current = nullptr;
  for (const BaselineRow& b : baselines)
    if (b.from <= from) current = b.withdrawn ? nullptr : &b;
  std::int64_t start = from;
  for (const BaselineRow& b : baselines) {
    if (b.from <= from || b.from >= to) continue;
    out.push_back({start, b.from, current});
    start = b.from;
    current = b.withdrawn ? nullptr : &b;
  }
  out.push_back({start, to, current});
  return out;
}

// Observations rebuilt from the kept first pieces of each run of each hour: every run's
// pieces carry its start time, and each run starts a segment of its own (as the records
// do: a run is cut at a break, and a new hour restarts the plan).
std::vector<spc::Observation> observationsFromHeads(const std::vector<HourAggregate>& hours, std::int64_t from,
                                                    std::int64_t to, int product, std::vector<std::int64_t>& starts) {
  std::vector<spc::Observation> out;
  for (const HourAggregate& a : hours)
    for (const HeadRun& h : a.heads) {
      // Runs are picked by their start time, so a run that started before `from` is left out even
      // when its hour overlaps the stretch.
      if (h.start < from || h.start >= to) continue;
      // Each run start goes to `starts`, which the caller passes to the engine as segment
      // boundaries.
      starts.push_back(h.start);
      for (double v : h.values) {
        spc::Observation o;
        o.time = h.start;
        o.value = v;
        o.product = product;
        // -1 because these observations come from no single record row.
        o.row = -1;
        out.push_back(o);
      }
    }
  return out;
}

spc::Limits everyPieceLimits(const ChartQuery& q, const std::vector<HourAggregate>& hours, std::int64_t from,
                             std::int64_t to, bool& ok) {
  spc::Limits l;
  l.kind = q.kind;
  l.n = q.plan.n;
  // ok stays false and l keeps its defaults when data are too few. The caller then adds no limit
  // run for the stretch.
  ok = false;
  if (q.kind == spc::ChartKind::IndividualsMR) {
    Moments m;
    std::int64_t mrCount = 0;
    double mrSum = 0;
    for (const HourAggregate& a : hours) {
      if (a.hour < from || a.hour >= to) continue;
      m.merge(a.moments);
      mrCount += a.mrCount;
      mrSum += a.mrSum;
    }
    // Individuals limits need at least two values and two moving ranges.
    if (m.count < 2 || mrCount < 2) return l;
    const double mrBar = mrSum / double(mrCount);
    l.centre = m.mean;
    // 1.128 and 3.267 are d2 and D4 for moving ranges of two. Example: an MR-bar of 0.564 gives
    // sigma 0.5, limits at centre ± 1.5, and an MR upper limit of about 1.843.
    l.sigmaWithin = l.sigmaPlotted = mrBar / 1.128;
    l.ucl = l.centre + 3 * l.sigmaWithin;
    l.lcl = l.centre - 3 * l.sigmaWithin;
    l.dispersionCentre = mrBar;
    l.dispersionUcl = 3.267 * mrBar;
    l.dispersionLcl = 0;
    l.sigmaMethod = "MR-bar/d2";
    l.points = m.count;
    ok = true;
    return l;
  }
  const auto c = spc::chartConstants(q.plan.n);
  EveryPieceStats e;
  for (const HourAggregate& a : hours)
    if (a.hour >= from && a.hour < to) e.merge(a.everyPiece[std::size_t(q.plan.n)]);
  // No constants for this n, or fewer than two subgroups, means no limits.
  if (!c || e.count < 2) return l;
  l.centre = e.sumMean / double(e.count);
  const bool r = q.kind == spc::ChartKind::XbarR;
  // bar is the mean subgroup range for Xbar-R, else the mean standard deviation. The sigma of the
  // plotted means is sigma within divided by the square root of n.
  const double bar = (r ? e.sumRange : e.sumSd) / double(e.count);
  l.sigmaWithin = bar / (r ? c->d2 : c->c4);
  l.sigmaPlotted = l.sigmaWithin / std::sqrt(double(q.plan.n));
  l.ucl = l.centre + (r ? c->A2 : c->A3) * bar;
  l.lcl = l.centre - (r ? c->A2 : c->A3) * bar;
  l.dispersionCentre = bar;
  l.dispersionUcl = (r ? c->D4 : c->B4) * bar;
  l.dispersionLcl = (r ? c->D3 : c->B3) * bar;
  l.sigmaMethod = r ? "R-bar/d2" : "S-bar/c4";
  l.points = e.count;
  ok = true;
  return l;
}

// Ranges that collapse to a few values (or a step coarser than sigma) mean the
// resolution, not the process, sets sigma.
void resolutionWarning(const ChartResult& c, double resolution, std::vector<spc::Warning>& warnings) {
  // At most one warning is added: the function returns at the first run that triggers. Dispersions
  // at or above the run's upper limit are ignored, and each one is counted in resolution steps.
  // Example: resolution 0.1 and ranges 0.2, 0.3, 0.2 and 0.4 give steps 2, 3 and 4. That is three
  // distinct values, fewer than five, so the warning fires.
  for (const LimitsRun& run : c.limits) {
    std::set<double> distinct;
    for (const ChartPointOut& p : c.points)
      if (p.point.time >= run.from && p.point.time < run.to && p.point.dispersion &&
          *p.point.dispersion < run.limits.dispersionUcl)
        distinct.insert(std::nearbyint(*p.point.dispersion / resolution));
    // Xbar-S runs skip the few-values test; the sigma-versus-resolution test applies to every
    // kind.
    const bool few = !c.points.empty() && distinct.size() < 5 && run.limits.kind != spc::ChartKind::XbarS;
    if (few || resolution > run.limits.sigmaWithin) {
      warnings.push_back({"resolution", "the measurement resolution (" + std::to_string(resolution) +
                                            ") is coarse against the spread: ranges collapse to few values "
                                            "and sigma is understated"});
      return;
    }
  }
}

// Records of the period's days whose serial number holds no time (each key's newest
// version), counted once for the whole period: a stretch's own count would count a day
// that two stretches share twice.
std::int64_t countUntimed(plantdb::PgLink& link, const QString& station, std::int64_t from, std::int64_t to) {
  const QByteArray first = wallClockAt(from).date().toString(Qt::ISODate).toLatin1();
  // The last day comes from to - 1 because `to` is exclusive, so a period ending at midnight does
  // not reach into the next day.
  const QByteArray last = wallClockAt(to - 1).date().toString(Qt::ISODate).toLatin1();
  // NOT EXISTS keeps a row only when no higher version shares its day, day_file and sirano.
  return link.exec(
      "SELECT count(*) FROM test_records t WHERE t.station = $1 AND t.day BETWEEN $2::date AND $3::date"
      " AND t.stored_at IS NULL AND NOT EXISTS (SELECT 1 FROM test_records n WHERE n.station = $1"
      "  AND n.day BETWEEN $2::date AND $3::date AND n.day = t.day AND n.day_file = t.day_file"
      "  AND n.sirano = t.sirano AND n.version > t.version)",
      {station.toUtf8(), first, last}).integer(0, 0);
}

}  // namespace

QString localText(std::int64_t seconds) { return wallClockAt(seconds).toString(Qt::ISODate); }

// Runs a single observation at `at` through assignProducts, so the plan is read the same way as
// for real records.
int productAt(const std::vector<spc::ProductPeriod>& plan, std::int64_t at) {
  std::vector<spc::Observation> one(1);
  one[0].time = at;
  spc::assignProducts(one, plan);
  return one[0].product;
}

ChartResult computeChart(plantdb::PgLink& link, const ChartQuery& q, ChartSource source) {
  ChartResult out;
  const SeriesKey key{q.series.station, q.series.quantity, q.series.phase};
  const std::vector<spc::ProductPeriod> plan = productPlan(link, key.station);
  // Without a named product, the product running in the period's last second is used, for both the
  // baselines and the aggregates.
  out.product = q.series.product.value_or(productAt(plan, q.series.to - 1));
  // Automatic picks raw records for spans up to kRawSpanSeconds and aggregates beyond that.
  if (source == ChartSource::Automatic)
    source = q.series.to - q.series.from <= kRawSpanSeconds ? ChartSource::Records : ChartSource::Aggregates;
  out.source = source;
  // Aggregates refuse timed plans more often than every 60 minutes, and every-piece subgroups
  // above kMaxEveryPieceN. The message gives kRawSpanSeconds in whole days, rounded down.
  if (source == ChartSource::Aggregates && !q.plan.everyPiece && q.plan.everyMinutes < 60)
    throw RequestError(400, QStringLiteral("a plan more often than every 60 minutes is drawn over at most %1 days")
                                .arg(kRawSpanSeconds / 86400));
  if (source == ChartSource::Aggregates && q.plan.everyPiece && q.plan.n > kMaxEveryPieceN)
    throw RequestError(400, QStringLiteral("every piece in subgroups of more than %1 is drawn over at most %2 days")
                                .arg(kMaxEveryPieceN).arg(kRawSpanSeconds / 86400));
  const double resolution = spc::resolutionOf(q.series.quantity);
  // The baselines are loaded once for the whole period and shared by every stretch.
  const std::vector<BaselineRow> baselines = loadBaselines(link, key, out.product, q);

  std::vector<HourAggregate> hours;
  if (source == ChartSource::Aggregates) {
    AggregateParts parts;
    // Head runs are loaded only for timed plans. Every-piece statistics of size n are loaded only
    // for subgrouped every-piece charts; individuals every-piece charts use the hourly moments.
    parts.heads = !q.plan.everyPiece;
    parts.headValues = q.plan.n;
    if (q.plan.everyPiece && q.kind != spc::ChartKind::IndividualsMR) parts.everyPieceN = q.plan.n;
    // Reading starts at the hour that holds `from`. That hour's counts are skipped below when it
    // starts before `from`.
    hours = loadHourAggregates(link, key, out.product, floorHour(q.series.from), q.series.to, parts);
    for (const HourAggregate& a : hours) {
      if (a.hour < q.series.from) continue;
      // The record count is the values, the empty ones and the deleted ones together.
      out.records += a.moments.count + a.empty + a.deleted;
      out.deleted += a.deleted;
      out.empty += a.empty;
    }
  } else {
    // Only the records source reports untimed records.
    out.untimed = countUntimed(link, key.station, q.series.from, q.series.to);
  }

  for (const Stretch& s : stretchesOf(q.series.from, q.series.to, baselines)) {
    // Every-piece aggregate charts have no points. Their limits come from the baseline or the
    // merged sums, and each hour with data becomes one envelope.
    if (source == ChartSource::Aggregates && q.plan.everyPiece) {
      bool ok = false;
      spc::Limits l = s.baseline ? s.baseline->limits : everyPieceLimits(q, hours, s.from, s.to, ok);
      // Baseline limits are used as stored; ok only tells whether trial limits could be computed.
      if (s.baseline) ok = true;
      l.trial = !s.baseline;
      if (ok) out.limits.push_back({s.from, s.to, s.baseline ? std::optional(s.baseline->id) : std::nullopt, l});
      for (const HourAggregate& a : hours) {
        if (a.hour < s.from || a.hour >= s.to) continue;
        ChartResult::HourEnvelope env;
        env.hour = a.hour;
        if (q.kind == spc::ChartKind::IndividualsMR) {
          if (a.moments.count == 0) continue;
          env.subgroups = a.moments.count;
          env.minLocation = a.min, env.maxLocation = a.max;
          env.hasDispersion = a.mrCount > 0;
          // For individuals, the dispersion envelope runs from 0 to the hour's largest moving
          // range.
          env.minDispersion = 0, env.maxDispersion = a.mrMax;
        } else {
          const EveryPieceStats& e = a.everyPiece[std::size_t(q.plan.n)];
          // Empty subgroups are counted before the empty-hour skip, so an hour with nothing
          // charted still reports them.
          out.subgroupsLeftOut += e.leftOutEmpty;
          if (e.count == 0) continue;
          env.subgroups = e.count;
          env.minLocation = e.minMean, env.maxLocation = e.maxMean;
          env.hasDispersion = true;
          const bool r = q.kind == spc::ChartKind::XbarR;
          env.minDispersion = r ? e.minRange : e.minSd;
          env.maxDispersion = r ? e.maxRange : e.maxSd;
        }
        out.envelopes.push_back(env);
      }
      continue;
    }
    spc::AnalysisOptions o;
    o.kind = q.kind;
    o.plan = q.plan;
    o.resolution = resolution;
    o.product = out.product;
    o.locationRules = q.rules;
    // Dispersion charts get only rule 1, whatever location rules were asked for, unless rules are
    // off.
    o.dispersionRules = q.rules == spc::RuleSet::None ? spc::RuleSet::None : spc::RuleSet::Rule1Only;
    o.distribution = false;
    // A baseline is passed as a frozen set starting at the stretch start, so the engine uses its
    // limits for this stretch.
    if (s.baseline) o.frozen.push_back({s.from, s.baseline->limits});
    std::vector<spc::Observation> obs;
    SeriesRecords records;
    if (source == ChartSource::Records) {
      // Records are read per stretch, so each analysis sees only its own stretch.
      records = loadSeries(link, key, s.from, s.to, plan);
      obs = records.observations;
    } else {
      o.breaks.maxGapSeconds = 0;
      // Each head run starts its own segment through o.breaks.boundaries.
      obs = observationsFromHeads(hours, s.from, s.to, out.product, o.breaks.boundaries);
    }
    const spc::Analysis a = spc::analyse(obs, o);
    // Aggregate counts were already added once above; only raw analyses add theirs here.
    if (source == ChartSource::Records) {
      out.records += a.records;
      out.deleted += a.deleted;
      out.otherProduct += a.otherProduct;
      out.empty += a.emptyValues;
    }
    out.subgroupsLeftOut += a.subgroupsLeftOutEmpty;
    // Warnings are kept once per code across all stretches.
    for (const spc::Warning& w : a.warnings)
      if (std::none_of(out.warnings.begin(), out.warnings.end(), [&](const spc::Warning& x) { return x.code == w.code; }))
        out.warnings.push_back(w);
    // A stretch with neither points nor records stays silent. One with data but no limits gets a
    // no-limits warning naming its times.
    if (!a.ok && (!a.points.empty() || a.records > 0))
      out.warnings.push_back({"no-limits", "from " + localText(s.from).toStdString() + " to " +
                                               localText(s.to).toStdString() + ": " + a.error});
    // Marks index points within this stretch's analysis, so they are shifted by the number of
    // points already in out.
    const std::size_t base = out.points.size();
    for (const spc::ChartPoint& p : a.points) {
      ChartPointOut c;
      c.point = p;
      if (source == ChartSource::Records) {
        // firstRow and lastRow index the stretch's records and are mapped back to their
        // references; aggregate points have none.
        c.first = records.refs[std::size_t(p.firstRow)];
        c.last = records.refs[std::size_t(p.lastRow)];
      }
      out.points.push_back(std::move(c));
    }
    for (const spc::Mark& m : a.locationMarks) out.points[base + m.point].marks.push_back({false, m.rule});
    for (const spc::Mark& m : a.dispersionMarks) out.points[base + m.point].marks.push_back({true, m.rule});
    for (const spc::PointLimits& pl : a.limits)
      out.limits.push_back({s.from, s.to, s.baseline ? std::optional(s.baseline->id) : std::nullopt, pl.limits});
  }
  // The check runs once over all stretches and adds at most one warning.
  resolutionWarning(out, resolution, out.warnings);
  return out;
}

}  // namespace velta::plantweb
