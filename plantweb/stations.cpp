#include "plantweb/stations.h"

#include <QJsonArray>

namespace velta::plantweb {

namespace {

// A timestamptz as UTC text with its zone, as the other answers give times of the database.
QByteArray utc(const char* column) {
  return QByteArray("to_char(") + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
}

}  // namespace

QJsonObject listStations(plantdb::PgLink& link, const StationsView& view) {
  // Every station that ever claimed its name, with its row when its forwarder wrote one.
  const QByteArray sql =
      "SELECT s.name, coalesce(t.host, s.host), t.program_version, " + utc("t.seen_at") +
      ", extract(epoch FROM now() - t.seen_at)::bigint,"
      " CASE WHEN t.seen_at IS NULL OR now() - t.seen_at > make_interval(secs => $2::int) THEN 'silent'"
      "  WHEN t.last_piece_seen IS NULL OR now() - t.last_piece_seen > make_interval(secs => $3::int) THEN 'quiet'"
      "  ELSE 'running' END,"
      " t.plc_machine, t.link_up, " + utc("t.link_since") + ", t.last_serial,"
      " to_char(t.last_piece_at, 'YYYY-MM-DD\"T\"HH24:MI:SS'), " + utc("t.last_piece_seen") + ","
      " CASE WHEN t.pieces_day = (now() AT TIME ZONE $1)::date THEN t.pieces_today ELSE 0 END,"
      " t.backlog, " + utc("t.oldest_unsent_since") + ", t.conflicts, t.last_error, " + utc("t.last_error_at") + ","
      " " + utc("now()") + ", to_char((now() AT TIME ZONE $1)::date, 'YYYY-MM-DD')"
      // One row even without stations, for the clock.
      " FROM (SELECT 1) clock LEFT JOIN (stations s LEFT JOIN station_state t ON t.station = s.name) ON true"
      " ORDER BY s.name";
  const plantdb::PgResult r = link.exec(
      sql, {view.timeZone.toUtf8(), QByteArray::number(view.silentAfterS), QByteArray::number(view.quietAfterS)});
  auto text = [&](int row, int col) -> QJsonValue {
    return r.isNull(row, col) ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromUtf8(r.value(row, col)));
  };
  auto number = [&](int row, int col) -> QJsonValue {
    return r.isNull(row, col) ? QJsonValue(QJsonValue::Null) : QJsonValue(double(r.integer(row, col)));
  };
  QJsonArray stations;
  for (int i = 0; i < r.rows(); ++i) {
    if (r.isNull(i, 0)) continue;  // no station at all
    const bool told = !r.isNull(i, 3);
    const QString machine = told ? QString::fromLatin1(r.value(i, 6)) : QStringLiteral("unknown");
    QJsonObject plc{{QStringLiteral("machine"), machine},
                    {QStringLiteral("simulated"), machine == u"simulated"},
                    {QStringLiteral("linkUp"), r.isNull(i, 7) ? QJsonValue(QJsonValue::Null) : QJsonValue(r.value(i, 7) == "t")},
                    {QStringLiteral("linkSince"), text(i, 8)}};
    const QJsonValue lastPiece =
        r.isNull(i, 9) && r.isNull(i, 10)
            ? QJsonValue(QJsonValue::Null)
            : QJsonValue(QJsonObject{{QStringLiteral("serial"), text(i, 9)},
                                     {QStringLiteral("storedAt"), text(i, 10)},
                                     {QStringLiteral("seenAt"), text(i, 11)}});
    const QString error = told ? QString::fromUtf8(r.value(i, 16)) : QString();
    stations.append(QJsonObject{
        {QStringLiteral("name"), text(i, 0)},
        {QStringLiteral("host"), text(i, 1)},
        {QStringLiteral("programVersion"), text(i, 2)},
        {QStringLiteral("state"), text(i, 5)},
        {QStringLiteral("seenAt"), text(i, 3)},
        {QStringLiteral("seenSecondsAgo"), number(i, 4)},
        {QStringLiteral("plc"), plc},
        {QStringLiteral("lastPiece"), lastPiece},
        {QStringLiteral("piecesToday"), told ? number(i, 12) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("backlog"), QJsonObject{{QStringLiteral("records"), number(i, 13)},
                                                {QStringLiteral("oldestSince"), text(i, 14)}}},
        {QStringLiteral("conflicts"), number(i, 15)},
        {QStringLiteral("lastError"), error.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                      : QJsonValue(QJsonObject{{QStringLiteral("text"), error},
                                                                               {QStringLiteral("at"), text(i, 17)}})},
    });
  }
  return QJsonObject{{QStringLiteral("now"), QString::fromLatin1(r.value(0, 18))},
                     {QStringLiteral("today"), QString::fromLatin1(r.value(0, 19))},
                     {QStringLiteral("timeZone"), view.timeZone},
                     {QStringLiteral("silentAfterSeconds"), view.silentAfterS},
                     {QStringLiteral("quietAfterSeconds"), view.quietAfterS},
                     {QStringLiteral("stations"), stations}};
}

}  // namespace velta::plantweb
