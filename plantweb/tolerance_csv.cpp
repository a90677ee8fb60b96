#include "plantweb/tolerance_csv.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <map>

#include "plantweb/limits_parsing.h"
#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

constexpr std::array<const char*, 8> kColumns = {"product", "station", "quantity", "phase",
                                                 "lsl", "usl", "target", "valid_from"};

struct Record {
  int line = 0;
  QStringList fields;
};

// RFC 4180 fields: a quoted field may hold the separator, line breaks and "" for a quote.
std::vector<Record> splitRecords(const QString& text, QChar separator) {
  std::vector<Record> out;
  Record current;
  QString field;
  bool quoted = false, fieldStarted = false;
  int line = 1;
  current.line = 1;
  auto endField = [&] {
    current.fields << field;
    field.clear();
    fieldStarted = false;
  };
  auto endRecord = [&] {
    endField();
    const bool blank = current.fields.size() == 1 && current.fields[0].trimmed().isEmpty();
    if (!blank) out.push_back(current);
    current = Record{};
    current.line = line;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < text.size() && text[i + 1] == u'"') {
          field += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == u'\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == u'"' && !fieldStarted && field.trimmed().isEmpty()) {
      quoted = true;
      fieldStarted = true;
      field.clear();
    } else if (c == separator) {
      endField();
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      // the \n ends the record
    } else if (c == u'\n' || c == u'\r') {
      ++line;
      endRecord();
    } else {
      field += c;
      if (!c.isSpace()) fieldStarted = true;
    }
  }
  if (quoted) throw RequestError(400, QStringLiteral("a quoted field opened on line %1 is never closed").arg(current.line));
  endRecord();
  return out;
}

std::optional<double> number(const QString& cell, bool decimalComma, const char* name) {
  static const QRegularExpression point(QStringLiteral("^[+-]?\\d+(\\.\\d+)?$"));
  static const QRegularExpression comma(QStringLiteral("^[+-]?\\d+(,\\d+)?$"));
  const QString s = cell.trimmed();
  if (s.isEmpty()) return std::nullopt;
  if (!(decimalComma ? comma : point).match(s).hasMatch())
    throw RequestError(400, QStringLiteral("%1 \"%2\" is no number (%3, no thousands separator)")
                                .arg(QLatin1String(name), s.left(40),
                                     decimalComma ? QStringLiteral("decimal comma: 1,25") : QStringLiteral("decimal point: 1.25")));
  QString t = s;
  if (decimalComma) t.replace(u',', u'.');
  const double v = t.toDouble();
  if (!std::isfinite(v)) throw RequestError(400, QStringLiteral("%1 is too large").arg(QLatin1String(name)));
  return v;
}

// The file's own forms of a time: as the API writes it, with a blank instead of the "T"
// (as spreadsheets show it), or a Turkish spreadsheet's day first.
std::int64_t validFrom(const QString& cell) {
  const QString s = cell.trimmed();
  static const QRegularExpression blank(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d{2}:\\d{2})$"));
  static const QRegularExpression dayFirst(QStringLiteral("^(\\d{2})\\.(\\d{2})\\.(\\d{4}) (\\d{2}:\\d{2})$"));
  if (auto m = blank.match(s); m.hasMatch()) return localTimeParam(m.captured(1) + u'T' + m.captured(2), "valid_from");
  if (auto m = dayFirst.match(s); m.hasMatch())
    return localTimeParam(m.captured(3) + u'-' + m.captured(2) + u'-' + m.captured(1) + u'T' + m.captured(4), "valid_from");
  return localTimeParam(s, "valid_from");
}

spc::Quantity quantity(const QString& cell) {
  // The stations' own column names are accepted too.
  const QString s = cell.trimmed().toLower();
  if (s == QLatin1String("hava")) return spc::Quantity::AirPressure;
  if (s == QLatin1String("pres")) return spc::Quantity::Load;
  if (s == QLatin1String("en")) return spc::Quantity::Width;
  if (s == QLatin1String("boy")) return spc::Quantity::Length;
  return quantityParam(s);
}

}  // namespace

ToleranceCsv parseToleranceCsv(const QByteArray& file) {
  QByteArray bytes = file;
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (utf8.hasError() || text.contains(QChar(0))) throw RequestError(400, QStringLiteral("the file is not UTF-8 text"));
  const qsizetype firstBreak = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  const QString headerLine = text.left(firstBreak < 0 ? text.size() : firstBreak);
  ToleranceCsv out;
  const bool turkish = headerLine.contains(u';');
  out.language = turkish ? QStringLiteral("tr") : QStringLiteral("en");
  const std::vector<Record> records = splitRecords(text, turkish ? u';' : u',');
  if (records.empty() || records.front().line != 1)
    throw RequestError(400, QStringLiteral("the first line must name the columns: %1").arg(QStringLiteral(
                                "product, station, quantity, phase, lsl, usl, target, valid_from")));
  std::map<QString, qsizetype> column;
  const QStringList& header = records.front().fields;
  for (qsizetype i = 0; i < header.size(); ++i) {
    const QString name = header[i].trimmed().toLower();
    if (column.count(name)) throw RequestError(400, QStringLiteral("column \"%1\" is named twice").arg(name.left(40)));
    column[name] = i;
  }
  for (const char* c : kColumns)
    if (!column.count(QLatin1String(c)))
      throw RequestError(400, QStringLiteral("the first line must name the columns product, station, quantity, phase, lsl, "
                                             "usl, target, valid_from; \"%1\" is missing").arg(QLatin1String(c)));
  if (records.size() - 1 > size_t(kMaxToleranceCsvRows))
    throw RequestError(400, QStringLiteral("at most %1 rows in one file").arg(kMaxToleranceCsvRows));
  for (size_t r = 1; r < records.size(); ++r) {
    const Record& rec = records[r];
    auto cell = [&](const char* name) {
      const qsizetype i = column.at(QLatin1String(name));
      return i < rec.fields.size() ? rec.fields[i] : QString();
    };
    try {
      if (rec.fields.size() != header.size())
        throw RequestError(400, QStringLiteral("%1 fields where the header has %2").arg(rec.fields.size()).arg(header.size()));
      ToleranceRow row;
      row.line = rec.line;
      row.product = productName(cell("product"));
      const QString station = cell("station").trimmed();
      row.station = station.isEmpty() ? QString() : stationName(station);
      row.quantity = quantity(cell("quantity"));
      row.phase = phaseParam(cell("phase").trimmed());
      row.lsl = number(cell("lsl"), turkish, "lsl");
      row.usl = number(cell("usl"), turkish, "usl");
      row.target = number(cell("target"), turkish, "target");
      row.validFrom = validFrom(cell("valid_from"));
      checkTolerance(row.lsl, row.usl, row.target);
      out.rows.push_back(row);
    } catch (const RequestError& e) {
      out.refused.push_back({rec.line, e.text()});
    }
  }
  if (out.rows.empty() && out.refused.empty()) throw RequestError(400, QStringLiteral("the file holds no rows of limits"));
  return out;
}

}  // namespace velta::plantweb
