#pragma once
// The stations page's data: every station's row and state (/api/stations).
namespace httplib {
class Server;
}

namespace velta::plantweb {

class RouteContext;

void addStationRoutes(httplib::Server& server, RouteContext& context);

}  // namespace velta::plantweb
