#include "plantweb/record_routes.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <limits>
#include <memory>

#include "plantweb/record_parsing.h"
#include "plantweb/request_error.h"
#include "plantweb/station_records.h"

namespace velta::plantweb {

namespace {

struct Range {
  QString station;
  QDate from, to;
};

Range rangeOf(const httplib::Request& req) {
  Range r{recordName(param(req, "station"), "station"), isoDay(param(req, "from"), "from"), isoDay(param(req, "to"), "to")};
  if (r.to < r.from) throw RequestError(400, QStringLiteral("to: before from"));
  return r;
}

// The download's name: the station's text reduced to characters every system takes.
std::string exportName(const Range& r, const char* extension) {
  std::string station;
  for (const QChar c : r.station.left(40)) {
    const char16_t u = c.unicode();
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
    station += plain ? char(u) : '_';
  }
  return "records-" + station + "-" + r.from.toString(Qt::ISODate).toStdString() + "-" +
         r.to.toString(Qt::ISODate).toStdString() + extension;
}

// Exports hold a database link for as long as they run: only half of the links may be
// taken by them, so pages and searches are still served meanwhile.
class ExportTurns {
 public:
  explicit ExportTurns(int most) : most_(std::max(1, most)) {}
  // A turn that ends when the last copy of it goes; RequestError 503 when none is free.
  std::shared_ptr<void> take() {
    if (running_.fetch_add(1) >= most_) {
      running_.fetch_sub(1);
      throw RequestError(503, QStringLiteral("too many exports are running at once; try again in a moment"));
    }
    return std::shared_ptr<void>(nullptr, [this](void*) { running_.fetch_sub(1); });
  }

 private:
  const int most_;
  std::atomic<int> running_{0};
};

// A CSV export streamed as it is read: its link and snapshot live as long as the answer.
struct CsvStream {
  CsvStream(std::shared_ptr<void> t, LinkPool::Lease l, const Range& r, ExportLanguage language)
      : turn(std::move(t)), lease(std::move(l)), rows(*lease, r.station, r.from, r.to) {
    sink = plantdb::makeCsvStreamSink(
        [this](const QByteArray& bytes) {
          pending += bytes;
          return true;
        },
        exportHeadings(language), exportNumberColumns(),
        language == ExportLanguage::Turkish ? plantdb::kCsvTurkish : plantdb::kCsvEnglish);
  }
  std::shared_ptr<void> turn;
  LinkPool::Lease lease;
  RecordsExport rows;
  std::unique_ptr<plantdb::ExportSink> sink;
  QByteArray pending;
  bool more = true;
};

}  // namespace

void addRecordRoutes(httplib::Server& s, RouteContext& c) {
  s.Get("/api/records", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      const Range range = rangeOf(req);
      RecordsRequest q{range.station, range.from, range.to, 100, std::nullopt, false};
      if (const auto limit = wholeNumber(param(req, "limit"), "limit", 1, kMaxRecordsPage)) q.limit = int(*limit);
      const QByteArray after = param(req, "after");
      if (!after.isEmpty()) q.after = decodeCursor(after);
      const QByteArray count = param(req, "count");
      if (!count.isEmpty() && count != "true" && count != "false") throw RequestError(400, QStringLiteral("count: true or false"));
      q.count = count == "true";
      sendJson(res, 200, recordsPage(*link, q));
    });
  });

  auto turns = std::make_shared<ExportTurns>(c.config.databaseLinks / 2);
  s.Get("/api/records/export", [&c, turns](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      const Actor actor = c.actor(c.signedIn(req, *link, Role::Viewer), req);
      const Range range = rangeOf(req);
      const ExportFormat format = exportFormat(param(req, "format"));
      const ExportLanguage language = exportLanguage(param(req, "lang"));
      const bool csv = format == ExportFormat::Csv;
      std::shared_ptr<void> turn = turns->take();
      audit(*link, actor, QStringLiteral("export"), QStringLiteral("records"),
            QStringLiteral("station %1, days %2 .. %3, %4, %5")
                .arg(range.station, range.from.toString(Qt::ISODate), range.to.toString(Qt::ISODate),
                     csv ? QStringLiteral("csv") : QStringLiteral("xlsx"),
                     language == ExportLanguage::Turkish ? QStringLiteral("tr") : QStringLiteral("en")));
      res.status = 200;
      res.set_header("Cache-Control", "no-store");
      res.set_header("Content-Disposition", "attachment; filename=\"" + exportName(range, csv ? ".csv" : ".xlsx") + "\"");
      if (csv) {
        // The snapshot and its first page are taken here, so a refusal is still a JSON
        // answer; from the first byte on, a failure ends the answer unfinished (the
        // chunked transfer lacks its end), never as a file that looks whole.
        auto stream = std::make_shared<CsvStream>(std::move(turn), std::move(link), range, language);
        stream->more = stream->rows.next(*stream->sink);
        res.set_chunked_content_provider(
            "text/csv; charset=utf-8",
            [stream](size_t, httplib::DataSink& out) {
              try {
                while (stream->pending.isEmpty() && stream->more) stream->more = stream->rows.next(*stream->sink);
              } catch (const std::exception& e) {
                std::fprintf(stderr, "velta-plant-web: records export: %s\n", e.what());
                return false;
              }
              if (!stream->pending.isEmpty()) {
                const QByteArray bytes = std::exchange(stream->pending, QByteArray());
                if (!out.write(bytes.constData(), size_t(bytes.size()))) return false;
              }
              if (!stream->more && stream->pending.isEmpty()) out.done();
              return true;
            });
        return;
      }
      // A workbook is a zip written whole at its end: it is made in a scratch folder
      // (constant memory, rows on disk) and then sent from there.
      auto folder = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velta-records-XXXXXX"));
      if (!folder->isValid()) throw RequestError(500, QStringLiteral("no scratch folder for the workbook can be made"));
      const QString path = folder->path() + QStringLiteral("/records.xlsx");
      {
        RecordsExport rows(*link, range.station, range.from, range.to);
        auto sink = plantdb::makeWorkbookSink(path, language == ExportLanguage::Turkish ? QStringLiteral("Kayıtlar")
                                                                                         : QStringLiteral("Records"),
                                              exportHeadings(language), exportNumberColumns());
        while (rows.next(*sink)) {
        }
      }
      auto file = std::make_shared<QFile>(path);
      if (!file->open(QIODevice::ReadOnly)) throw RequestError(500, QStringLiteral("the workbook cannot be read back"));
      const size_t size = size_t(file->size());
      res.set_content_provider(
          size, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
          [file, folder](size_t offset, size_t length, httplib::DataSink& out) {
            if (!file->seek(qint64(offset))) return false;
            const QByteArray bytes = file->read(qint64(std::min<size_t>(length, 256 * 1024)));
            if (bytes.isEmpty()) return false;
            return out.write(bytes.constData(), size_t(bytes.size()));
          });
    });
  });
}

}  // namespace velta::plantweb
