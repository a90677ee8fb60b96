#include "plantweb/chart_routes.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

#include "plantweb/chart_builder.h"
#include "plantweb/chart_json.h"
#include "plantweb/chart_parsing.h"
#include "plantweb/request_error.h"
#include "plantweb/route_context.h"
#include "plantweb/signals.h"

namespace velta::plantweb {

namespace {

// The start of today on the plant's clock (its time zone from the settings).
std::int64_t todayStart(const WebConfig& config) {
  const QTimeZone zone(config.timeZone.toLatin1());
  const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(zone.isValid() ? zone : QTimeZone::utc()).date();
  return localSeconds(QDateTime(today, QTime(0, 0)));
}

ParamLookup lookup(const httplib::Request& req) {
  return [&req](const char* name) { return param(req, name); };
}

// The state of everything a chart of the query's station and days is made from, read
// before the chart is made: the aggregates' generation; the records' changes not yet
// taken into them (rows that are only added until the generation moves on, so their
// number grows with every commit whatever order commits come in); the records without a
// time on those days (they note no change); the newest word of the product plan,
// baselines and notes (rows never changed, only added). Any change moves one of them on.
QByteArray chartDataState(plantdb::PgLink& link, const ChartQuery& q) {
  const plantdb::PgResult r = link.exec(
      "SELECT (SELECT generation FROM plantweb.aggregate_generations WHERE station = $1),"
      " (SELECT count(*) FROM record_changes WHERE station = $1),"
      " (SELECT count(*) FROM test_records WHERE station = $1 AND stored_at IS NULL"
      "  AND day BETWEEN $2::date AND $3::date),"
      " (SELECT max(id) FROM plantweb.product_plan WHERE station = $1),"
      " (SELECT max(id) FROM plantweb.baselines WHERE station = $1),"
      " (SELECT max(id) FROM plantweb.notes WHERE station = $1)",
      {q.series.station.toUtf8(), wallClockAt(q.series.from).date().toString(Qt::ISODate).toLatin1(),
       wallClockAt(q.series.to - 1).date().toString(Qt::ISODate).toLatin1()});
  QByteArray state;
  for (int k = 0; k < 6; ++k) state += '/' + r.value(0, k);
  return state;
}

QByteArray chartKey(const ChartQuery& q) {
  return q.series.station.toUtf8() + '/' + (q.series.product ? QByteArray::number(*q.series.product) : "-") + '/' +
         spc::quantityName(q.series.quantity) + '/' + QByteArray::number(q.series.phase) + '/' +
         QByteArray::number(q.series.from) + '/' + QByteArray::number(q.series.to) + '/' +
         spc::chartKindName(q.kind) + '/' + QByteArray::number(q.plan.n) + '/' +
         (q.plan.everyPiece ? QByteArray("piece") : QByteArray::number(q.plan.everyMinutes)) + '/' +
         spc::ruleSetName(q.rules) + '/' + QByteArray::number(q.width);
}

}  // namespace

void addChartRoutes(httplib::Server& s, RouteContext& c) {
  s.Get("/api/chart", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      const ChartQuery q = chartQuery(lookup(req), todayStart(c.config));
      const auto make = [&] { return QJsonDocument(chartJson(*link, q)).toJson(QJsonDocument::Compact); };
      // The data's state is asked for only when answers are kept.
      sendJsonText(res, 200, c.charts.keeps() ? c.charts.answer(chartKey(q) + chartDataState(*link, q), make) : make());
    });
  });
  s.Get("/api/chart/points", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      const SeriesQuery q = seriesQuery(lookup(req), todayStart(c.config));
      const QByteArray n = param(req, "n");
      int limit = 5000;
      if (!n.isEmpty()) {
        bool ok = false;
        limit = n.toInt(&ok);
        if (!ok || limit < 1 || limit > 5000) throw RequestError(400, QStringLiteral("n must be from 1 to 5000"));
      }
      sendJson(res, 200, piecesJson(*link, q, limit));
    });
  });
  s.Get("/api/signals", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      const std::int64_t today = todayStart(c.config);
      const std::int64_t since = dayStart(param(req, "since"), today);
      spc::RuleSet rules = spc::RuleSet::WesternElectric;
      const QByteArray r = param(req, "rules");
      if (r == "nelson") rules = spc::RuleSet::Nelson;
      else if (!r.isEmpty() && r != "we") throw RequestError(400, QStringLiteral("rules are we or nelson"));
      sendJson(res, 200, signalsJson(*link, since, today + 86400, rules));
    });
  });
}

}  // namespace velta::plantweb
