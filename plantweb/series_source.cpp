#include "plantweb/series_source.h"

#include <cmath>
#include <limits>
#include <map>

#include "plantdb/central_schema.h"

namespace velta::plantweb {

namespace {

const QDateTime kEpoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);

int quantityIndex(spc::Quantity q) {
  switch (q) {
    case spc::Quantity::AirPressure: return 0;
    case spc::Quantity::Load: return 1;
    case spc::Quantity::Width: return 2;
    case spc::Quantity::Length: return 3;
  }
  return 0;
}

QByteArray timestampText(std::int64_t localSeconds) {
  return wallClockAt(localSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

}  // namespace

QByteArray valueColumn(spc::Quantity quantity, int phase) {
  // The value columns run phase by phase, four quantities each.
  return plantdb::valueColumns().at((phase - 1) * 4 + quantityIndex(quantity)).toLatin1();
}

std::int64_t localSeconds(const QDateTime& wallClock) {
  // The fields as written, read as if they were UTC: no zone's rules shift them.
  return kEpoch.secsTo(QDateTime(wallClock.date(), wallClock.time(), Qt::UTC));
}

QDateTime wallClockAt(std::int64_t seconds) {
  const QDateTime utc = kEpoch.addSecs(seconds);
  return QDateTime(utc.date(), utc.time());
}

std::vector<spc::ProductPeriod> productPlan(plantdb::PgLink& link, const QString& station) {
  const plantdb::PgResult r = link.exec(
      "SELECT DISTINCT ON (valid_from) to_char(valid_from, 'YYYY-MM-DD HH24:MI:SS'), coalesce(product_id, 0)"
      " FROM plantweb.product_plan WHERE station = $1 ORDER BY valid_from, id DESC",
      {station.toUtf8()});
  std::vector<spc::ProductPeriod> plan;
  for (int i = 0; i < r.rows(); ++i) {
    const QDateTime from = QDateTime::fromString(QString::fromLatin1(r.value(i, 0)), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    plan.push_back({localSeconds(from), int(r.integer(i, 1))});
  }
  return plan;
}

SeriesRecords loadSeries(plantdb::PgLink& link, const SeriesKey& key, std::int64_t fromLocal, std::int64_t toLocal,
                         const std::vector<spc::ProductPeriod>& plan) {
  SeriesRecords out;
  if (key.phase < 1 || key.phase > 4 || toLocal <= fromLocal) return out;
  const QByteArray column = valueColumn(key.quantity, key.phase);
  // A day file's day may differ from its records' minutes by a piece across midnight:
  // the day bound only narrows the months read, the stored time decides.
  const QDate firstDay = wallClockAt(fromLocal).date().addDays(-1);
  const QDate lastDay = wallClockAt(toLocal).date().addDays(1);
  const plantdb::PgResult r = link.exec(
      "SELECT to_char(t.day, 'YYYY-MM-DD'), t.day_file, t.sirano, t.version, t.serino,"
      " extract(epoch FROM t.stored_at)::bigint, t.deleted_at IS NOT NULL, t." + column +
          " FROM test_records t"
          " WHERE t.station = $1 AND t.day BETWEEN $2::date AND $3::date"
          " AND (t.stored_at IS NULL OR (t.stored_at >= $4::timestamp AND t.stored_at < $5::timestamp))"
          // The newer version's station and days repeated as constants: the planner can
          // then prune the inner side to the period's partitions and the station, whatever
          // join it picks (a hash anti-join on the bare correlation would read every month).
          " AND NOT EXISTS (SELECT 1 FROM test_records n WHERE n.station = $1 AND n.day BETWEEN $2::date AND $3::date"
          "  AND n.station = t.station AND n.day_file = t.day_file"
          "  AND n.sirano = t.sirano AND n.day = t.day AND n.version > t.version)"
          " ORDER BY t.day, t.day_file, t.sirano",
      {key.station.toUtf8(), firstDay.toString(Qt::ISODate).toLatin1(), lastDay.toString(Qt::ISODate).toLatin1(),
       timestampText(fromLocal), timestampText(toLocal)});
  out.observations.reserve(size_t(r.rows()));
  out.refs.reserve(size_t(r.rows()));
  for (int i = 0; i < r.rows(); ++i) {
    if (r.isNull(i, 5)) {
      // Only those of the period's own days count as its untimed records.
      const QDate day = QDate::fromString(QString::fromLatin1(r.value(i, 0)), Qt::ISODate);
      if (day >= wallClockAt(fromLocal).date() && day <= wallClockAt(toLocal - 1).date()) ++out.untimed;
      continue;
    }
    spc::Observation o;
    o.time = r.integer(i, 5);
    o.value = r.isNull(i, 7) ? std::numeric_limits<double>::quiet_NaN() : r.value(i, 7).toDouble();
    o.deleted = r.value(i, 6) == "t";
    o.row = std::int64_t(out.refs.size());
    out.observations.push_back(o);
    out.refs.push_back({QDate::fromString(QString::fromLatin1(r.value(i, 0)), Qt::ISODate),
                        QString::fromUtf8(r.value(i, 1)), r.integer(i, 2), int(r.integer(i, 3)),
                        QString::fromUtf8(r.value(i, 4))});
  }
  spc::assignProducts(out.observations, plan);
  return out;
}

}  // namespace velta::plantweb
