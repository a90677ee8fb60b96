#include "plantweb/station_routes.h"

#include <httplib.h>

#include "plantweb/route_context.h"
#include "plantweb/stations.h"

namespace velta::plantweb {

void addStationRoutes(httplib::Server& s, RouteContext& c) {
  s.Get("/api/stations", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      sendJson(res, 200, listStations(*link, {c.config.timeZone, c.config.silentAfterS, c.config.quietAfterS}));
    });
  });
}

}  // namespace velta::plantweb
