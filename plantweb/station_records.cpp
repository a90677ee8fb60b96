#include "plantweb/station_records.h"

#include <QJsonArray>

#include "plantdb/central_schema.h"
#include "records/test_record.h"

namespace velta::plantweb {

namespace {

constexpr char kStoredAt[] = "to_char(stored_at, 'YYYY-MM-DD\"T\"HH24:MI:SS')";
constexpr char kDeletedAt[] = "to_char(deleted_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";

QByteArray dayText(const QDate& d) { return d.toString(Qt::ISODate).toLatin1(); }

QByteArray valueList() {
  QByteArray s;
  for (const QString& c : plantdb::valueColumns()) s += ", " + c.toLatin1();
  return s;
}

}  // namespace

QJsonObject recordsPage(plantdb::PgLink& link, const RecordsRequest& q) {
  QByteArray sql = QByteArray("SELECT day_file, to_char(day, 'YYYY-MM-DD'), sirano, version, serino, ") + kStoredAt + ", " +
                   kDeletedAt + valueList() +
                   " FROM test_records WHERE station = $1 AND day BETWEEN $2::date AND $3::date";
  plantdb::PgParams p{q.station.toUtf8(), dayText(q.from), dayText(q.to)};
  if (q.after) {
    // The day alone bounds the index range; the row comparison picks up within the day.
    sql += " AND day >= $4::date AND (day, day_file, sirano, version) > ($4::date, $5, $6::bigint, $7::integer)";
    p.push_back(dayText(q.after->day));
    p.push_back(q.after->dayFile.toUtf8());
    p.push_back(QByteArray::number(q.after->sirano));
    p.push_back(QByteArray::number(q.after->version));
  }
  p.push_back(QByteArray::number(q.limit + 1));
  sql += " ORDER BY day, day_file, sirano, version LIMIT $" + QByteArray::number(p.size()) + "::bigint";
  const plantdb::PgResult r = link.exec(sql, p);

  const QStringList columns = plantdb::valueColumns();
  auto text = [&](int row, int col) -> QJsonValue {
    return r.isNull(row, col) ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromUtf8(r.value(row, col)));
  };
  QJsonArray records;
  const int shown = std::min(r.rows(), q.limit);
  for (int i = 0; i < shown; ++i) {
    QJsonObject values;
    for (qsizetype c = 0; c < columns.size(); ++c) {
      const int col = 7 + int(c);
      values[columns[c]] = r.isNull(i, col) ? QJsonValue(QJsonValue::Null) : QJsonValue(r.value(i, col).toDouble());
    }
    records.append(QJsonObject{
        {QStringLiteral("dayFile"), text(i, 0)},
        {QStringLiteral("day"), text(i, 1)},
        {QStringLiteral("sirano"), double(r.integer(i, 2))},
        {QStringLiteral("version"), int(r.integer(i, 3))},
        {QStringLiteral("serial"), text(i, 4)},
        {QStringLiteral("storedAt"), text(i, 5)},
        {QStringLiteral("deleted"), !r.isNull(i, 6)},
        {QStringLiteral("deletedAt"), text(i, 6)},
        {QStringLiteral("values"), values},
    });
  }
  QJsonObject answer{{QStringLiteral("station"), q.station},
                     {QStringLiteral("from"), q.from.toString(Qt::ISODate)},
                     {QStringLiteral("to"), q.to.toString(Qt::ISODate)},
                     {QStringLiteral("records"), records}};
  if (r.rows() > q.limit) {
    const int last = shown - 1;
    const RecordKey key{QDate::fromString(QString::fromLatin1(r.value(last, 1)), Qt::ISODate),
                        QString::fromUtf8(r.value(last, 0)), r.integer(last, 2), int(r.integer(last, 3))};
    answer[QStringLiteral("next")] = QString::fromLatin1(encodeCursor(key));
  } else {
    answer[QStringLiteral("next")] = QJsonValue::Null;
  }
  if (q.count) {
    const plantdb::PgResult n = link.exec(
        "SELECT count(*) FROM (SELECT 1 FROM test_records WHERE station = $1 AND day BETWEEN $2::date AND $3::date"
        " LIMIT $4::bigint) AS counted",
        {q.station.toUtf8(), dayText(q.from), dayText(q.to), QByteArray::number(kRecordsCountCap + 1)});
    const qint64 total = n.integer(0, 0);
    answer[QStringLiteral("total")] = double(std::min(total, kRecordsCountCap));
    answer[QStringLiteral("totalCapped")] = total > kRecordsCountCap;
  }
  return answer;
}

QStringList exportHeadings(ExportLanguage language) {
  const bool tr = language == ExportLanguage::Turkish;
  QStringList h{tr ? QStringLiteral("İstasyon") : QStringLiteral("Station"),
                tr ? QStringLiteral("Gün dosyası") : QStringLiteral("Day file"),
                tr ? QStringLiteral("Gün") : QStringLiteral("Day"),
                QStringLiteral("SIRANO"),
                tr ? QStringLiteral("Sürüm") : QStringLiteral("Version"),
                QStringLiteral("SERiNO")};
  for (int i = 0; i < kValueCount; ++i) h << valueFieldName(i);
  h << (tr ? QStringLiteral("Kayıt zamanı (istasyon saati)") : QStringLiteral("Stored at (station clock)"))
    << (tr ? QStringLiteral("Silinme zamanı (UTC)") : QStringLiteral("Deleted at (UTC)"));
  return h;
}

const std::vector<bool>& exportNumberColumns() {
  static const std::vector<bool> numbers = [] {
    std::vector<bool> n{false, false, false, true, true, false};
    for (int i = 0; i < kValueCount; ++i) n.push_back(true);
    n.push_back(false);
    n.push_back(false);
    return n;
  }();
  return numbers;
}

RecordsExport::RecordsExport(plantdb::PgLink& link, const QString& station, const QDate& from, const QDate& to,
                             int pageRows)
    : link_(link), fetch_("FETCH " + QByteArray::number(std::max(1, pageRows)) + " FROM records_export") {
  link_.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  open_ = true;
  try {
    link_.exec(QByteArray("DECLARE records_export NO SCROLL CURSOR FOR SELECT station, day_file, to_char(day, 'YYYY-MM-DD'),"
                          " sirano, version, serino") +
                   valueList() + ", to_char(stored_at, 'YYYY-MM-DD HH24:MI:SS'), " + kDeletedAt +
                   " FROM test_records WHERE station = $1 AND day BETWEEN $2::date AND $3::date"
                   " ORDER BY day, day_file, sirano, version",
               {station.toUtf8(), dayText(from), dayText(to)});
  } catch (...) {
    open_ = false;
    if (link_.connected()) {
      try {
        link_.exec("ROLLBACK");
      } catch (const Error&) {
      }
    }
    throw;
  }
}

RecordsExport::~RecordsExport() {
  if (!open_ || !link_.connected()) return;
  try {
    link_.exec("ROLLBACK");
  } catch (const Error&) {
  }
}

bool RecordsExport::next(plantdb::ExportSink& sink) {
  if (!open_) return false;
  const plantdb::PgResult page = link_.exec(fetch_);
  const int columns = int(exportNumberColumns().size());
  std::vector<std::optional<QByteArray>> cells(static_cast<size_t>(columns));
  for (int i = 0; i < page.rows(); ++i) {
    for (int c = 0; c < columns; ++c) {
      if (page.isNull(i, c)) cells[size_t(c)].reset();
      else cells[size_t(c)] = page.value(i, c);
    }
    sink.row(cells);
  }
  rows_ += page.rows();
  if (page.rows() > 0) return true;
  link_.exec("COMMIT");
  open_ = false;
  sink.finish();
  return false;
}

}  // namespace velta::plantweb
