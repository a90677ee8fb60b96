/*
 * Registers GET /api/pieces. For a signed-in viewer, the serial prefix checked by serialPrefix is
 * looked up on one pooled link, and findPiecesJson's text is sent unchanged with status 200.
 */
#include "plantweb/piece_routes.h"

#include <httplib.h>

#include "plantweb/pieces.h"
#include "plantweb/request_parsing.h"
#include "plantweb/route_context.h"

namespace velta::plantweb {

void addPieceRoutes(httplib::Server& s, RouteContext& c) {
  s.Get("/api/pieces", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      const QString prefix = serialPrefix(param(req, "serial"));
      sendJsonText(res, 200, findPiecesJson(*link, prefix));
    });
  });
}

}  // namespace velta::plantweb
