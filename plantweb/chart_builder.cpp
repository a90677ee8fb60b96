#include "plantweb/chart_builder.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "plantweb/aggregate_store.h"
#include "plantweb/request_error.h"
#include "spc/constants.h"

namespace velta::plantweb {

namespace {

constexpr std::int64_t kHour = 3600;

std::int64_t floorHour(std::int64_t t) {
  const std::int64_t r = t % kHour;
  return t - (r < 0 ? r + kHour : r);
}

std::optional<QByteArray> productParam(int product) {
  return product == 0 ? std::nullopt : std::optional<QByteArray>(QByteArray::number(product));
}

struct BaselineRow {
  std::int64_t id = 0, from = 0;
  bool withdrawn = false;
  spc::Limits limits;
};

// The baselines of this series made for this chart and plan, in force order (of two for
// the same moment the later one holds).
std::vector<BaselineRow> loadBaselines(plantdb::PgLink& link, const SeriesKey& key, int product,
                                       const ChartQuery& q) {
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
    b.withdrawn = r.value(i, 2) == "t" || r.isNull(i, 3);
    spc::Limits& l = b.limits;
    l.kind = q.kind;
    l.n = q.plan.n;
    l.centre = r.value(i, 3).toDouble();
    l.ucl = r.value(i, 4).toDouble();
    l.lcl = r.value(i, 5).toDouble();
    l.dispersionCentre = r.value(i, 6).toDouble();
    l.dispersionUcl = r.value(i, 7).toDouble();
    l.dispersionLcl = r.value(i, 8).toDouble();
    l.sigmaWithin = r.value(i, 9).toDouble();
    l.sigmaPlotted = q.kind == spc::ChartKind::IndividualsMR ? l.sigmaWithin : l.sigmaWithin / std::sqrt(double(q.plan.n));
    l.sigmaMethod = r.value(i, 10).toStdString();
    l.points = r.integer(i, 11);
    l.trial = false;
    out.push_back(b);
  }
  return out;
}

// A stretch of the period under one word on its limits.
struct Stretch {
  std::int64_t from = 0, to = 0;
  const BaselineRow* baseline = nullptr;  // none: trial limits
};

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
      if (h.start < from || h.start >= to) continue;
      starts.push_back(h.start);
      for (double v : h.values) {
        spc::Observation o;
        o.time = h.start;
        o.value = v;
        o.product = product;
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
    if (m.count < 2 || mrCount < 2) return l;
    const double mrBar = mrSum / double(mrCount);
    l.centre = m.mean;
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
  if (!c || e.count < 2) return l;
  l.centre = e.sumMean / double(e.count);
  const bool r = q.kind == spc::ChartKind::XbarR;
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
  for (const LimitsRun& run : c.limits) {
    std::set<double> distinct;
    for (const ChartPointOut& p : c.points)
      if (p.point.time >= run.from && p.point.time < run.to && p.point.dispersion &&
          *p.point.dispersion < run.limits.dispersionUcl)
        distinct.insert(std::nearbyint(*p.point.dispersion / resolution));
    const bool few = !c.points.empty() && distinct.size() < 5 && run.limits.kind != spc::ChartKind::XbarS;
    if (few || resolution > run.limits.sigmaWithin) {
      warnings.push_back({"resolution", "the measurement resolution (" + std::to_string(resolution) +
                                            ") is coarse against the spread: ranges collapse to few values "
                                            "and sigma is understated"});
      return;
    }
  }
}

}  // namespace

QString localText(std::int64_t seconds) { return wallClockAt(seconds).toString(Qt::ISODate); }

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
  out.product = q.series.product.value_or(productAt(plan, q.series.to - 1));
  if (source == ChartSource::Automatic)
    source = q.series.to - q.series.from <= kRawSpanSeconds ? ChartSource::Records : ChartSource::Aggregates;
  out.source = source;
  if (source == ChartSource::Aggregates && !q.plan.everyPiece && q.plan.everyMinutes < 60)
    throw RequestError(400, QStringLiteral("a plan more often than every 60 minutes is drawn over at most %1 days")
                                .arg(kRawSpanSeconds / 86400));
  if (source == ChartSource::Aggregates && q.plan.everyPiece && q.plan.n > kMaxEveryPieceN)
    throw RequestError(400, QStringLiteral("every piece in subgroups of more than %1 is drawn over at most %2 days")
                                .arg(kMaxEveryPieceN).arg(kRawSpanSeconds / 86400));
  const double resolution = spc::resolutionOf(q.series.quantity);
  const std::vector<BaselineRow> baselines = loadBaselines(link, key, out.product, q);

  std::vector<HourAggregate> hours;
  if (source == ChartSource::Aggregates) {
    hours = loadHourAggregates(link, key, out.product, floorHour(q.series.from), q.series.to, !q.plan.everyPiece);
    for (const HourAggregate& a : hours) {
      if (a.hour < q.series.from) continue;
      out.records += a.moments.count + a.empty + a.deleted;
      out.deleted += a.deleted;
      out.empty += a.empty;
    }
  } else {
    out.untimed = 0;
  }

  for (const Stretch& s : stretchesOf(q.series.from, q.series.to, baselines)) {
    if (source == ChartSource::Aggregates && q.plan.everyPiece) {
      bool ok = false;
      spc::Limits l = s.baseline ? s.baseline->limits : everyPieceLimits(q, hours, s.from, s.to, ok);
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
          env.minDispersion = 0, env.maxDispersion = a.mrMax;
        } else {
          const EveryPieceStats& e = a.everyPiece[std::size_t(q.plan.n)];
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
    o.dispersionRules = q.rules == spc::RuleSet::None ? spc::RuleSet::None : spc::RuleSet::Rule1Only;
    if (s.baseline) o.frozen.push_back({s.from, s.baseline->limits});
    std::vector<spc::Observation> obs;
    SeriesRecords records;
    if (source == ChartSource::Records) {
      records = loadSeries(link, key, s.from, s.to, plan);
      obs = records.observations;
      *out.untimed += records.untimed;
    } else {
      o.breaks.maxGapSeconds = 0;
      obs = observationsFromHeads(hours, s.from, s.to, out.product, o.breaks.boundaries);
    }
    const spc::Analysis a = spc::analyse(obs, o);
    if (source == ChartSource::Records) {
      out.records += a.records;
      out.deleted += a.deleted;
      out.otherProduct += a.otherProduct;
      out.empty += a.emptyValues;
    }
    out.subgroupsLeftOut += a.subgroupsLeftOutEmpty;
    for (const spc::Warning& w : a.warnings)
      if (std::none_of(out.warnings.begin(), out.warnings.end(), [&](const spc::Warning& x) { return x.code == w.code; }))
        out.warnings.push_back(w);
    if (!a.ok && (!a.points.empty() || a.records > 0))
      out.warnings.push_back({"no-limits", "from " + localText(s.from).toStdString() + " to " +
                                               localText(s.to).toStdString() + ": " + a.error});
    const std::size_t base = out.points.size();
    for (const spc::ChartPoint& p : a.points) {
      ChartPointOut c;
      c.point = p;
      if (source == ChartSource::Records) {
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
  resolutionWarning(out, resolution, out.warnings);
  return out;
}

namespace {

QJsonValue num(double x) { return std::isfinite(x) ? QJsonValue(x) : QJsonValue(); }

QJsonObject refJson(const RecordRef& r) {
  return {{"day", r.day.toString(Qt::ISODate)}, {"dayFile", r.dayFile}, {"sirano", r.sirano}, {"serial", r.serial}};
}

QJsonObject limitsJson(const LimitsRun& run) {
  const spc::Limits& l = run.limits;
  QJsonObject zones;
  for (int k = 1; k <= 2; ++k) {
    zones[QStringLiteral("+%1").arg(k)] = num(l.centre + k * l.sigmaPlotted);
    zones[QStringLiteral("-%1").arg(k)] = num(l.centre - k * l.sigmaPlotted);
  }
  return {{"from", localText(run.from)},
          {"to", localText(run.to)},
          {"trial", !run.baseline},
          {"label", run.baseline ? QStringLiteral("baseline") : QStringLiteral("trial")},
          {"baseline", run.baseline ? QJsonValue(qint64(*run.baseline)) : QJsonValue()},
          {"centre", num(l.centre)},
          {"ucl", num(l.ucl)},
          {"lcl", num(l.lcl)},
          {"zones", zones},
          {"dispersion", QJsonObject{{"centre", num(l.dispersionCentre)}, {"ucl", num(l.dispersionUcl)},
                                     {"lcl", num(l.dispersionLcl)}}},
          {"sigmaWithin", num(l.sigmaWithin)},
          {"sigmaPlotted", num(l.sigmaPlotted)},
          {"sigmaMethod", QString::fromStdString(l.sigmaMethod)},
          {"points", qint64(l.points)}};
}

struct Note {
  std::int64_t time = 0;
  QJsonObject json;
};

std::vector<Note> loadNotes(plantdb::PgLink& link, const ChartQuery& q, int product) {
  const plantdb::PgResult r = link.exec(
      "SELECT extract(epoch FROM point_time)::bigint, text, written_by, to_char(written_at, 'YYYY-MM-DD\"T\"HH24:MI:SSOF')"
      " FROM plantweb.notes WHERE station = $1 AND quantity = $2 AND phase = $3"
      " AND product_id IS NOT DISTINCT FROM $4::bigint AND point_time >= $5::timestamp AND point_time < $6::timestamp"
      " ORDER BY point_time, id LIMIT 10000",
      {q.series.station.toUtf8(), QByteArray(spc::quantityName(q.series.quantity)), QByteArray::number(q.series.phase),
       productParam(product), timestampText(q.series.from), timestampText(q.series.to)});
  std::vector<Note> out;
  for (int i = 0; i < r.rows(); ++i)
    out.push_back({r.integer(i, 0), QJsonObject{{"text", QString::fromUtf8(r.value(i, 1))},
                                                {"by", QString::fromUtf8(r.value(i, 2))},
                                                {"at", QString::fromLatin1(r.value(i, 3))}}});
  return out;
}

QJsonObject markCounts(const std::map<int, qint64>& m) {
  QJsonObject o;
  for (const auto& [rule, n] : m) o[QString::number(rule)] = n;
  return o;
}

}  // namespace

QJsonObject chartJson(plantdb::PgLink& link, const ChartQuery& q) {
  const ChartResult c = computeChart(link, q);
  const std::vector<Note> notes = loadNotes(link, q, c.product);
  QJsonObject out{{"station", q.series.station},
                  {"product", c.product},
                  {"quantity", QString::fromLatin1(spc::quantityName(q.series.quantity))},
                  {"phase", q.series.phase},
                  {"from", localText(q.series.from)},
                  {"to", localText(q.series.to)},
                  {"chart", QString::fromLatin1(spc::chartKindName(q.kind))},
                  {"plan", QJsonObject{{"n", q.plan.n},
                                       {"every", q.plan.everyPiece ? QJsonValue(QStringLiteral("piece"))
                                                                   : QJsonValue(q.plan.everyMinutes)}}},
                  {"rules", QString::fromLatin1(spc::ruleSetName(q.rules))},
                  {"resolution", spc::resolutionOf(q.series.quantity)},
                  {"source", c.source == ChartSource::Records ? QStringLiteral("records") : QStringLiteral("aggregates")}};
  QJsonArray limits;
  for (const LimitsRun& run : c.limits) limits.append(limitsJson(run));
  out["limits"] = limits;
  if (!c.limits.empty())
    out["sigma"] = QJsonObject{{"method", QString::fromStdString(c.limits.back().limits.sigmaMethod)},
                               {"within", num(c.limits.back().limits.sigmaWithin)},
                               {"plotted", num(c.limits.back().limits.sigmaPlotted)}};
  out["leftOut"] = QJsonObject{{"records", qint64(c.records)},
                               {"empty", qint64(c.empty)},
                               {"deleted", qint64(c.deleted)},
                               {"otherProduct", qint64(c.otherProduct)},
                               {"untimed", c.untimed ? QJsonValue(qint64(*c.untimed)) : QJsonValue()},
                               {"subgroupsEmpty", qint64(c.subgroupsLeftOut)}};
  std::vector<spc::Warning> warnings = c.warnings;
  if (q.plan.everyPiece && c.source == ChartSource::Aggregates)
    warnings.push_back({"no-marks", "every piece over a long range is drawn from hourly figures: rule marks need the "
                                    "points; choose a shorter period or a sampled plan"});
  QJsonArray w;
  for (const spc::Warning& x : warnings)
    w.append(QJsonObject{{"code", QString::fromStdString(x.code)}, {"text", QString::fromStdString(x.text)}});
  out["warnings"] = w;

  const std::int64_t span = q.series.to - q.series.from;
  auto bucketOf = [&](std::int64_t t) {
    const long double f = (long double)(t - q.series.from) * q.width / (long double)span;
    return std::clamp<std::int64_t>(std::int64_t(f), 0, q.width - 1);
  };
  auto bucketStart = [&](std::int64_t b) {
    return q.series.from + std::int64_t((long double)span * b / q.width);
  };
  if (c.envelopes.empty() && c.points.size() <= std::size_t(q.width)) {
    QJsonArray points;
    std::size_t note = 0;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      const ChartPointOut& p = c.points[i];
      QJsonObject o{{"time", localText(p.point.time)},
                    {"value", num(p.point.location)},
                    {"dispersion", p.point.dispersion ? num(*p.point.dispersion) : QJsonValue()},
                    {"n", q.plan.n}};
      if (p.first) o["pieces"] = QJsonObject{{"first", refJson(*p.first)}, {"last", refJson(*p.last)}};
      QJsonArray marks;
      for (const auto& [dispersion, rule] : p.marks)
        marks.append(QJsonObject{{"chart", dispersion ? QStringLiteral("dispersion") : QStringLiteral("location")},
                                 {"rule", rule}});
      o["marks"] = marks;
      // Notes on this point: at its time, up to the next point's.
      const std::int64_t next = i + 1 < c.points.size() ? c.points[i + 1].point.time : q.series.to;
      QJsonArray pointNotes;
      while (note < notes.size() && notes[note].time < p.point.time) ++note;
      for (std::size_t k = note; k < notes.size() && notes[k].time < next && notes[k].time == p.point.time; ++k)
        pointNotes.append(notes[k].json);
      o["notes"] = pointNotes;
      points.append(o);
    }
    out["points"] = points;
    return out;
  }
  struct Bucket {
    qint64 count = 0, notes = 0;
    double lo = 0, hi = 0, dlo = 0, dhi = 0;
    bool any = false, anyD = false;
    std::map<int, qint64> locMarks, dispMarks;
  };
  std::map<std::int64_t, Bucket> buckets;
  auto addTo = [](Bucket& b, double lo, double hi, std::optional<std::pair<double, double>> d, qint64 n) {
    b.lo = b.any ? std::min(b.lo, lo) : lo;
    b.hi = b.any ? std::max(b.hi, hi) : hi;
    b.any = true;
    if (d) {
      b.dlo = b.anyD ? std::min(b.dlo, d->first) : d->first;
      b.dhi = b.anyD ? std::max(b.dhi, d->second) : d->second;
      b.anyD = true;
    }
    b.count += n;
  };
  for (const ChartPointOut& p : c.points) {
    Bucket& b = buckets[bucketOf(p.point.time)];
    std::optional<std::pair<double, double>> d;
    if (p.point.dispersion) d = std::pair(*p.point.dispersion, *p.point.dispersion);
    addTo(b, p.point.location, p.point.location, d, 1);
    for (const auto& [dispersion, rule] : p.marks) ++(dispersion ? b.dispMarks : b.locMarks)[rule];
  }
  for (const ChartResult::HourEnvelope& e : c.envelopes) {
    std::optional<std::pair<double, double>> d;
    if (e.hasDispersion) d = std::pair(e.minDispersion, e.maxDispersion);
    addTo(buckets[bucketOf(std::max(e.hour, q.series.from))], e.minLocation, e.maxLocation, d, e.subgroups);
  }
  for (const Note& n : notes) ++buckets[bucketOf(n.time)].notes;
  QJsonArray out2;
  for (const auto& [index, b] : buckets) {
    if (!b.any && b.notes == 0) continue;
    out2.append(QJsonObject{
        {"from", localText(bucketStart(index))},
        {"to", localText(bucketStart(index + 1))},
        {"count", b.count},
        {"location", b.any ? QJsonValue(QJsonObject{{"min", num(b.lo)}, {"max", num(b.hi)}}) : QJsonValue()},
        {"dispersion", b.anyD ? QJsonValue(QJsonObject{{"min", num(b.dlo)}, {"max", num(b.dhi)}}) : QJsonValue()},
        {"marks", QJsonObject{{"location", markCounts(b.locMarks)}, {"dispersion", markCounts(b.dispMarks)}}},
        {"notes", b.notes}});
  }
  out["buckets"] = out2;
  out["width"] = q.width;
  return out;
}

QJsonObject piecesJson(plantdb::PgLink& link, const SeriesQuery& q, int limit) {
  if (q.to - q.from > kRawSpanSeconds)
    throw RequestError(400, QStringLiteral("the pieces of at most %1 days are listed at once").arg(kRawSpanSeconds / 86400));
  const SeriesKey key{q.station, q.quantity, q.phase};
  const std::vector<spc::ProductPeriod> plan = productPlan(link, key.station);
  const int product = q.product.value_or(productAt(plan, q.to - 1));
  const SeriesRecords s = loadSeries(link, key, q.from, q.to, plan);
  QJsonArray pieces;
  bool more = false;
  for (const spc::Observation& o : s.observations) {
    if (o.deleted || o.product != product) continue;
    if (pieces.size() >= limit) {
      more = true;
      break;
    }
    const RecordRef& r = s.refs[std::size_t(o.row)];
    QJsonObject p = refJson(r);
    p["station"] = q.station;
    p["time"] = localText(o.time);
    p["value"] = num(o.value);
    pieces.append(p);
  }
  return {{"pieces", pieces}, {"more", more}, {"product", product}};
}

}  // namespace velta::plantweb
