#include "plantdb/copy_text.h"

#include <QDate>
#include <charconv>
#include <cmath>

namespace velta::plantdb {

namespace {

void appendEscaped(QByteArray& out, char c) {
  switch (c) {
    case '\\': out += "\\\\"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += c;
  }
}

// Two or four ASCII digits at s[at..]; -1 when a character is no digit or missing.
int digits(QStringView s, qsizetype at, int count) {
  if (s.size() < at + count) return -1;
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = s[at + i].unicode();
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

void appendPadded(QByteArray& out, int v, int width) {
  char buf[8];
  for (int i = width - 1; i >= 0; --i, v /= 10) buf[i] = char('0' + v % 10);
  out.append(buf, width);
}

}  // namespace

void appendCopyText(QByteArray& out, QStringView text) {
  // Serial numbers are ASCII: they go byte by byte without a UTF-8 copy.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 0x80) {
      for (const char b : text.mid(i).toUtf8()) appendEscaped(out, b);
      return;
    }
    appendEscaped(out, char(c));
  }
}

void appendDouble(QByteArray& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}

std::optional<QDateTime> storedAtOf(const std::optional<QString>& serino) {
  if (!serino) return std::nullopt;
  const int day = digits(*serino, 1, 2), month = digits(*serino, 3, 2), year = digits(*serino, 5, 4),
            hour = digits(*serino, 10, 2), minute = digits(*serino, 12, 2);
  if (day < 0 || month < 0 || year < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      !QDate::isValid(year, month, day))
    return std::nullopt;
  return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

void appendStoredAt(QByteArray& out, const std::optional<QString>& serino) {
  // The positions of the day, month, year, hour and minute in a serial number.
  const int day = serino ? digits(*serino, 1, 2) : -1, month = serino ? digits(*serino, 3, 2) : -1,
            year = serino ? digits(*serino, 5, 4) : -1, hour = serino ? digits(*serino, 10, 2) : -1,
            minute = serino ? digits(*serino, 12, 2) : -1;
  if (day < 0 || month < 0 || year < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      !QDate::isValid(year, month, day)) {
    out += "\\N";
    return;
  }
  appendPadded(out, year, 4);
  out += '-';
  appendPadded(out, month, 2);
  out += '-';
  appendPadded(out, day, 2);
  out += ' ';
  appendPadded(out, hour, 2);
  out += ':';
  appendPadded(out, minute, 2);
  out += ":00";
}

QByteArray copyRows(const std::vector<SourceRecord>& batch) {
  QByteArray out;
  out.reserve(qsizetype(batch.size()) * 200);
  char buf[24];
  for (const SourceRecord& r : batch) {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, r.sirano).ptr - buf);
    out += '\t';
    if (r.serino) appendCopyText(out, *r.serino);
    else out += "\\N";
    for (const auto& v : r.values) {
      out += '\t';
      if (v) appendDouble(out, *v);
      else out += "\\N";
    }
    out += '\t';
    appendStoredAt(out, r.serino);
    out += '\n';
  }
  return out;
}

}  // namespace velta::plantdb
