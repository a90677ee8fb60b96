/*
 * Serves GET /api/pieces/report.pdf: readRecord finds one stored record, PieceReports turns it
 * into a PDF in a child process, and the answer carries the PDF inline. The handler takes a pooled
 * link twice. The first time it checks the viewer's sign-in, parses the parameters and reads the
 * record. The second time, after the PDF is made, it writes the audit entry, so no link is held
 * while the report runs. A record that is not found gives 404, and a report that fails leaves as
 * PieceReports' RequestError with no audit entry.
 */
#include "plantweb/piece_report_routes.h"

#include <httplib.h>

#include <limits>
#include <memory>

#include "plantdb/central_schema.h"
#include "plantweb/piece_reports.h"
#include "plantweb/record_parsing.h"
#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

struct StoredRecord {
  TestRecord record;
  int version = 0;
  QString deletedAt;  // empty while not deleted
};

// Reads the record's row with the version fixed when one is given, and the highest version
// otherwise. Columns come back as version, serino, deleted_at as UTC ISO text, then each value
// column in valueColumns order, so value i sits in column 3 + i. With version 2 the statement
// gains a fifth parameter "2"; with none it keeps four, and the ORDER BY picks the newest.
std::optional<StoredRecord> readRecord(plantdb::PgLink& link, const QString& station, const QString& dayFile,
                                       const QDate& day, qint64 sirano, std::optional<qint64> version) {
  QByteArray sql = "SELECT version, serino, to_char(deleted_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
  for (const QString& c : plantdb::valueColumns()) sql += ", " + c.toLatin1();
  sql += " FROM test_records WHERE station = $1 AND day_file = $2 AND day = $3::date AND sirano = $4::bigint";
  plantdb::PgParams p{station.toUtf8(), dayFile.toUtf8(), day.toString(Qt::ISODate).toLatin1(), QByteArray::number(sirano)};
  if (version) {
    sql += " AND version = $5::integer";
    p.push_back(QByteArray::number(*version));
  }
  // The highest version is what the station's file holds now.
  const plantdb::PgResult r = link.exec(sql + " ORDER BY version DESC LIMIT 1", p);
  if (r.rows() == 0) return std::nullopt;
  StoredRecord s;
  s.version = int(r.integer(0, 0));
  if (!r.isNull(0, 1)) s.record.serino = QString::fromUtf8(r.value(0, 1));
  // A non-null deleted_at is the only mark of deletion: the route treats any non-empty text here
  // as a deleted record.
  if (!r.isNull(0, 2)) s.deletedAt = QString::fromLatin1(r.value(0, 2));
  s.record.sirano = sirano;
  for (int i = 0; i < kValueCount; ++i)
    if (!r.isNull(0, 3 + i)) s.record.values[size_t(i)] = r.value(0, 3 + i).toDouble();
  return s;
}

// The download's name from station text: only characters every file system and header
// takes.
std::string fileName(const std::optional<QString>& serial, bool deleted) {
  std::string name;
  for (const QChar c : serial.value_or(QStringLiteral("rapor")).left(40)) {
    const char16_t u = c.unicode();
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
    name += plain ? char(u) : '_';
  }
  // An absent serial gives "rapor", and a present but empty one leaves name empty, so it falls
  // back too. Example: "AB 12/ç" becomes "AB_12__.pdf", or "AB_12__-SILINDI.pdf" when deleted.
  if (name.empty()) name = "rapor";
  return name + (deleted ? "-SILINDI" : "") + ".pdf";
}

}  // namespace

void addPieceReportRoutes(httplib::Server& s, RouteContext& c) {
  auto reports = std::make_shared<PieceReports>(c.config);
  s.Get("/api/pieces/report.pdf", [&c, reports](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      QString station, dayFile;
      QDate day;
      qint64 sirano = 0;
      Actor actor;
      std::optional<StoredRecord> stored;
      {
        // The link goes back before the report runs: a PDF may take seconds.
        auto link = c.links.take();
        actor = c.actor(c.signedIn(req, *link, Role::Viewer), req);
        station = recordName(param(req, "station"), "station");
        dayFile = recordName(param(req, "dayFile"), "dayFile");
        day = isoDay(param(req, "day"), "day");
        // sirano is required and may be any non-negative 64-bit number. version is optional and
        // capped at int's maximum, so readRecord's $5::integer cast always holds.
        const std::optional<qint64> n = wholeNumber(param(req, "sirano"), "sirano", 0, std::numeric_limits<qint64>::max());
        if (!n) throw RequestError(400, QStringLiteral("sirano: missing"));
        sirano = *n;
        const std::optional<qint64> version =
            wholeNumber(param(req, "version"), "version", 0, std::numeric_limits<int>::max());
        stored = readRecord(*link, station, dayFile, day, sirano, version);
      }
      if (!stored) throw RequestError(404, QStringLiteral("no such record"));
      const QByteArray pdf = reports->pdf(stored->record);
      const bool deleted = !stored->deletedAt.isEmpty();
      {
        auto link = c.links.take();
        audit(*link, actor, QStringLiteral("export"), QStringLiteral("piece report PDF"),
              QStringLiteral("station %1, day file %2, day %3, SIRANO %4, version %5%6")
                  .arg(station, dayFile, day.toString(Qt::ISODate))
                  .arg(sirano)
                  .arg(stored->version)
                  .arg(deleted ? QStringLiteral(", deleted at the station ") + stored->deletedAt : QString()));
      }
      res.status = 200;
      res.set_header("Cache-Control", "no-store");
      res.set_header("Content-Disposition", "inline; filename=\"" + fileName(stored->record.serino, deleted) + "\"");
      res.set_header("X-Record-Version", std::to_string(stored->version));
      if (deleted) res.set_header("X-Record-Deleted-At", stored->deletedAt.toStdString());
      res.set_content(pdf.toStdString(), "application/pdf");
    });
  });
}

}  // namespace velta::plantweb
