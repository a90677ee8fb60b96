#include "plantweb/pieces.h"

#include <QJsonArray>

#include "plantdb/central_schema.h"
#include "plantdb/plant_queries.h"

namespace velta::plantweb {

QJsonObject findPieces(plantdb::PgLink& link, const QString& serialPrefix, int maxRecords) {
  const QStringList columns = plantdb::valueColumns();
  QByteArray sql = "SELECT station, day_file, to_char(day, 'YYYY-MM-DD'), sirano, serino,"
                   " to_char(stored_at, 'YYYY-MM-DD\"T\"HH24:MI:SS'), version,"
                   " to_char(deleted_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
  for (const QString& c : columns) sql += ", " + c.toLatin1();
  sql += " FROM test_records WHERE starts_with(serino, $1)";
  plantdb::PgParams params{serialPrefix.toUtf8()};
  QJsonObject answer{{QStringLiteral("serial"), serialPrefix}};
  if (const auto days = plantdb::serialDays(serialPrefix)) {
    sql += " AND day BETWEEN $2::date AND $3::date";
    params.push_back(days->first.toString(Qt::ISODate).toLatin1());
    params.push_back(days->second.toString(Qt::ISODate).toLatin1());
    answer[QStringLiteral("days")] = QJsonObject{{QStringLiteral("from"), days->first.toString(Qt::ISODate)},
                                                 {QStringLiteral("to"), days->second.toString(Qt::ISODate)}};
  } else {
    answer[QStringLiteral("days")] = QJsonValue::Null;
  }
  params.push_back(QByteArray::number(maxRecords + 1));
  sql += " ORDER BY stored_at, station, day, sirano LIMIT $" + QByteArray::number(params.size()) + "::bigint";
  const plantdb::PgResult r = link.exec(sql, params);
  QJsonArray records;
  const int shown = std::min(r.rows(), maxRecords);
  auto text = [&](int row, int col) -> QJsonValue {
    return r.isNull(row, col) ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromUtf8(r.value(row, col)));
  };
  for (int i = 0; i < shown; ++i) {
    QJsonObject values;
    for (qsizetype c = 0; c < columns.size(); ++c) {
      const int col = 8 + int(c);
      values[columns[c]] = r.isNull(i, col) ? QJsonValue(QJsonValue::Null) : QJsonValue(r.value(i, col).toDouble());
    }
    records.append(QJsonObject{
        {QStringLiteral("station"), text(i, 0)},
        {QStringLiteral("dayFile"), text(i, 1)},
        {QStringLiteral("day"), text(i, 2)},
        {QStringLiteral("sirano"), double(r.integer(i, 3))},
        {QStringLiteral("serial"), text(i, 4)},
        {QStringLiteral("storedAt"), text(i, 5)},
        {QStringLiteral("version"), double(r.integer(i, 6))},
        {QStringLiteral("deleted"), !r.isNull(i, 7)},
        {QStringLiteral("deletedAt"), text(i, 7)},
        {QStringLiteral("values"), values},
    });
  }
  answer[QStringLiteral("records")] = records;
  answer[QStringLiteral("more")] = r.rows() > maxRecords;
  return answer;
}

}  // namespace velta::plantweb
