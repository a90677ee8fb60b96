#include "plantweb/notes.h"

#include <QJsonArray>

#include "plantweb/limits_parsing.h"
#include "plantweb/limits_store.h"
#include "plantweb/request_error.h"

namespace velta::plantweb {

using plantdb::PgLink;
using plantdb::PgResult;

namespace {

std::optional<QByteArray> productParam(qint64 id) { return id ? std::optional<QByteArray>(QByteArray::number(id)) : std::nullopt; }
QByteArray timestampParam(std::int64_t local) { return localTimeText(local, true).replace(u'T', u' ').toLatin1(); }
QJsonValue text(const PgResult& r, int row, int col) {
  return r.isNull(row, col) ? QJsonValue() : QJsonValue(QString::fromUtf8(r.value(row, col)));
}

}  // namespace

QJsonObject addNote(PgLink& link, const NoteRequest& n, const Actor& by) {
  qint64 id = 0;
  plantdb::inTransaction(link, [&] {
    requireStation(link, n.series.station);
    const qint64 product = productId(link, n.series.product);
    if (n.record) {
      const PgResult r = link.exec(
          "SELECT EXISTS (SELECT 1 FROM test_records WHERE station = $1 AND day = $2::date AND day_file = $3 AND sirano = $4)",
          {n.series.station.toUtf8(), n.record->day.toString(Qt::ISODate).toLatin1(), n.record->dayFile.toUtf8(),
           QByteArray::number(n.record->sirano)});
      if (r.value(0, 0) != "t")
        throw RequestError(400, QStringLiteral("station \"%1\" has no record %2 %3 %4")
                                    .arg(n.series.station, n.record->day.toString(Qt::ISODate), n.record->dayFile)
                                    .arg(n.record->sirano));
    }
    const PgResult r = link.exec(
        "INSERT INTO plantweb.notes (station, quantity, phase, product_id, point_time, day_file, day, sirano, text, written_by)"
        " VALUES ($1, $2, $3, $4, $5::timestamp, $6, $7::date, $8, $9, $10) RETURNING id",
        {n.series.station.toUtf8(), QByteArray(spc::quantityName(n.series.quantity)), QByteArray::number(n.series.phase),
         productParam(product), timestampParam(n.pointTime),
         n.record ? std::optional<QByteArray>(n.record->dayFile.toUtf8()) : std::nullopt,
         n.record ? std::optional<QByteArray>(n.record->day.toString(Qt::ISODate).toLatin1()) : std::nullopt,
         n.record ? std::optional<QByteArray>(QByteArray::number(n.record->sirano)) : std::nullopt, n.text.toUtf8(),
         by.name.toUtf8()});
    id = r.integer(0, 0);
    audit(link, by, QStringLiteral("note added"),
          QStringLiteral("%1 %2 phase %3 at %4")
              .arg(n.series.station, QLatin1String(spc::quantityName(n.series.quantity)))
              .arg(n.series.phase)
              .arg(localTimeText(n.pointTime, true)),
          n.text.left(200));
  });
  const QJsonObject list = listNotes(link, n.series.station, n.series.quantity, n.series.phase, n.pointTime, n.pointTime + 1);
  for (const QJsonValue v : list.value(QStringLiteral("notes")).toArray())
    if (v.toObject().value(QStringLiteral("id")).toInteger() == id) return v.toObject();
  return QJsonObject{{QStringLiteral("id"), id}};
}

QJsonObject listNotes(PgLink& link, const QString& station, spc::Quantity quantity, int phase, std::int64_t from,
                      std::int64_t to, int maxNotes) {
  const PgResult r = link.exec(
      "SELECT n.id, n.station, p.name, n.quantity, n.phase, to_char(n.point_time, 'YYYY-MM-DD\"T\"HH24:MI:SS'),"
      " to_char(n.day, 'YYYY-MM-DD'), n.day_file, n.sirano, n.text, n.written_by,"
      " to_char(n.written_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
      " FROM plantweb.notes n LEFT JOIN plantweb.products p ON p.id = n.product_id"
      " WHERE n.station = $1 AND n.quantity = $2 AND n.phase = $3"
      " AND n.point_time >= $4::timestamp AND n.point_time < $5::timestamp ORDER BY n.point_time, n.id LIMIT $6",
      {station.toUtf8(), QByteArray(spc::quantityName(quantity)), QByteArray::number(phase), timestampParam(from),
       timestampParam(to), QByteArray::number(maxNotes + 1)});
  QJsonArray notes;
  for (int i = 0; i < r.rows() && i < maxNotes; ++i) {
    QJsonObject o{{QStringLiteral("id"), r.integer(i, 0)},
                  {QStringLiteral("station"), text(r, i, 1)},
                  {QStringLiteral("product"), text(r, i, 2)},
                  {QStringLiteral("quantity"), text(r, i, 3)},
                  {QStringLiteral("phase"), int(r.integer(i, 4))},
                  {QStringLiteral("time"), text(r, i, 5)},
                  {QStringLiteral("text"), text(r, i, 9)},
                  {QStringLiteral("writtenBy"), text(r, i, 10)},
                  {QStringLiteral("writtenAt"), text(r, i, 11)}};
    o.insert(QStringLiteral("record"), r.isNull(i, 7) ? QJsonValue()
                                                      : QJsonValue(QJsonObject{{QStringLiteral("day"), text(r, i, 6)},
                                                                               {QStringLiteral("dayFile"), text(r, i, 7)},
                                                                               {QStringLiteral("sirano"), r.integer(i, 8)}}));
    notes.append(o);
  }
  return QJsonObject{{QStringLiteral("notes"), notes}, {QStringLiteral("more"), r.rows() > maxNotes}};
}

}  // namespace velta::plantweb
