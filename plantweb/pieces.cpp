#include "plantweb/pieces.h"

#include <QJsonDocument>
#include <vector>

#include "plantdb/central_schema.h"
#include "plantdb/plant_queries.h"
#include "plantweb/json_text.h"

namespace velta::plantweb {

PiecesQuery piecesQuery(const QString& serialPrefix, int maxRecords) {
  QByteArray sql = "SELECT station, day_file, to_char(day, 'YYYY-MM-DD'), sirano, serino,"
                   " to_char(stored_at, 'YYYY-MM-DD\"T\"HH24:MI:SS'),"
                   " to_char(deleted_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), version";
  for (const QString& c : plantdb::valueColumns()) sql += ", " + c.toLatin1();
  plantdb::PgParams params{serialPrefix.toUtf8()};
  if (const auto days = plantdb::serialDays(serialPrefix)) {
    params.push_back(days->first.toString(Qt::ISODate).toLatin1());
    params.push_back(days->second.toString(Qt::ISODate).toLatin1());
    params.push_back(QByteArray::number(maxRecords + 1));
    return {sql + " FROM test_records WHERE starts_with(serino, $1) AND day BETWEEN $2::date AND $3::date"
                " ORDER BY stored_at, station, day, sirano, version LIMIT $4::bigint",
            params};
  }
  // Without the day a prefix can match a whole day of the plant (~140,000 records):
  // sorting them all by time for one page costs seconds under load. The first ones in
  // the prefix index's own order (bytewise, as ~<~ compares) are read instead, and only
  // those are sorted by time. The one read beyond the page only tells that there are
  // more, so it goes last whatever its time.
  params.push_back(QByteArray::number(maxRecords + 1));
  const QByteArray bySerial = "serino USING ~<~, stored_at, station, day, sirano, version";
  return {sql + " FROM (SELECT *, row_number() OVER (ORDER BY " + bySerial + ") AS by_serial FROM"
                " (SELECT * FROM test_records WHERE starts_with(serino, $1) ORDER BY " + bySerial +
              " LIMIT $2::bigint) AS page) AS first_by_serial"
              " ORDER BY by_serial = $2::bigint, stored_at, station, day, sirano, version",
          params};
}

QByteArray findPiecesJson(plantdb::PgLink& link, const QString& serialPrefix, int maxRecords) {
  const QStringList columns = plantdb::valueColumns();
  QByteArray out = "{\"serial\":";
  appendJsonString(out, serialPrefix.toUtf8());
  out += ",\"days\":";
  if (const auto days = plantdb::serialDays(serialPrefix)) {
    out += "{\"from\":\"" + days->first.toString(Qt::ISODate).toLatin1() + "\",\"to\":\"" +
           days->second.toString(Qt::ISODate).toLatin1() + "\"}";
  } else {
    out += "null";
  }
  const auto [sql, params] = piecesQuery(serialPrefix, maxRecords);
  const plantdb::PgResult r = link.exec(sql, params);
  const int shown = std::min(r.rows(), maxRecords);
  out.reserve(out.size() + qsizetype(shown) * 420);
  auto text = [&](int row, int col) {
    if (r.isNull(row, col)) out += "null";
    else appendJsonString(out, r.value(row, col));
  };
  // The values' keys as JSON ("hava":), made once rather than for each of ~3,000 values.
  std::vector<QByteArray> keys;
  for (const QString& c : columns) keys.push_back('"' + c.toLatin1() + "\":");
  out += ",\"records\":[";
  for (int i = 0; i < shown; ++i) {
    out += i ? ",{\"station\":" : "{\"station\":";
    text(i, 0);
    out += ",\"dayFile\":";
    text(i, 1);
    out += ",\"day\":";
    text(i, 2);
    out += ",\"sirano\":";
    appendJsonNumber(out, r.value(i, 3));
    out += ",\"version\":";
    appendJsonNumber(out, r.value(i, 7));
    out += ",\"serial\":";
    text(i, 4);
    out += ",\"storedAt\":";
    text(i, 5);
    out += r.isNull(i, 6) ? ",\"deleted\":false,\"deletedAt\":" : ",\"deleted\":true,\"deletedAt\":";
    text(i, 6);
    out += ",\"values\":{";
    for (qsizetype c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      out += keys[std::size_t(c)];
      const int col = 8 + int(c);
      if (r.isNull(i, col)) out += "null";
      else appendJsonNumber(out, r.value(i, col));
    }
    out += "}}";
  }
  out += r.rows() > maxRecords ? "],\"more\":true}" : "],\"more\":false}";
  return out;
}

QJsonObject findPieces(plantdb::PgLink& link, const QString& serialPrefix, int maxRecords) {
  return QJsonDocument::fromJson(findPiecesJson(link, serialPrefix, maxRecords)).object();
}

}  // namespace velta::plantweb
