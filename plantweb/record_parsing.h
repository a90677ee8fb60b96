#pragma once
// The query parameters of the record routes (a piece's report, a station's records and
// their export), read before anything is trusted. Pure functions of their text, so a
// fuzz target drives them. Errors: RequestError(400) naming the parameter. Any thread.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace velta::plantweb {

// A station's or a day file's name as stored: 1 to 64 characters, none a control
// character, taken exactly (no trimming: it is a key).
QString recordName(const QByteArray& text, const char* parameter);
// A day as YYYY-MM-DD, a real date.
QDate isoDay(const QByteArray& text, const char* parameter);
// A whole number from lo to hi; nullopt when the text is empty (the parameter absent).
std::optional<qint64> wholeNumber(const QByteArray& text, const char* parameter, qint64 lo, qint64 hi);

// Where a page of a station's records ends: the last record's key in the order the
// pages follow (day, day file, SIRANO, version).
struct RecordKey {
  QDate day;
  QString dayFile;
  qint64 sirano = 0;
  int version = 0;
  bool operator==(const RecordKey&) const = default;
};
// The key as the opaque text a client hands back for the next page (base64url), and read
// back from it; a text this server did not make is refused.
QByteArray encodeCursor(const RecordKey& key);
RecordKey decodeCursor(const QByteArray& text);

enum class ExportFormat { Csv, Workbook };
enum class ExportLanguage { Turkish, English };
ExportFormat exportFormat(const QByteArray& text);      // "csv" | "xlsx"
ExportLanguage exportLanguage(const QByteArray& text);  // "tr" | "en"; empty: Turkish

}  // namespace velta::plantweb
