#pragma once
// A station's records over a range of days, as the records page reads them: pages in the
// order the station tested them (day, day file, SIRANO, then version), each page begun
// after the key the previous one ended on (keyset paging: a page costs the same on the
// first day and after years, and records that arrive meanwhile are neither skipped nor
// shown twice), deleted records included and marked. The same rows as a CSV or workbook
// export, read from the server through a cursor in one read-only snapshot.
// Errors: PgError from the database, velta::Error from a sink. One thread per link.
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "plantdb/export_sinks.h"
#include "plantdb/pg_link.h"
#include "plantweb/record_parsing.h"

namespace velta::plantweb {

inline constexpr int kMaxRecordsPage = 1000;
// A total is counted up to this many records and then given as "at least": counting is
// never a walk over years of a station's rows.
inline constexpr qint64 kRecordsCountCap = 100000;

struct RecordsRequest {
  QString station;
  QDate from, to;  // days of the day files, both included
  int limit = 100;  // 1 .. kMaxRecordsPage
  std::optional<RecordKey> after;
  bool count = false;
};

// {"station", "from", "to", "records": [...], "next": cursor or null, and with count
// "total" and "totalCapped"}.
QJsonObject recordsPage(plantdb::PgLink& link, const RecordsRequest& request);

// The export's columns: station, day file, day, SIRANO, version, SERiNO, the sixteen
// values, stored at (the station's clock), deleted at (UTC; empty while not deleted).
QStringList exportHeadings(ExportLanguage language);
const std::vector<bool>& exportNumberColumns();

// An export under way: a cursor over the rows, read a page at a time into a sink. The
// link must stay with it until it is finished or dropped (which rolls back).
class RecordsExport {
 public:
  RecordsExport(plantdb::PgLink& link, const QString& station, const QDate& from, const QDate& to, int pageRows = 2000);
  ~RecordsExport();
  RecordsExport(const RecordsExport&) = delete;
  RecordsExport& operator=(const RecordsExport&) = delete;

  // The next page into sink; false when there was none left (the snapshot is then
  // closed and the sink finished).
  bool next(plantdb::ExportSink& sink);
  qint64 rows() const { return rows_; }

 private:
  plantdb::PgLink& link_;
  QByteArray fetch_;
  bool open_ = false;
  qint64 rows_ = 0;
};

}  // namespace velta::plantweb
