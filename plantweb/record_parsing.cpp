/*
 * Checks the record routes' query texts and turns them into names, days, numbers, cursors and
 * export choices. Each refusal goes through refuse as RequestError 400, prefixed by the
 * parameter's name. decodeCursor reuses recordName, isoDay and wholeNumber on a cursor's fields
 * and turns any of their refusals into one "after" message.
 */
#include "plantweb/record_parsing.h"

#include <QList>
#include <limits>

#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

[[noreturn]] void refuse(const char* parameter, const QString& why) {
  throw RequestError(400, QStringLiteral("%1: %2").arg(QString::fromLatin1(parameter), why));
}

bool hasControl(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) return true;
  return false;
}

constexpr char kCursorMark[] = "r1";

}  // namespace

QString recordName(const QByteArray& text, const char* parameter) {
  if (text.isEmpty()) refuse(parameter, QStringLiteral("missing"));
  const QString s = QString::fromUtf8(text);
  // fromUtf8 replaces bad bytes with U+FFFD, so invalid input no longer encodes back to the same
  // bytes: a lone byte 0xFF returns as EF BF BD and is refused.
  if (s.toUtf8() != text) refuse(parameter, QStringLiteral("not UTF-8 text"));
  // Length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane counts
  // as two.
  if (s.size() > 64) refuse(parameter, QStringLiteral("longer than 64 characters"));
  if (hasControl(s)) refuse(parameter, QStringLiteral("holds a control character"));
  return s;
}

QDate isoDay(const QByteArray& text, const char* parameter) {
  if (text.isEmpty()) refuse(parameter, QStringLiteral("missing"));
  // The shape and digit checks come first so only the exact YYYY-MM-DD form reaches QDate.
  // "2024-02-30" has the shape but is not a real date, so it is refused.
  const bool shape = text.size() == 10 && text[4] == '-' && text[7] == '-';
  bool digits = shape;
  for (int i = 0; digits && i < 10; ++i)
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) digits = false;
  const QDate d = digits ? QDate::fromString(QString::fromLatin1(text), Qt::ISODate) : QDate();
  if (!d.isValid()) refuse(parameter, QStringLiteral("a day is written YYYY-MM-DD"));
  return d;
}

std::optional<qint64> wholeNumber(const QByteArray& text, const char* parameter, qint64 lo, qint64 hi) {
  if (text.isEmpty()) return std::nullopt;
  // Nineteen characters hold every qint64 in decimal, and a longer text is refused at once. A
  // 19-digit value past the maximum fails toLongLong's ok, a lone "-" is refused, and "-5" with lo
  // 0 fails the range.
  bool ok = text.size() <= 19;
  for (qsizetype i = 0; ok && i < text.size(); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && text.size() > 1)) ok = false;
  const qint64 n = ok ? text.toLongLong(&ok) : 0;
  if (!ok || n < lo || n > hi) refuse(parameter, QStringLiteral("a whole number from %1 to %2").arg(lo).arg(hi));
  return n;
}

QByteArray encodeCursor(const RecordKey& key) {
  // Fields are split by newline, and recordName refuses control characters in a day file, so a
  // cursor made from a parsed key splits back into exactly five parts.
  const QByteArray plain = QByteArray(kCursorMark) + '\n' + key.day.toString(Qt::ISODate).toLatin1() + '\n' +
                           key.dayFile.toUtf8() + '\n' + QByteArray::number(key.sirano) + '\n' +
                           QByteArray::number(key.version);
  return plain.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

RecordKey decodeCursor(const QByteArray& text) {
  auto bad = [] { refuse("after", QStringLiteral("not a cursor this server gave")); };
  // The length bound refuses long texts before any decoding is done.
  if (text.isEmpty() || text.size() > 400) bad();
  const auto decoded = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) bad();
  const QList<QByteArray> parts = decoded.decoded.split('\n');
  if (parts.size() != 5 || parts[0] != kCursorMark) bad();
  RecordKey key;
  try {
    key.day = isoDay(parts[1], "after");
    key.dayFile = recordName(parts[2], "after");
    const std::optional<qint64> sirano = wholeNumber(parts[3], "after", 0, std::numeric_limits<qint64>::max());
    const std::optional<qint64> version = wholeNumber(parts[4], "after", 0, std::numeric_limits<int>::max());
    if (!sirano || !version) bad();
    key.sirano = *sirano;
    key.version = int(*version);
  } catch (const RequestError&) {
    bad();
  }
  return key;
}

ExportFormat exportFormat(const QByteArray& text) {
  if (text == "csv") return ExportFormat::Csv;
  if (text == "xlsx") return ExportFormat::Workbook;
  refuse("format", QStringLiteral("csv or xlsx"));
}

ExportLanguage exportLanguage(const QByteArray& text) {
  if (text.isEmpty() || text == "tr") return ExportLanguage::Turkish;
  if (text == "en") return ExportLanguage::English;
  refuse("lang", QStringLiteral("tr or en"));
}

}  // namespace velta::plantweb
