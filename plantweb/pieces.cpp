#include "plantweb/pieces.h"

#include <QJsonDocument>
#include <string>
#include <vector>

#include "plantdb/central_schema.h"
#include "plantdb/plant_queries.h"
#include "plantweb/json_text.h"

namespace velta::plantweb {

namespace {

// A serial number's date and minute end here ("T" ddMMyyyy "K" HHmm): its time to the
// minute is read from these characters alone.
constexpr int kSerialMinuteEnd = 14;

// The times come as the link's ISO text ("2026-03-09 08:00:00", fractions of a second
// after it) and are written "2026-03-09T08:00:00", seconds kept, a fraction cut off.
void appendIsoSeconds(QByteArray& out, QByteArrayView text, bool utc) {
  if (text.size() < 19 || text[10] != ' ') {  // a year beyond 9999 or before 1: as it came
    appendJsonString(out, text);
    return;
  }
  out += '"';
  out.append(text.first(10));
  out += 'T';
  out.append(text.sliced(11, 8));
  out += utc ? "Z\"" : "\"";
}

// The text just beyond every text that begins with prefix in byte order (UTF-8's byte
// order is that of the code points): its last code point one up, dropping U+10FFFF, which
// has none above it. None for a prefix of nothing else.
std::optional<QByteArray> prefixEnd(const QString& prefix) {
  std::u32string points = prefix.toStdU32String();
  while (!points.empty()) {
    char32_t& last = points.back();
    if (last < 0x10FFFF) {
      last = last + 1 == 0xD800 ? 0xE000 : last + 1;  // past the surrogates, which UTF-8 does not write
      return QString::fromStdU32String(points).toUtf8();
    }
    points.pop_back();
  }
  return std::nullopt;
}

}  // namespace

int piecesPageSize(const QString& serialPrefix) {
  return plantdb::serialDays(serialPrefix) && serialPrefix.size() >= kSerialMinuteEnd ? 500 : 100;
}

std::optional<PiecesQuery> pageEndQuery(const QString& serialPrefix, int maxRecords) {
  const auto days = plantdb::serialDays(serialPrefix);
  if (!days || serialPrefix.size() >= kSerialMinuteEnd) return std::nullopt;
  // A beginning that spans minutes (ten of them, an hour, a day: up to ~140,000 records).
  // With the date in it, a record's time to the minute is the rest of its serial number's
  // first 14 characters, so the serial numbers' byte order is the order of their minutes
  // (those that hold no time have none and come after every timed record). The timed
  // record one beyond the page in serial order is in the page's last minute or later: the
  // page is the first by time among the records up to that minute alone, and reading and
  // sorting them is a page and a minute, not every match.
  return PiecesQuery{"SELECT left(serino, 13) || chr(ascii(substr(serino, 14, 1)) + 1) FROM test_records"
                     " WHERE starts_with(serino, $1) AND day BETWEEN $2::date AND $3::date AND stored_at IS NOT NULL"
                     " ORDER BY serino USING ~<~ OFFSET $4::bigint LIMIT 1",
                     {serialPrefix.toUtf8(), days->first.toString(Qt::ISODate).toLatin1(),
                      days->second.toString(Qt::ISODate).toLatin1(), QByteArray::number(maxRecords)}};
}

PiecesQuery piecesQuery(const QString& serialPrefix, int maxRecords, const QByteArray& below) {
  // Dates and times as the link's ISO text: formatting them here costs the database more
  // than the rest of a serial number's look-up.
  QByteArray values;
  for (const QString& c : plantdb::valueColumns()) values += ", " + c.toLatin1();
  QByteArray sql =
      "SELECT station, day_file, day, sirano, serino, stored_at, deleted_at AT TIME ZONE 'UTC', version" + values;
  plantdb::PgParams params{serialPrefix.toUtf8()};
  if (const auto days = plantdb::serialDays(serialPrefix)) {
    params.push_back(days->first.toString(Qt::ISODate).toLatin1());
    params.push_back(days->second.toString(Qt::ISODate).toLatin1());
    params.push_back(QByteArray::number(maxRecords + 1));
    sql += " FROM test_records WHERE starts_with(serino, $1) AND day BETWEEN $2::date AND $3::date";
    if (!below.isEmpty()) {
      params.push_back(below);
      sql += " AND stored_at IS NOT NULL AND serino ~<~ $5";
    }
    return {sql + " ORDER BY stored_at, station, day, sirano, version LIMIT $4::bigint", params};
  }
  // Without the day a prefix can match a whole day of the plant (~140,000 records):
  // sorting them all by time for one page costs seconds under load. The first ones in
  // the prefix index's own order (bytewise, as ~<~ compares) are read instead, and only
  // those are sorted by time. The one read beyond the page only tells that there are
  // more, so it goes last whatever its time.
  const QByteArray bySerial = "serino USING ~<~, stored_at, station, day, sirano, version";
  auto inTimeOrder = [&](const QByteArray& page, const QByteArray& pageParameter) {
    return " FROM (SELECT *, row_number() OVER (ORDER BY " + bySerial + ") AS by_serial FROM " + page +
           " AS page) AS first_by_serial ORDER BY by_serial = " + pageParameter +
           "::bigint, stored_at, station, day, sirano, version";
  };
  if (const auto end = prefixEnd(serialPrefix)) {
    // The first ones by a plan the session keeps: made anew, its planning over every
    // month's partition cost more than reading them.
    params.push_back(*end);
    params.push_back(QByteArray::number(maxRecords + 1));
    return {"SELECT station, day_file, day, sirano, serino, stored_at, deleted_at, version" + values +
                inTimeOrder("plantweb.records_first_by_serial($1, $2, $3::bigint)", "$3"),
            params};
  }
  params.push_back(QByteArray::number(maxRecords + 1));
  return {sql + inTimeOrder("(SELECT * FROM test_records WHERE starts_with(serino, $1) ORDER BY " + bySerial +
                                " LIMIT $2::bigint)",
                            "$2"),
          params};
}

QByteArray findPiecesJson(plantdb::PgLink& link, const QString& serialPrefix, std::optional<int> pageSize) {
  const int maxRecords = pageSize.value_or(piecesPageSize(serialPrefix));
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
  QByteArray below;
  if (const auto end = pageEndQuery(serialPrefix, maxRecords)) {
    const plantdb::PgResult e = link.exec(end->sql, end->params);
    if (e.rows()) below = e.value(0, 0);
  }
  const auto [sql, params] = piecesQuery(serialPrefix, maxRecords, below);
  const plantdb::PgResult r = link.exec(sql, params);
  const int shown = std::min(r.rows(), maxRecords);
  out.reserve(out.size() + qsizetype(shown) * 420);
  auto text = [&](int row, int col) {
    if (r.isNull(row, col)) out += "null";
    else appendJsonString(out, r.view(row, col));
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
    appendJsonNumber(out, r.view(i, 3));
    out += ",\"version\":";
    appendJsonNumber(out, r.view(i, 7));
    out += ",\"serial\":";
    text(i, 4);
    out += ",\"storedAt\":";
    if (r.isNull(i, 5)) out += "null";
    else appendIsoSeconds(out, r.view(i, 5), false);
    if (r.isNull(i, 6)) {
      out += ",\"deleted\":false,\"deletedAt\":null";
    } else {
      out += ",\"deleted\":true,\"deletedAt\":";
      appendIsoSeconds(out, r.view(i, 6), true);
    }
    out += ",\"values\":{";
    for (qsizetype c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      out += keys[std::size_t(c)];
      const int col = 8 + int(c);
      if (r.isNull(i, col)) out += "null";
      else appendJsonNumber(out, r.view(i, col));
    }
    out += "}}";
  }
  out += r.rows() > maxRecords ? "],\"more\":true}" : "],\"more\":false}";
  return out;
}

QJsonObject findPieces(plantdb::PgLink& link, const QString& serialPrefix, std::optional<int> maxRecords) {
  return QJsonDocument::fromJson(findPiecesJson(link, serialPrefix, maxRecords)).object();
}

}  // namespace velta::plantweb
