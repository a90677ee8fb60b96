/*
 * Checks a comparison request's bounds, then computes box-plot statistics for one quantity and
 * phase per station over a period in a single PostgreSQL query. The stations go in as one text[]
 * parameter, the period as both a day range and a timestamp range, and the value column is chosen
 * from quantity and phase. The result rows are matched back to the requested stations by name, so
 * the answer lists stations in the order asked. Any broken bound throws RequestError(400) before
 * the query runs.
 */
#include "plantweb/comparison.h"

#include <QJsonArray>
#include <cmath>

#include "plantweb/limits_parsing.h"
#include "plantweb/limits_store.h"
#include "plantweb/request_error.h"
#include "plantweb/series_source.h"

namespace velta::plantweb {

namespace {

// Gives seconds-exact local time as yyyy-MM-dd HH:mm:ss, the text form the query casts with
// ::timestamp.
QByteArray timestampParam(std::int64_t local) { return localTimeText(local, true).replace(u'T', u' ').toLatin1(); }

// A text[] literal; every name is quoted and its quotes and backslashes escaped, so no
// name can end the array or add an element.
QByteArray textArray(const QStringList& names) {
  // For example, the names a"b and c give {"a\"b","c"}, and an empty list gives {}.
  QByteArray out = "{";
  for (qsizetype i = 0; i < names.size(); ++i) {
    QByteArray n = names[i].toUtf8();
    n.replace("\\", "\\\\").replace("\"", "\\\"");
    out += (i ? ",\"" : "\"") + n + "\"";
  }
  return out + "}";
}

}  // namespace

QJsonObject compareStations(plantdb::PgLink& link, const ComparisonRequest& q) {
  // An empty or reversed period is refused; days may be fractional, so 36 hours is 1.5.
  if (q.to <= q.from) throw RequestError(400, QStringLiteral("the period must end after it starts"));
  const double days = double(q.to - q.from) / 86400;
  if (days > kMaxComparisonDays)
    throw RequestError(400, QStringLiteral("a comparison covers at most %1 days").arg(kMaxComparisonDays));
  if (q.stations.isEmpty() || q.stations.size() > kMaxComparisonStations)
    throw RequestError(400, QStringLiteral("name 1 to %1 stations").arg(kMaxComparisonStations));
  // Partial days count as whole days: 20 stations over 5 days make 100 and pass, but 10 stations
  // over 10.5 days count as 10 times 11 = 110 and are refused.
  if (double(q.stations.size()) * std::ceil(days) > kMaxComparisonStationDays)
    throw RequestError(400, QStringLiteral("stations times days is at most %1 in one comparison; this one has %2")
                                .arg(kMaxComparisonStationDays)
                                .arg(double(q.stations.size()) * std::ceil(days)));
  // Without a product, 0 is sent as $7, but $6 is false so it is never compared.
  const qint64 product = q.product ? productId(link, *q.product) : 0;
  const QByteArray column = valueColumn(q.quantity, q.phase);
  const QByteArray x = "t." + column;
  // v keeps each record's newest version, that is, no row with the same station, day_file, sirano
  // and day has a higher version; the row must not be deleted and its value must be finite. With a
  // product asked, the product of the latest plan row valid at stored_at (0 if there is none) must
  // match. The day bounds reach one day past each end, and stored_at makes the exact cut. The
  // outer query joins v back to s for Tukey's fences: with q1 10 and q3 14 the fences are 4 and
  // 20, and whiskerLow is the least value at or above 4.
  const plantdb::PgResult r = link.exec(
      "WITH v AS (SELECT t.station, " + x + " AS x FROM test_records t"
      " WHERE t.station = ANY($1::text[]) AND t.day BETWEEN $2::date AND $3::date"
      " AND t.stored_at >= $4::timestamp AND t.stored_at < $5::timestamp AND t.deleted_at IS NULL"
      " AND " + x + " IS NOT NULL AND " + x + " NOT IN ('NaN', 'Infinity', '-Infinity')"
      " AND NOT EXISTS (SELECT 1 FROM test_records n WHERE n.station = t.station AND n.day_file = t.day_file"
      "  AND n.sirano = t.sirano AND n.day = t.day AND n.version > t.version)"
      " AND ($6::boolean IS NOT TRUE OR coalesce((SELECT pp.product_id FROM plantweb.product_plan pp"
      "  WHERE pp.station = t.station AND pp.valid_from <= t.stored_at ORDER BY pp.valid_from DESC, pp.id DESC LIMIT 1), 0)"
      "  = $7::bigint)),"
      " s AS (SELECT station, count(*) AS n, avg(x) AS mean, stddev_samp(x) AS sd, min(x) AS lo, max(x) AS hi,"
      "  percentile_cont(0.25) WITHIN GROUP (ORDER BY x) AS q1, percentile_cont(0.5) WITHIN GROUP (ORDER BY x) AS q2,"
      "  percentile_cont(0.75) WITHIN GROUP (ORDER BY x) AS q3 FROM v GROUP BY station)"
      " SELECT s.station, s.n, s.mean, s.sd, s.lo, s.q1, s.q2, s.q3, s.hi,"
      "  min(v.x) FILTER (WHERE v.x >= s.q1 - 1.5 * (s.q3 - s.q1)), max(v.x) FILTER (WHERE v.x <= s.q3 + 1.5 * (s.q3 - s.q1)),"
      "  count(*) FILTER (WHERE v.x < s.q1 - 1.5 * (s.q3 - s.q1)), count(*) FILTER (WHERE v.x > s.q3 + 1.5 * (s.q3 - s.q1))"
      " FROM s JOIN v USING (station) GROUP BY s.station, s.n, s.mean, s.sd, s.lo, s.q1, s.q2, s.q3, s.hi",
      {textArray(q.stations), wallClockAt(q.from).date().addDays(-1).toString(Qt::ISODate).toLatin1(),
       wallClockAt(q.to).date().addDays(1).toString(Qt::ISODate).toLatin1(), timestampParam(q.from), timestampParam(q.to),
       q.product ? "true" : "false", QByteArray::number(product)});
  // A NULL column, such as the standard deviation of a station with only one value, becomes JSON
  // null.
  auto real = [&](int row, int col) { return r.isNull(row, col) ? QJsonValue() : QJsonValue(r.value(row, col).toDouble()); };
  QJsonArray stations;
  for (const QString& name : q.stations) {
    // A station without rows keeps only its name and n 0, with no statistics.
    QJsonObject o{{QStringLiteral("station"), name}, {QStringLiteral("n"), 0}};
    for (int i = 0; i < r.rows(); ++i) {
      if (QString::fromUtf8(r.value(i, 0)) != name) continue;
      o = QJsonObject{{QStringLiteral("station"), name},
                      {QStringLiteral("n"), r.integer(i, 1)},
                      {QStringLiteral("mean"), real(i, 2)},
                      {QStringLiteral("sigma"), real(i, 3)},
                      {QStringLiteral("min"), real(i, 4)},
                      {QStringLiteral("q1"), real(i, 5)},
                      {QStringLiteral("median"), real(i, 6)},
                      {QStringLiteral("q3"), real(i, 7)},
                      {QStringLiteral("max"), real(i, 8)},
                      {QStringLiteral("whiskerLow"), real(i, 9)},
                      {QStringLiteral("whiskerHigh"), real(i, 10)},
                      {QStringLiteral("outliersLow"), r.integer(i, 11)},
                      {QStringLiteral("outliersHigh"), r.integer(i, 12)}};
    }
    stations.append(o);
  }
  // These method texts describe what the query computes: percentile_cont's linear interpolation,
  // the 1.5 IQR fences and stddev_samp.
  return QJsonObject{{QStringLiteral("quantity"), QLatin1String(spc::quantityName(q.quantity))},
                     {QStringLiteral("phase"), q.phase},
                     {QStringLiteral("product"), q.product ? QJsonValue(*q.product) : QJsonValue()},
                     {QStringLiteral("from"), localTimeText(q.from)},
                     {QStringLiteral("to"), localTimeText(q.to)},
                     {QStringLiteral("quartiles"), QStringLiteral("linear between closest ranks (type 7)")},
                     {QStringLiteral("whiskers"), QStringLiteral("Tukey: most extreme values within 1.5 IQR of the quartiles")},
                     {QStringLiteral("sigma"), QStringLiteral("sample standard deviation (n - 1)")},
                     {QStringLiteral("stations"), stations}};
}

}  // namespace velta::plantweb
