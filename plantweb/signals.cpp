#include "plantweb/signals.h"

#include <QJsonArray>

#include "plantweb/aggregate_store.h"
#include "plantweb/chart_builder.h"

namespace velta::plantweb {

QJsonObject signalsJson(plantdb::PgLink& link, std::int64_t sinceLocal, std::int64_t untilLocal, spc::RuleSet rules) {
  const plantdb::PgResult r = link.exec(
      "SELECT station, product_id, quantity, phase, chart, rule, count(*),"
      " to_char(max(point_time), 'YYYY-MM-DD\"T\"HH24:MI:SS')"
      " FROM plantweb.chart_marks WHERE point_time >= $1::timestamp AND rules = $2"
      " GROUP BY station, product_id, quantity, phase, chart, rule ORDER BY station, quantity, phase, product_id",
      {timestampText(sinceLocal), QByteArray(spc::ruleSetName(rules))});
  QJsonArray charts;
  QJsonObject current;
  QJsonObject location, dispersion;
  qint64 total = 0;
  QString last;
  auto flush = [&] {
    if (current.isEmpty()) return;
    current["marks"] = QJsonObject{{"location", location}, {"dispersion", dispersion}};
    current["total"] = total;
    current["lastMark"] = last;
    charts.append(current);
  };
  QByteArray key;
  for (int i = 0; i < r.rows(); ++i) {
    const QByteArray k = r.value(i, 0) + '\0' + r.value(i, 1) + '\0' + r.value(i, 2) + '\0' + r.value(i, 3);
    if (k != key) {
      flush();
      key = k;
      location = dispersion = QJsonObject();
      total = 0;
      last.clear();
      const QString station = QString::fromUtf8(r.value(i, 0));
      const QString quantity = QString::fromLatin1(r.value(i, 2));
      current = QJsonObject{{"station", station}, {"product", r.integer(i, 1)}, {"quantity", quantity},
                            {"phase", r.integer(i, 3)}};
      current["open"] = QJsonObject{{"station", station}, {"product", r.integer(i, 1)}, {"quantity", quantity},
                                    {"phase", r.integer(i, 3)}, {"from", localText(sinceLocal)},
                                    {"to", localText(untilLocal)}, {"chart", "xbar-r"}, {"n", 5}, {"every", 60},
                                    {"rules", QString::fromLatin1(spc::ruleSetName(rules))}};
    }
    QJsonObject& counts = r.value(i, 4) == "dispersion" ? dispersion : location;
    counts[QString::fromLatin1(r.value(i, 5))] = r.integer(i, 6);
    total += r.integer(i, 6);
    const QString t = QString::fromLatin1(r.value(i, 7));
    if (t > last) last = t;
  }
  flush();
  return {{"since", localText(sinceLocal)}, {"rules", QString::fromLatin1(spc::ruleSetName(rules))}, {"charts", charts}};
}

}  // namespace velta::plantweb
