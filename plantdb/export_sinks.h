#pragma once
// Where an export's rows go, one row at a time so that memory stays flat however many
// there are: a workbook written in libxlsxwriter's constant-memory mode (its temporary
// files in the target's folder), going on to a new sheet with the same heading row past
// a sheet's last row; or CSV for any program. Nothing is left at the path unless
// finish() succeeded. Errors: velta::Error naming the file. One owner thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velta::plantdb {

// Rows a worksheet holds, its heading row included.
constexpr qint64 kSheetRows = 1048576;

class ExportSink {
 public:
  virtual ~ExportSink() = default;
  // One record; cells as PostgreSQL's text (UTF-8), nullopt for an empty cell.
  virtual void row(const std::vector<std::optional<QByteArray>>& cells) = 0;
  virtual void finish() = 0;
  // Sheets (a workbook) or files (CSV) written or begun.
  virtual int parts() const = 0;
};

// numberColumns[c]: the column holds numbers (written as numbers, never as text).
// sheetName: the first sheet's name; the next ones add " (2)", " (3)", ...
std::unique_ptr<ExportSink> makeWorkbookSink(const QString& path, const QString& sheetName,
                                             const QStringList& headings, const std::vector<bool>& numberColumns);
std::unique_ptr<ExportSink> makeCsvSink(const QString& path, const QStringList& headings,
                                        const std::vector<bool>& numberColumns);

// How a CSV file separates fields and writes a number's decimal separator. A Turkish
// spreadsheet opens semicolons and a decimal comma without help; English ones commas and
// a point. Either way UTF-8 with a byte order mark, lines ended by CR LF.
struct CsvDialect {
  char separator = ',';
  char decimalSeparator = '.';
};
inline constexpr CsvDialect kCsvEnglish{',', '.'};
inline constexpr CsvDialect kCsvTurkish{';', ','};

// CSV handed on in pieces as it is written (to a network answer, say) instead of to a
// file; write returning false (the reader went away) stops the export with an Error.
std::unique_ptr<ExportSink> makeCsvStreamSink(std::function<bool(const QByteArray&)> write, const QStringList& headings,
                                              const std::vector<bool>& numberColumns, CsvDialect dialect);

// One CSV field (RFC 4180, comma-separated): a number as it is; a text always in double
// quotes with quotes doubled, and with a ' put before a first character that a
// spreadsheet would take for the start of a formula (= + - @ tab, carriage return).
QByteArray csvField(QByteArrayView utf8, bool number);

}  // namespace velta::plantdb
