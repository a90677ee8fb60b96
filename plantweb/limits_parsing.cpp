/*
 * Checks request text and JSON members and converts them into the server's values, throwing
 * RequestError(400) with a message stating the rule on any bad input. Local times are counted as
 * seconds from the epoch, with the stations' wall clock read as if it were UTC, so the same
 * arithmetic turns them back into text. Names and free texts are trimmed and refused if they hold
 * control characters. Whole numbers pass through intParam's digit pattern, and chartChoice
 * combines chart kind, subgroup size and sampling interval, filling in defaults.
 */
#include "plantweb/limits_parsing.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

// Reading the wall clock as UTC gives every local day 86400 seconds, with no daylight-saving
// jumps.
const QDateTime kEpoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);

bool hasControl(const QString& s, bool allowBreaks) {
  for (const QChar c : s) {
    if (allowBreaks && (c == u'\n' || c == u'\t' || c == u'\r')) continue;
    // Other_Format is Unicode's Cf category, characters that show nothing but change how text is
    // read.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format) return true;
  }
  return false;
}

QString shortName(const QString& text, const char* what) {
  const QString s = text.trimmed();
  // Length is counted in UTF-16 units after trimming, so surrounding spaces do not count.
  if (s.isEmpty() || s.size() > 64 || hasControl(s, false))
    throw RequestError(400, QStringLiteral("a %1 name is 1 to 64 characters without control characters").arg(QLatin1String(what)));
  return s;
}

}  // namespace

spc::Quantity quantityParam(const QString& text) {
  if (auto q = spc::quantityFromName(text.toStdString())) return *q;
  throw RequestError(400, QStringLiteral("quantity is air, load, width or length"));
}

int phaseParam(const QString& text) {
  // Exactly one character from 1 to 4 is accepted; "01" and " 1" are refused.
  if (text.size() == 1 && text[0] >= u'1' && text[0] <= u'4') return text[0].unicode() - u'0';
  throw RequestError(400, QStringLiteral("phase is 1, 2, 3 or 4"));
}

int phaseMember(const QJsonObject& o) {
  const QJsonValue v = o.value(QLatin1String("phase"));
  if (v.isString()) return phaseParam(v.toString());
  // A number must be exactly 1, 2, 3 or 4. So 1.5 fails, and so do true and a missing member,
  // because isDouble is false for them.
  const double d = v.toDouble(0);
  if (v.isDouble() && (d == 1 || d == 2 || d == 3 || d == 4)) return int(d);
  throw RequestError(400, QStringLiteral("phase is 1, 2, 3 or 4"));
}

std::int64_t localTimeParam(const QString& text, const char* name) {
  static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}$"));
  const QString what = QLatin1String(name);
  // The pattern fixes the shape and QDate and QTime check the values, so 13 as a month or 24 as an
  // hour is refused.
  if (!form.match(text).hasMatch())
    throw RequestError(400, QStringLiteral("%1 is a local time written YYYY-MM-DDTHH:MM").arg(what));
  const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
  const QTime t = QTime::fromString(text.mid(11), QStringLiteral("HH:mm"));
  if (!d.isValid() || !t.isValid() || d.year() < 1970 || d.year() > 9999)
    throw RequestError(400, QStringLiteral("%1 is no real date and time").arg(what));
  // On the epoch's own day, 01:30 gives 5400.
  return kEpoch.secsTo(QDateTime(d, t, Qt::UTC));
}

QString localTimeText(std::int64_t localSeconds, bool withSeconds) {
  return kEpoch.addSecs(localSeconds).toString(withSeconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss") : QStringLiteral("yyyy-MM-ddTHH:mm"));
}

std::optional<double> finiteMember(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  // QJsonDocument reads a number too large for a double as infinity; it is no limit.
  if (!v.isDouble() || !std::isfinite(v.toDouble()))
    throw RequestError(400, QStringLiteral("\"%1\" must be a finite number or null").arg(QLatin1String(key)));
  return v.toDouble();
}

void checkTolerance(const std::optional<double>& lsl, const std::optional<double>& usl, const std::optional<double>& target) {
  if (lsl && usl && !(*lsl < *usl)) throw RequestError(400, QStringLiteral("lsl must be below usl"));
  if (target && !lsl && !usl)
    throw RequestError(400, QStringLiteral("a target needs a limit (both limits empty withdraws them)"));
  // A target may sit on a limit: with lsl 1 and usl 3, a target of 3 passes and 3.1 fails; with
  // only an lsl, only the lower side is checked.
  if (target && ((lsl && *target < *lsl) || (usl && *target > *usl)))
    throw RequestError(400, QStringLiteral("the target lies outside the limits"));
}

QString productName(const QString& text) { return shortName(text, "product"); }
QString stationName(const QString& text) { return shortName(text, "station"); }

QString freeText(const QString& text, const char* name, int maxChars, bool allowEmpty) {
  const QString s = text.trimmed();
  const QString what = QLatin1String(name);
  if (s.isEmpty() && !allowEmpty) throw RequestError(400, QStringLiteral("%1 is missing").arg(what));
  // The trimmed length is what counts, and tabs and line breaks inside the text are allowed.
  if (s.size() > maxChars) throw RequestError(400, QStringLiteral("%1 is longer than %2 characters").arg(what).arg(maxChars));
  if (hasControl(s, true)) throw RequestError(400, QStringLiteral("%1 holds a control character").arg(what));
  return s;
}

QStringList stationList(const QString& text, int maxStations) {
  QStringList out;
  // Each comma-separated part must be a valid name, so an empty part, as in a,,b or after a
  // trailing comma, is refused. Duplicates are compared after trimming, so "a, a" is refused too.
  for (const QString& part : text.split(u',')) {
    const QString s = stationName(part);
    if (out.contains(s)) throw RequestError(400, QStringLiteral("station \"%1\" is named twice").arg(s));
    out << s;
  }
  if (out.size() > maxStations)
    throw RequestError(400, QStringLiteral("at most %1 stations are compared at once").arg(maxStations));
  return out;
}

QString memberAsText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return {};
  if (v.isString()) return v.toString();
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  const double d = v.toDouble();
  // Only whole numbers below 1e9 in size become integer text: 12.0 gives 12, while 12.5 or an
  // array is refused.
  if (v.isDouble() && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e9) return QString::number(qint64(d));
  throw RequestError(400, QStringLiteral("\"%1\" must be a text or a whole number").arg(QLatin1String(key)));
}

LeftOutRecord recordMember(const QJsonValue& v, bool withReason) {
  static const QRegularExpression dayForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  if (!v.isObject()) throw RequestError(400, QStringLiteral("a record is {\"day\", \"dayFile\", \"sirano\"}"));
  const QJsonObject o = v.toObject();
  LeftOutRecord r;
  const QString day = o.value(QLatin1String("day")).toString();
  // A day that does not match the pattern becomes an invalid QDate, so a bad shape and an
  // impossible date get the same message.
  r.day = dayForm.match(day).hasMatch() ? QDate::fromString(day, QStringLiteral("yyyy-MM-dd")) : QDate();
  if (!r.day.isValid()) throw RequestError(400, QStringLiteral("a record's day is a real date written YYYY-MM-DD"));
  r.dayFile = o.value(QLatin1String("dayFile")).toString();
  if (r.dayFile.isEmpty() || r.dayFile.size() > 64 || hasControl(r.dayFile, false))
    throw RequestError(400, QStringLiteral("a record's dayFile is 1 to 64 characters without control characters"));
  // sirano may be text or a whole number; a negative one fails intParam's digit pattern.
  r.sirano = intParam(memberAsText(o, "sirano"), "sirano", 0, 999999999);
  if (withReason) r.reason = freeText(o.value(QLatin1String("reason")).toString(), "the reason a point is left out", 500, false);
  return r;
}

int intParam(const QString& text, const char* name, int lo, int hi) {
  static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
  // At most nine digits keep toInt within int range. Text that does not match becomes lo - 1, so
  // the range check refuses it with the same message.
  const int v = digits.match(text).hasMatch() ? text.toInt() : lo - 1;
  if (v < lo || v > hi) throw RequestError(400, QStringLiteral("%1 is a whole number from %2 to %3").arg(QLatin1String(name)).arg(lo).arg(hi));
  return v;
}

bool boolParam(const QString& text, const char* name, bool byDefault) {
  if (text.isEmpty()) return byDefault;
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  throw RequestError(400, QStringLiteral("%1 is true or false").arg(QLatin1String(name)));
}

ChartChoice chartChoice(const QString& chart, const QString& n, const QString& every, const QString& everyPiece) {
  ChartChoice c;
  if (!chart.isEmpty()) {
    const auto k = spc::chartKindFromName(chart.toStdString());
    if (!k) throw RequestError(400, QStringLiteral("chart is imr, xbar-r or xbar-s"));
    c.kind = *k;
  }
  const bool imr = c.kind == spc::ChartKind::IndividualsMR;
  // Defaults are n 1 for an individuals chart and 5 otherwise, one subgroup every 60 minutes, and
  // every-piece off; the chart kind's default comes from ChartChoice itself.
  c.plan.n = n.isEmpty() ? (imr ? 1 : 5) : intParam(n, "n", 1, 25);
  c.plan.everyMinutes = every.isEmpty() ? 60 : intParam(every, "every", 1, 24 * 60);
  c.plan.everyPiece = boolParam(everyPiece, "everyPiece", false);
  // This is checked after the defaults are filled in, so imr with n 5 is refused, while imr alone
  // gets n 1.
  if (!spc::subgroupSizeFits(c.kind, c.plan.n))
    throw RequestError(400, QStringLiteral("subgroup size %1 does not fit the %2 chart (imr 1, xbar-r 2 to 10, xbar-s 2 to 25)")
                                .arg(c.plan.n).arg(QLatin1String(spc::chartKindName(c.kind))));
  return c;
}

}  // namespace velta::plantweb
