#pragma once
// A piece's records by serial number or prefix (/api/pieces).
namespace httplib {
class Server;
}

namespace velta::plantweb {

class RouteContext;

void addPieceRoutes(httplib::Server& server, RouteContext& context);

}  // namespace velta::plantweb
