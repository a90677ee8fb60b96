/*
 * Takes apart the browser's chart and drill-down parameters, refusing anything malformed or out of
 * range with RequestError(400) and the reason. Dates and times are read as a UTC wall clock and
 * counted in seconds from 1970-01-01 on that clock, so local time is carried without any zone or
 * daylight shift. chartQuery builds on seriesQuery, then fills each absent chart parameter with
 * its default and checks that n fits the chart kind.
 */
#include "plantweb/chart_parsing.h"

#include <QDateTime>
#include <QRegularExpression>

#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

// Both the epoch and every parsed time are taken as UTC, so secsTo gives plain wall-clock seconds:
// 1970-01-02T00:00 gives 86400.
const QDateTime kEpoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);

[[noreturn]] void refuse(const QString& why) { throw RequestError(400, why); }

// toInt fails on empty text, so a required parameter that is absent, such as phase, is refused
// with the range message.
int integer(const QByteArray& text, const char* name, int lo, int hi) {
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < lo || v > hi)
    refuse(QStringLiteral("%1 must be a whole number from %2 to %3").arg(QLatin1String(name)).arg(lo).arg(hi));
  return v;
}

std::int64_t seconds(const QDate& d, const QTime& t) { return kEpoch.secsTo(QDateTime(d, t, Qt::UTC)); }

}  // namespace

QString stationName(const QByteArray& text) {
  const QString s = QString::fromUtf8(text).trimmed();
  // The length is counted in UTF-16 units, after trimming.
  if (s.isEmpty() || s.size() > 64) refuse(QStringLiteral("station must be 1 to 64 characters"));
  // Refuses C0 controls, DEL and Unicode format characters such as invisible joiners.
  for (const QChar c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
      refuse(QStringLiteral("station holds a control character"));
  return s;
}

std::int64_t localTime(const QByteArray& text, bool asEnd) {
  static const QRegularExpression dayOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  static const QRegularExpression withTime(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}(:\\d{2})?)$"));
  const QString s = QString::fromLatin1(text);
  if (dayOnly.match(s).hasMatch()) {
    const QDate d = QDate::fromString(s, Qt::ISODate);
    if (!d.isValid() || d.year() < 1970 || d.year() > 9998) refuse(QStringLiteral("no such day: ") + s);
    // As an end, a day gives the next day's midnight, so the whole day lies inside [from, to).
    return seconds(asEnd ? d.addDays(1) : d, QTime(0, 0));
  }
  const QRegularExpressionMatch m = withTime.match(s);
  if (!m.hasMatch()) refuse(QStringLiteral("a time is YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]"));
  const QDate d = QDate::fromString(m.captured(1), Qt::ISODate);
  // Seconds are optional; an empty third capture picks the HH:mm format.
  const QTime t = QTime::fromString(m.captured(2), m.captured(3).isEmpty() ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
  if (!d.isValid() || !t.isValid() || d.year() < 1970 || d.year() > 9998) refuse(QStringLiteral("no such time: ") + s);
  return seconds(d, t);
}

std::int64_t dayStart(const QByteArray& text, std::int64_t todayStart) {
  if (text.isEmpty()) return todayStart;
  static const QRegularExpression dayOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  // Only a bare day is accepted here, although localTime would also take a time.
  if (!dayOnly.match(QString::fromLatin1(text)).hasMatch()) refuse(QStringLiteral("a day is YYYY-MM-DD"));
  return localTime(text, false);
}

SeriesQuery seriesQuery(const ParamLookup& p, std::int64_t todayStart) {
  SeriesQuery q;
  q.station = stationName(p("station"));
  const QByteArray product = p("product");
  // Product 0 is accepted as an explicit id.
  if (!product.isEmpty()) q.product = integer(product, "product", 0, 2147483647);
  const auto quantity = spc::quantityFromName(p("quantity").toStdString());
  if (!quantity) refuse(QStringLiteral("quantity is air, load, width or length"));
  q.quantity = *quantity;
  q.phase = integer(p("phase"), "phase", 1, 4);
  const QByteArray from = p("from"), to = p("to");
  q.from = from.isEmpty() ? todayStart : localTime(from, false);
  // An absent `to` ends at the end of from's day, or at tomorrow's start when both are absent. The
  // check below refuses any period that is empty or reversed.
  q.to = to.isEmpty() ? (from.isEmpty() ? todayStart + 86400 : localTime(from, true)) : localTime(to, true);
  if (q.to <= q.from) refuse(QStringLiteral("the period ends before it starts"));
  return q;
}

ChartQuery chartQuery(const ParamLookup& p, std::int64_t todayStart) {
  ChartQuery c;
  c.series = seriesQuery(p, todayStart);
  const QByteArray chart = p("chart");
  if (!chart.isEmpty()) {
    const auto kind = spc::chartKindFromName(chart.toStdString());
    if (!kind) refuse(QStringLiteral("chart is imr, xbar-r or xbar-s"));
    c.kind = *kind;
  }
  const QByteArray n = p("n");
  // n defaults to 1 for imr and 5 otherwise, and any value is still checked against the chart kind
  // below.
  c.plan.n = n.isEmpty() ? (c.kind == spc::ChartKind::IndividualsMR ? 1 : 5) : integer(n, "n", 1, 25);
  if (!spc::subgroupSizeFits(c.kind, c.plan.n))
    refuse(QStringLiteral("n does not fit the chart (imr 1, xbar-r 2..10, xbar-s 2..25)"));
  const QByteArray every = p("every");
  // An absent `every` leaves the plan's own value.
  if (every == "piece") {
    c.plan.everyPiece = true;
  } else if (!every.isEmpty()) {
    c.plan.everyMinutes = integer(every, "every", 1, 1440);
  }
  const QByteArray rules = p("rules");
  if (!rules.isEmpty()) {
    const auto r = spc::ruleSetFromName(rules.toStdString());
    // Rule1Only is refused even though its name parses.
    if (!r || *r == spc::RuleSet::Rule1Only) refuse(QStringLiteral("rules are we, nelson or none"));
    c.rules = *r;
  }
  const QByteArray width = p("width");
  if (!width.isEmpty()) c.width = integer(width, "width", 1, kMaxChartWidth);
  return c;
}

}  // namespace velta::plantweb
