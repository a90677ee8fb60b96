#include "plantweb/chart_routes.h"

#include <httplib.h>

#include <QDateTime>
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

}  // namespace

void addChartRoutes(httplib::Server& s, RouteContext& c) {
  s.Get("/api/chart", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      const ChartQuery q = chartQuery(lookup(req), todayStart(c.config));
      sendJson(res, 200, chartJson(*link, q));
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
