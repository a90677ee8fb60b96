/*
 * Writes, lists and reads back control-limit baselines in plantweb.baselines; a withdrawal is a
 * new row with withdrawn set, not an update. saveBaseline recomputes the limits from the raw
 * records of the chosen period and stores them with the records left out. withdrawBaseline writes
 * a marker row. Each write inserts together with an audit entry in one transaction, then reads its
 * row back through the shared column list. frozenBaselines gives a chart the baselines in force,
 * in time order, from the latest withdrawal on.
 */
#include "plantweb/baseline_store.h"

#include <QJsonDocument>

#include "plantweb/limits_store.h"
#include "plantweb/request_error.h"
#include "plantweb/series_source.h"

namespace velta::plantweb {

using plantdb::PgLink;
using plantdb::PgResult;

namespace {

// Product id 0 means no product and is stored as NULL.
std::optional<QByteArray> productParam(qint64 id) { return id ? std::optional<QByteArray>(QByteArray::number(id)) : std::nullopt; }
// The local time text with its T replaced by a space, as PostgreSQL timestamp text.
QByteArray timestampParam(std::int64_t local) { return localTimeText(local, true).replace(u'T', u' ').toLatin1(); }
// 17 significant digits read back as the same double.
QByteArray number(double v) { return QByteArray::number(v, 'g', 17); }
QJsonValue text(const PgResult& r, int row, int col) {
  return r.isNull(row, col) ? QJsonValue() : QJsonValue(QString::fromUtf8(r.value(row, col)));
}
QJsonValue real(const PgResult& r, int row, int col) {
  return r.isNull(row, col) ? QJsonValue() : QJsonValue(r.value(row, col).toDouble());
}

// baselineRow reads these by position, so the two change together; times come at minute precision,
// made_at in UTC with a Z.
constexpr char kBaselineColumns[] =
    "b.id, b.station, p.name, b.quantity, b.phase, b.chart, b.subgroup_size, b.every_minutes, b.every_piece,"
    " to_char(b.period_from, 'YYYY-MM-DD\"T\"HH24:MI'), to_char(b.period_to, 'YYYY-MM-DD\"T\"HH24:MI'), b.left_out,"
    " b.centre, b.ucl, b.lcl, b.dispersion_centre, b.dispersion_ucl, b.dispersion_lcl, b.sigma_within, b.sigma_method,"
    " b.points, b.withdrawn, to_char(b.valid_from, 'YYYY-MM-DD\"T\"HH24:MI'), b.made_by,"
    " to_char(b.made_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), b.reason"
    " FROM plantweb.baselines b LEFT JOIN plantweb.products p ON p.id = b.product_id";

// Booleans arrive as t or f; NULL text and number columns become JSON null.
QJsonObject baselineRow(const PgResult& r, int i) {
  QJsonObject o{{QStringLiteral("id"), r.integer(i, 0)},
                {QStringLiteral("station"), text(r, i, 1)},
                {QStringLiteral("product"), text(r, i, 2)},
                {QStringLiteral("quantity"), text(r, i, 3)},
                {QStringLiteral("phase"), int(r.integer(i, 4))},
                {QStringLiteral("chart"), text(r, i, 5)},
                {QStringLiteral("n"), int(r.integer(i, 6))},
                {QStringLiteral("every"), int(r.integer(i, 7))},
                {QStringLiteral("everyPiece"), r.value(i, 8) == "t"},
                {QStringLiteral("withdrawn"), r.value(i, 21) == "t"},
                {QStringLiteral("validFrom"), text(r, i, 22)},
                {QStringLiteral("madeBy"), text(r, i, 23)},
                {QStringLiteral("madeAt"), text(r, i, 24)},
                {QStringLiteral("reason"), text(r, i, 25)}};
  // A withdrawal stores no period, left-out records, limits or points, so its object carries none
  // of them.
  if (r.value(i, 21) != "t") {
    o.insert(QStringLiteral("from"), text(r, i, 9));
    o.insert(QStringLiteral("to"), text(r, i, 10));
    o.insert(QStringLiteral("leftOut"), QJsonDocument::fromJson(r.value(i, 11)).array());
    o.insert(QStringLiteral("limits"), QJsonObject{{QStringLiteral("centre"), real(r, i, 12)},
                                                   {QStringLiteral("ucl"), real(r, i, 13)},
                                                   {QStringLiteral("lcl"), real(r, i, 14)},
                                                   {QStringLiteral("dispersionCentre"), real(r, i, 15)},
                                                   {QStringLiteral("dispersionUcl"), real(r, i, 16)},
                                                   {QStringLiteral("dispersionLcl"), real(r, i, 17)},
                                                   {QStringLiteral("sigmaWithin"), real(r, i, 18)},
                                                   {QStringLiteral("sigmaMethod"), text(r, i, 19)}});
    o.insert(QStringLiteral("points"), int(r.integer(i, 20)));
  }
  return o;
}

// Called right after the row was inserted, so row 0 is taken as present.
QJsonObject baselineById(PgLink& link, qint64 id) {
  const PgResult r = link.exec(QByteArray("SELECT ") + kBaselineColumns + " WHERE b.id = $1", {QByteArray::number(id)});
  return baselineRow(r, 0);
}

QString seriesText(const SeriesChoice& s, const ChartChoice& c) {
  // Names the series and chart in audit entries; an empty product shows as (no product).
  return QStringLiteral("%1 %2 %3 phase %4 %5 n=%6")
      .arg(s.station, s.product.isEmpty() ? QStringLiteral("(no product)") : s.product,
           QLatin1String(spc::quantityName(s.quantity)))
      .arg(s.phase)
      .arg(QLatin1String(spc::chartKindName(c.kind)))
      .arg(c.plan.n);
}

}  // namespace

// The period must be non-empty and at most kMaxRawPeriodDays long; both failures are 400 answers.
void checkRawPeriod(std::int64_t from, std::int64_t to) {
  if (to <= from) throw RequestError(400, QStringLiteral("the period must end after it starts"));
  // The message gives days to one decimal: 129,600 seconds shows as 1.5.
  if (to - from > std::int64_t(kMaxRawPeriodDays) * 86400)
    throw RequestError(400, QStringLiteral("a period of at most %1 days is read from the raw records; this one has %2 days")
                                .arg(kMaxRawPeriodDays)
                                .arg(double(to - from) / 86400, 0, 'f', 1));
}

QJsonObject saveBaseline(PgLink& link, const BaselineRequest& q, const Actor& by) {
  checkRawPeriod(q.from, q.to);
  requireStation(link, q.series.station);
  const qint64 product = productId(link, q.series.product);
  // The series is loaded with the station's whole product plan; the analysis options then pick the
  // chosen product.
  const SeriesRecords series = loadSeries(link, {q.series.station, q.series.quantity, q.series.phase}, q.from, q.to,
                                          productPlan(link, q.series.station));
  spc::AnalysisOptions o;
  o.kind = q.chart.kind;
  o.plan = q.chart.plan;
  o.resolution = spc::resolutionOf(q.series.quantity);
  o.product = int(product);
  // The chart's points as analyse() takes them, to find the ones the engineer named.
  const std::vector<spc::ChartPoint> points =
      spc::chartPoints(o.kind, spc::takeSample(spc::splitSeries(series.observations, o.product, o.breaks), o.plan));
  // With no points there is nothing to take limits from, and the choice below would need
  // points.size() - 1.
  if (points.empty()) throw RequestError(400, QStringLiteral("the period holds no points of this chart"));
  // The baseline spans every point of the period, index 0 to the last.
  spc::BaselineChoice choice{0, points.size() - 1, {}};
  QJsonArray leftOutJson;
  for (const LeftOutRecord& l : q.leftOut) {
    std::optional<std::size_t> found;
    // A left-out record matches only as the first record of a point, so naming a later record of a
    // subgroup is refused below.
    for (std::size_t i = 0; i < points.size() && !found; ++i) {
      const RecordRef& ref = series.refs[size_t(points[i].firstRow)];
      if (ref.day == l.day && ref.dayFile == l.dayFile && ref.sirano == l.sirano) found = i;
    }
    if (!found)
      throw RequestError(400, QStringLiteral("no point of the chart starts at record %1 %2 %3")
                                  .arg(l.day.toString(Qt::ISODate), l.dayFile).arg(l.sirano));
    choice.leftOut.push_back({*found, l.reason.toStdString()});
    // Each stored left-out entry keeps the point's index and time and the record's key, so the
    // list reads without redrawing the chart.
    leftOutJson.append(QJsonObject{{QStringLiteral("time"), localTimeText(points[*found].time, true)},
                                   {QStringLiteral("firstRow"), qint64(*found)},
                                   {QStringLiteral("day"), l.day.toString(Qt::ISODate)},
                                   {QStringLiteral("dayFile"), l.dayFile},
                                   {QStringLiteral("sirano"), l.sirano},
                                   {QStringLiteral("reason"), l.reason}});
  }
  o.baseline = choice;
  const spc::Analysis a = spc::analyse(series.observations, o);
  // A failed analysis, or one with no limits, is a 400 carrying analyse's message; only the first
  // limits set is stored.
  if (!a.ok || a.limits.empty()) throw RequestError(400, QString::fromStdString(a.error));
  const spc::Limits& l = a.limits.front().limits;
  qint64 id = 0;
  // The insert and its audit entry commit together; the row is read back after the transaction.
  plantdb::inTransaction(link, [&] {
    const PgResult r = link.exec(
        "INSERT INTO plantweb.baselines (station, product_id, quantity, phase, chart, subgroup_size, every_minutes,"
        " every_piece, period_from, period_to, left_out, centre, ucl, lcl, dispersion_centre, dispersion_ucl,"
        " dispersion_lcl, sigma_within, sigma_method, points, valid_from, made_by, reason)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9::timestamp, $10::timestamp, $11::jsonb, $12, $13, $14, $15, $16,"
        " $17, $18, $19, $20, $21::timestamp, $22, $23) RETURNING id",
        {q.series.station.toUtf8(), productParam(product), QByteArray(spc::quantityName(q.series.quantity)),
         QByteArray::number(q.series.phase), QByteArray(spc::chartKindName(o.kind)), QByteArray::number(o.plan.n),
         QByteArray::number(o.plan.everyMinutes), o.plan.everyPiece ? "true" : "false", timestampParam(q.from),
         timestampParam(q.to), QJsonDocument(leftOutJson).toJson(QJsonDocument::Compact), number(l.centre),
         number(l.ucl), number(l.lcl), number(l.dispersionCentre), number(l.dispersionUcl), number(l.dispersionLcl),
         number(l.sigmaWithin), QByteArray::fromStdString(l.sigmaMethod), QByteArray::number(l.points),
         timestampParam(q.validFrom), by.name.toUtf8(), q.reason.toUtf8()});
    id = r.integer(0, 0);
    audit(link, by, QStringLiteral("baseline saved"), seriesText(q.series, q.chart),
          QStringLiteral("%1 .. %2, %3 points, %4 left out, from %5")
              .arg(localTimeText(q.from), localTimeText(q.to))
              .arg(l.points)
              .arg(q.leftOut.size())
              .arg(localTimeText(q.validFrom)));
  });
  return baselineById(link, id);
}

QJsonObject withdrawBaseline(PgLink& link, const SeriesChoice& s, const ChartChoice& c, std::int64_t validFrom,
                             const QString& reason, const Actor& by) {
  qint64 id = 0;
  plantdb::inTransaction(link, [&] {
    requireStation(link, s.station);
    const qint64 product = productId(link, s.product);
    // A withdrawal stores validFrom as its period's start and end and as its valid_from, and no
    // limits.
    const PgResult r = link.exec(
        "INSERT INTO plantweb.baselines (station, product_id, quantity, phase, chart, subgroup_size, every_minutes,"
        " every_piece, period_from, period_to, withdrawn, valid_from, made_by, reason)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9::timestamp, $9::timestamp, true, $9::timestamp, $10, $11) RETURNING id",
        {s.station.toUtf8(), productParam(product), QByteArray(spc::quantityName(s.quantity)), QByteArray::number(s.phase),
         QByteArray(spc::chartKindName(c.kind)), QByteArray::number(c.plan.n), QByteArray::number(c.plan.everyMinutes),
         c.plan.everyPiece ? "true" : "false", timestampParam(validFrom), by.name.toUtf8(), reason.toUtf8()});
    id = r.integer(0, 0);
    // The audit entry records who withdrew which series and chart, and from when.
    audit(link, by, QStringLiteral("baseline withdrawn"), seriesText(s, c),
          QStringLiteral("from %1").arg(localTimeText(validFrom)));
  });
  return baselineById(link, id);
}

QJsonArray listBaselines(PgLink& link, const std::optional<QString>& station, const std::optional<QString>& product,
                         std::optional<spc::Quantity> quantity, std::optional<int> phase) {
  std::optional<QByteArray> pid;
  // A product filter is turned into its id first; with no filter $2 stays NULL.
  if (product) pid = QByteArray::number(productId(link, *product));
  // Each absent filter is passed as NULL, and its IS NULL test turns that condition off.
  const PgResult r = link.exec(
      QByteArray("SELECT ") + kBaselineColumns +
          " WHERE ($1::text IS NULL OR b.station = $1)"
          " AND ($2::bigint IS NULL OR b.product_id = $2)"
          " AND ($3::text IS NULL OR b.quantity = $3) AND ($4::smallint IS NULL OR b.phase = $4)"
          " ORDER BY b.station, b.quantity, b.phase, b.valid_from, b.id",
      {station ? std::optional<QByteArray>(station->toUtf8()) : std::nullopt, pid,
       quantity ? std::optional<QByteArray>(spc::quantityName(*quantity)) : std::nullopt,
       phase ? std::optional<QByteArray>(QByteArray::number(*phase)) : std::nullopt});
  QJsonArray out;
  for (int i = 0; i < r.rows(); ++i) out.append(baselineRow(r, i));
  return out;
}

// Reads the limits from nine consecutive columns starting at c, in the order frozenBaselines
// selects them.
spc::Limits frozenLimitsOf(const plantdb::PgResult& r, int row, int c, spc::ChartKind kind, int n) {
  spc::Limits l;
  l.kind = kind;
  l.n = n;
  l.centre = r.value(row, c).toDouble();
  l.ucl = r.value(row, c + 1).toDouble();
  l.lcl = r.value(row, c + 2).toDouble();
  l.dispersionCentre = r.value(row, c + 3).toDouble();
  l.dispersionUcl = r.value(row, c + 4).toDouble();
  l.dispersionLcl = r.value(row, c + 5).toDouble();
  l.sigmaWithin = r.value(row, c + 6).toDouble();
  // The plotted sigma is the within sigma over the square root of n, except for individuals
  // charts: sigma 0.6 with n = 4 gives 0.3.
  l.sigmaPlotted = l.sigmaWithin / std::sqrt(double(kind == spc::ChartKind::IndividualsMR ? 1 : n));
  l.sigmaMethod = r.value(row, c + 7).toStdString();
  l.points = r.integer(row, c + 8);
  l.trial = false;
  return l;
}

std::vector<spc::FrozenBaseline> frozenBaselines(PgLink& link, const QString& station, qint64 product,
                                                 spc::Quantity quantity, int phase, const ChartChoice& chart,
                                                 std::int64_t to) {
  // Only baselines taking effect before `to` are read; a NULL product matches NULL through IS NOT
  // DISTINCT FROM, and an every-piece plan matches whatever every_minutes holds.
  const PgResult r = link.exec(
      "SELECT extract(epoch FROM valid_from)::bigint, withdrawn, centre, ucl, lcl, dispersion_centre, dispersion_ucl,"
      " dispersion_lcl, sigma_within, sigma_method, points FROM plantweb.baselines"
      " WHERE station = $1 AND product_id IS NOT DISTINCT FROM $2::bigint AND quantity = $3 AND phase = $4"
      " AND chart = $5 AND subgroup_size = $6 AND valid_from < $7::timestamp"
      // A baseline is frozen for one chart and plan, as the chart draws it.
      " AND every_piece = $8 AND (every_piece OR every_minutes = $9) ORDER BY valid_from, id",
      {station.toUtf8(), productParam(product), QByteArray(spc::quantityName(quantity)), QByteArray::number(phase),
       QByteArray(spc::chartKindName(chart.kind)), QByteArray::number(chart.plan.n), timestampParam(to),
       chart.plan.everyPiece ? "true" : "false", QByteArray::number(chart.plan.everyMinutes)});
  std::vector<spc::FrozenBaseline> out;
  // Rows come by valid_from then id. A withdrawal drops every baseline before it, so A at t1, B at
  // t2, a withdrawal at t3 and C at t4 give [C]; of two rows at one moment the higher id stays.
  for (int i = 0; i < r.rows(); ++i) {
    // Of two words for the same moment the later one holds.
    if (!out.empty() && out.back().from == r.integer(i, 0)) out.pop_back();
    if (r.value(i, 1) == "t") {
      out.clear();
      continue;
    }
    // Each kept baseline carries its limits from columns 2..10.
    out.push_back({r.integer(i, 0), frozenLimitsOf(r, i, 2, chart.kind, chart.plan.n)});
  }
  return out;
}

}  // namespace velta::plantweb
