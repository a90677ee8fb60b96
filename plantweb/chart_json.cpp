/*
 * Turns a computed chart into the API's JSON answer. chartJson calls computeChart, then loads the
 * notes for the same series and the product the chart settled on, and writes the query back, the
 * limits per stretch, the last stretch's sigma, the left-out counts and the warnings. When there
 * are no hour envelopes and the points fit in `width`, each point is written with its pieces,
 * marks and notes. Otherwise points, envelopes and notes are folded into `width` equal slices of
 * the period. piecesJson lists the raw pieces behind a point or a bucket, capped at `limit`, with
 * a flag for more.
 */
#include "plantweb/chart_json.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <map>

#include "plantweb/aggregate_store.h"
#include "plantweb/chart_builder.h"
#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

// Product 0 becomes SQL NULL, so the IS NOT DISTINCT FROM in loadNotes matches the notes written
// with no product.
std::optional<QByteArray> productParam(int product) {
  return product == 0 ? std::nullopt : std::optional<QByteArray>(QByteArray::number(product));
}

}  // namespace

namespace {

// JSON has no NaN or infinity, so any non-finite statistic is written as null.
QJsonValue num(double x) { return std::isfinite(x) ? QJsonValue(x) : QJsonValue(); }

QJsonObject refJson(const RecordRef& r) {
  return {{"day", r.day.toString(Qt::ISODate)}, {"dayFile", r.dayFile}, {"sirano", r.sirano}, {"serial", r.serial}};
}

// Zones lie one and two plotted sigmas from the centre: centre 10 with sigmaPlotted 0.5 gives +1
// 10.5, +2 11, -1 9.5, -2 9.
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

// Reads notes whose time falls in [from, to), ordered by time and then id, which is the order the
// point walk in chartJson relies on. At most 10000 rows are read.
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

// Keys are rule numbers as text; values count the marks of that rule.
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
  // The top-level sigma repeats the estimate of the last stretch only.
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
  // Per-hour sums carry no points, so an every-piece chart served from aggregates can show no
  // marks; the warning says so.
  if (q.plan.everyPiece && c.source == ChartSource::Aggregates)
    warnings.push_back({"no-marks", "every piece over a long range is drawn from hourly figures: rule marks need the "
                                    "points; choose a shorter period or a sampled plan"});
  QJsonArray w;
  for (const spc::Warning& x : warnings)
    w.append(QJsonObject{{"code", QString::fromStdString(x.code)}, {"text", QString::fromStdString(x.text)}});
  out["warnings"] = w;

  // bucketOf maps a time to its share of the period. From 0, a span of 86400 and width 1000 put t
  // = 43200 in bucket 500. The clamp keeps a time at `to`, or before `from`, inside 0..width-1.
  const std::int64_t span = q.series.to - q.series.from;
  auto bucketOf = [&](std::int64_t t) {
    const long double f = (long double)(t - q.series.from) * q.width / (long double)span;
    return std::clamp<std::int64_t>(std::int64_t(f), 0, q.width - 1);
  };
  // This inverts bucketOf, rounding down; bucketStart(width) equals `to`, so the last bucket ends
  // at the period's end.
  auto bucketStart = [&](std::int64_t b) {
    return q.series.from + std::int64_t((long double)span * b / q.width);
  };
  // Points are listed one by one only when none came from aggregates and there are no more of them
  // than buckets.
  if (c.envelopes.empty() && c.points.size() <= std::size_t(q.width)) {
    QJsonArray points;
    std::size_t note = 0;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      const ChartPointOut& p = c.points[i];
      QJsonObject o{{"time", localText(p.point.time)},
                    {"value", num(p.point.location)},
                    {"dispersion", p.point.dispersion ? num(*p.point.dispersion) : QJsonValue()},
                    {"n", q.plan.n}};
      // Pieces appear only for points read from the records, where `first` is set.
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
      // A note must also match the point's own time exactly to be attached to it.
      for (std::size_t k = note; k < notes.size() && notes[k].time < next && notes[k].time == p.point.time; ++k)
        pointNotes.append(notes[k].json);
      o["notes"] = pointNotes;
      points.append(o);
    }
    out["points"] = points;
    return out;
  }
  // lo/hi and dlo/dhi hold the location and dispersion envelopes. any and anyD mark whether a
  // bound has been set yet, so the first value replaces the zero defaults instead of being
  // compared with them.
  struct Bucket {
    qint64 count = 0, notes = 0;
    double lo = 0, hi = 0, dlo = 0, dhi = 0;
    bool any = false, anyD = false;
    std::map<int, qint64> locMarks, dispMarks;
  };
  std::map<std::int64_t, Bucket> buckets;
  // Widens a bucket's envelopes and adds n subgroups: 1 per point, or the hour's subgroup count
  // per envelope.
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
    // An hour that starts before the period is counted in the period's first bucket.
    addTo(buckets[bucketOf(std::max(e.hour, q.series.from))], e.minLocation, e.maxLocation, d, e.subgroups);
  }
  // Notes add buckets of their own, so a slice holding only notes is still written, with null
  // envelopes.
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
  // Pieces come from the raw records only, so a period is limited to kRawSpanSeconds (7 days).
  if (q.to - q.from > kRawSpanSeconds)
    throw RequestError(400, QStringLiteral("the pieces of at most %1 days are listed at once").arg(kRawSpanSeconds / 86400));
  const SeriesKey key{q.station, q.quantity, q.phase};
  const std::vector<spc::ProductPeriod> plan = productPlan(link, key.station);
  // With no product asked for, the product is the one the plan names at the period's last second.
  const int product = q.product.value_or(productAt(plan, q.to - 1));
  const SeriesRecords s = loadSeries(link, key, q.from, q.to, plan);
  QJsonArray pieces;
  bool more = false;
  for (const spc::Observation& o : s.observations) {
    // Deleted pieces and other products' pieces are skipped before the limit is checked, so
    // `limit` counts listed pieces only. `more` is set only when one more matching piece exists.
    if (o.deleted || o.product != product) continue;
    if (pieces.size() >= limit) {
      more = true;
      break;
    }
    // o.row indexes the refs loaded alongside the observations.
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
