/*
 * Builds the capability page's JSON for one series. It checks the period, reads the raw records
 * through the station's product plan, gathers the tolerance periods and the baselines in force
 * before the period's end, and passes all of them to spc::analyse. The anonymous helpers only turn
 * the engine's optional values, indices and periods into JSON, with null standing for anything
 * absent, so every key of a block is present. When the analysis fails, the answer still carries
 * the counts, the warnings and the error, but it has no chart limits, histogram or plot.
 */
#include "plantweb/capability_report.h"

#include <QJsonArray>

#include "plantweb/limits_store.h"
#include "plantweb/request_error.h"
#include "plantweb/series_source.h"

namespace velta::plantweb {

namespace {

// An empty optional becomes JSON null rather than a missing key.
QJsonValue optional(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

// An index is null when the engine gave none. Otherwise it has its value, plus ci95 as an object
// with lower and upper, or null when the engine computed no interval.
QJsonValue index(const std::optional<spc::Index>& i) {
  if (!i) return QJsonValue();
  QJsonObject o{{QStringLiteral("value"), i->value}};
  o.insert(QStringLiteral("ci95"), i->ci95 ? QJsonValue(QJsonObject{{QStringLiteral("lower"), i->ci95->lower},
                                                                    {QStringLiteral("upper"), i->ci95->upper}})
                                           : QJsonValue());
  return o;
}

// Each of lsl, usl and target is null when that limit is unset, as happens for a one-sided
// tolerance.
QJsonObject tolerance(const spc::ToleranceLimits& t) {
  return QJsonObject{{QStringLiteral("lsl"), optional(t.lsl)},
                     {QStringLiteral("usl"), optional(t.usl)},
                     {QStringLiteral("target"), optional(t.target)}};
}

// `to` is not held by the period itself. The caller passes the next period's start, or the
// request's end for the last period.
QJsonObject period(const spc::CapabilityPeriod& p, std::int64_t to) {
  const spc::Capability& c = p.capability;
  // mean is null when n is zero, since no values give no mean. The Cp and Cpk method names are
  // copied from the engine as text.
  QJsonObject o{{QStringLiteral("from"), localTimeText(p.from)},
                {QStringLiteral("to"), localTimeText(to)},
                {QStringLiteral("tolerance"), tolerance(p.tolerance)},
                {QStringLiteral("n"), qint64(c.n)},
                {QStringLiteral("mean"), c.n ? QJsonValue(c.mean) : QJsonValue()},
                {QStringLiteral("withheld"), p.withheld},
                {QStringLiteral("cp"), index(c.cp)},
                {QStringLiteral("cpk"), index(c.cpk)},
                {QStringLiteral("cpu"), index(c.cpu)},
                {QStringLiteral("cpl"), index(c.cpl)},
                {QStringLiteral("pp"), index(c.pp)},
                {QStringLiteral("ppk"), index(c.ppk)},
                {QStringLiteral("ppu"), index(c.ppu)},
                {QStringLiteral("ppl"), index(c.ppl)},
                {QStringLiteral("cpMethod"), QString::fromStdString(c.cpMethod)},
                {QStringLiteral("cpkMethod"), QString::fromStdString(c.cpkMethod)}};
  // sigmaOverall always names the sample standard deviation with n - 1; it is null when the engine
  // produced no overall sigma.
  o.insert(QStringLiteral("sigmaOverall"),
           c.sigmaOverall ? QJsonValue(QJsonObject{{QStringLiteral("value"), *c.sigmaOverall},
                                                   {QStringLiteral("method"), QStringLiteral("sample standard deviation (n - 1)")}})
                          : QJsonValue());
  // sigmaWithin carries the engine's own method name and degrees of freedom, so a pooled sigma and
  // a chart-based sigma can be told apart by the reader.
  o.insert(QStringLiteral("sigmaWithin"),
           c.within ? QJsonValue(QJsonObject{{QStringLiteral("value"), c.within->sigma},
                                             {QStringLiteral("method"), QString::fromStdString(c.within->method)},
                                             {QStringLiteral("degreesOfFreedom"), c.within->degrees}})
                    : QJsonValue());
  // normality is null when the engine reports no test for the period.
  o.insert(QStringLiteral("normality"),
           p.normality ? QJsonValue(QJsonObject{{QStringLiteral("test"), QStringLiteral("Anderson-Darling")},
                                                {QStringLiteral("n"), qint64(p.normality->n)},
                                                {QStringLiteral("a2"), p.normality->a2},
                                                {QStringLiteral("a2Adjusted"), p.normality->a2Adjusted},
                                                {QStringLiteral("p"), p.normality->pValue}})
                       : QJsonValue());
  return o;
}

// Evenly spread over the sorted points, the first and last always kept.
QJsonArray plot(const std::vector<spc::ProbabilityPoint>& points) {
  QJsonArray out;
  const std::size_t n = points.size();
  // With n at or below kMaxPlotPoints, keep equals n and i equals k, so every point is sent in its
  // order.
  const std::size_t keep = std::min(n, kMaxPlotPoints);
  for (std::size_t k = 0; k < keep; ++k) {
    // The integer division rounds down. For n = 1000 and keep = 500: k = 1 gives 999/499 = 2, k =
    // 2 gives 4, and k = 499 gives 999. The keep == 1 case avoids dividing by zero for a single
    // point. With no points the loop never runs.
    const std::size_t i = keep == 1 ? 0 : k * (n - 1) / (keep - 1);
    out.append(QJsonArray{points[i].value, points[i].normalScore});
  }
  return out;
}

}  // namespace

QJsonObject capabilityReport(plantdb::PgLink& link, const CapabilityRequest& q) {
  // The period is checked first, so an over-long or reversed period is refused before any record
  // is read.
  checkRawPeriod(q.from, q.to);
  // The id goes to the engine as an int, and as it is to the tolerance and baseline lookups.
  const qint64 product = productId(link, q.series.product);
  const SeriesRecords series = loadSeries(link, {q.series.station, q.series.quantity, q.series.phase}, q.from, q.to,
                                          productPlan(link, q.series.station));
  spc::AnalysisOptions o;
  o.kind = q.chart.kind;
  o.plan = q.chart.plan;
  o.resolution = spc::resolutionOf(q.series.quantity);
  o.product = int(product);
  o.within = q.within;
  // Tolerances may change inside the period, which gives one capability block per set.
  o.tolerance = tolerancePeriods(link, q.series.station, product, q.series.quantity, q.series.phase, q.from, q.to);
  // Only baselines in force before q.to are used; points that have none get trial limits from the
  // engine.
  o.frozen = frozenBaselines(link, q.series.station, product, q.series.quantity, q.series.phase, q.chart, q.to);
  const spc::Analysis a = spc::analyse(series.observations, o);

  // product is null when none was named. within reports pooled only for Pooled and chart for
  // anything else.
  QJsonObject out{{QStringLiteral("station"), q.series.station},
                  {QStringLiteral("product"), q.series.product.isEmpty() ? QJsonValue() : QJsonValue(q.series.product)},
                  {QStringLiteral("quantity"), QLatin1String(spc::quantityName(q.series.quantity))},
                  {QStringLiteral("phase"), q.series.phase},
                  {QStringLiteral("from"), localTimeText(q.from)},
                  {QStringLiteral("to"), localTimeText(q.to)},
                  {QStringLiteral("chart"), QLatin1String(spc::chartKindName(q.chart.kind))},
                  {QStringLiteral("plan"), QJsonObject{{QStringLiteral("n"), q.chart.plan.n},
                                                       {QStringLiteral("every"), q.chart.plan.everyMinutes},
                                                       {QStringLiteral("everyPiece"), q.chart.plan.everyPiece}}},
                  {QStringLiteral("within"), q.within == spc::WithinMethod::Pooled ? QStringLiteral("pooled")
                                                                                   : QStringLiteral("chart")},
                  {QStringLiteral("resolution"), o.resolution},
                  {QStringLiteral("maxDays"), kMaxRawPeriodDays}};
  // untimed comes from the series loader; all other counts come from the analysis.
  out.insert(QStringLiteral("counts"), QJsonObject{{QStringLiteral("records"), qint64(a.records)},
                                                   {QStringLiteral("deleted"), qint64(a.deleted)},
                                                   {QStringLiteral("otherProduct"), qint64(a.otherProduct)},
                                                   {QStringLiteral("emptyValues"), qint64(a.emptyValues)},
                                                   {QStringLiteral("untimed"), qint64(series.untimed)},
                                                   {QStringLiteral("subgroupsLeftOutEmpty"), qint64(a.subgroupsLeftOutEmpty)},
                                                   {QStringLiteral("piecesUsed"), qint64(a.piecesUsed)},
                                                   {QStringLiteral("points"), qint64(a.points.size())}});
  QJsonArray warnings;
  for (const spc::Warning& w : a.warnings)
    warnings.append(QJsonObject{{QStringLiteral("code"), QString::fromStdString(w.code)},
                                {QStringLiteral("text"), QString::fromStdString(w.text)}});
  out.insert(QStringLiteral("warnings"), warnings);
  if (!a.ok) {
    // No chart, so no capability: the reason goes with the counts, not as a failure of the request.
    out.insert(QStringLiteral("error"), QString::fromStdString(a.error));
    // periods is sent empty, and chartLimits, histogram and probabilityPlot are left out
    // altogether.
    out.insert(QStringLiteral("periods"), QJsonArray());
    return out;
  }
  QJsonArray chartLimits;
  // Each limits block is dated by the time of its first charted point.
  for (const spc::PointLimits& l : a.limits)
    chartLimits.append(QJsonObject{{QStringLiteral("from"), localTimeText(a.points[l.firstPoint].time, true)},
                                   {QStringLiteral("trial"), l.limits.trial},
                                   {QStringLiteral("centre"), l.limits.centre},
                                   {QStringLiteral("ucl"), l.limits.ucl},
                                   {QStringLiteral("lcl"), l.limits.lcl},
                                   {QStringLiteral("sigmaMethod"), QString::fromStdString(l.limits.sigmaMethod)}});
  out.insert(QStringLiteral("chartLimits"), chartLimits);
  QJsonArray periods;
  // Each period ends where the next begins. With periods starting at A, B and C, they run A to B,
  // B to C and C to q.to.
  for (std::size_t i = 0; i < a.capability.size(); ++i)
    periods.append(period(a.capability[i], i + 1 < a.capability.size() ? a.capability[i + 1].from : q.to));
  out.insert(QStringLiteral("periods"), periods);
  // The histogram is null when the engine built none.
  if (a.histogram) {
    QJsonArray counts;
    for (std::int64_t c : a.histogram->counts) counts.append(qint64(c));
    out.insert(QStringLiteral("histogram"), QJsonObject{{QStringLiteral("step"), a.histogram->step},
                                                        {QStringLiteral("binWidth"), a.histogram->binWidth},
                                                        {QStringLiteral("firstLowerEdge"), a.histogram->firstLowerEdge},
                                                        {QStringLiteral("counts"), counts}});
  } else {
    out.insert(QStringLiteral("histogram"), QJsonValue());
  }
  // The plot is thinned to at most kMaxPlotPoints and may be an empty array.
  out.insert(QStringLiteral("probabilityPlot"), plot(a.probabilityPlot));
  return out;
}

}  // namespace velta::plantweb
