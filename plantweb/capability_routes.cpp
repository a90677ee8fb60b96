/*
 * Registers the two read-only GET routes. Each handler runs inside c.guarded. It takes a database
 * link, requires a signed-in user with the viewer role, parses the query string into a request and
 * sends the report as JSON with status 200. A bad parameter throws a RequestError from its parser
 * and ends the handler before any report is computed.
 */
#include "plantweb/capability_routes.h"

#include <httplib.h>

#include "plantweb/capability_report.h"
#include "plantweb/comparison.h"
#include "plantweb/limits_parsing.h"
#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

// Reads a query parameter and decodes it from UTF-8.
QString text(const httplib::Request& req, const char* name) { return QString::fromUtf8(param(req, name)); }

// Empty text means chart, the default. Any word other than chart or pooled is refused with 400.
spc::WithinMethod withinParam(const QString& t) {
  if (t.isEmpty() || t == QLatin1String("chart")) return spc::WithinMethod::Chart;
  if (t == QLatin1String("pooled")) return spc::WithinMethod::Pooled;
  throw RequestError(400, QStringLiteral("within is chart or pooled"));
}

}  // namespace

void addCapabilityRoutes(httplib::Server& s, RouteContext& c) {
  s.Get("/api/capability", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      // Sign-in is checked before any parameter is parsed.
      c.signedIn(req, *link, Role::Viewer);
      CapabilityRequest q;
      q.series.station = stationName(text(req, "station"));
      // A blank product stays an empty string, meaning no named product; otherwise productName
      // checks the text.
      q.series.product = text(req, "product").trimmed().isEmpty() ? QString() : productName(text(req, "product"));
      q.series.quantity = quantityParam(text(req, "quantity"));
      q.series.phase = phaseParam(text(req, "phase"));
      q.from = localTimeParam(text(req, "from"), "from");
      q.to = localTimeParam(text(req, "to"), "to");
      q.within = withinParam(text(req, "within"));
      q.chart = chartChoice(text(req, "chart"), text(req, "n"), text(req, "every"), text(req, "everyPiece"));
      sendJson(res, 200, capabilityReport(*link, q));
    });
  });
  s.Get("/api/comparison", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      ComparisonRequest q;
      // kMaxComparisonStations is passed as the limit on the number of stations listed.
      q.stations = stationList(text(req, "stations"), kMaxComparisonStations);
      // Unlike the capability route, a missing or blank product leaves q.product unset instead of
      // empty.
      if (req.has_param("product") && !text(req, "product").trimmed().isEmpty()) q.product = productName(text(req, "product"));
      q.quantity = quantityParam(text(req, "quantity"));
      q.phase = phaseParam(text(req, "phase"));
      q.from = localTimeParam(text(req, "from"), "from");
      q.to = localTimeParam(text(req, "to"), "to");
      sendJson(res, 200, compareStations(*link, q));
    });
  });
}

}  // namespace velta::plantweb
