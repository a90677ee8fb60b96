#pragma once
// The control chart's routes (viewer): GET /api/chart, GET /api/chart/points (the pieces
// behind a point or a bucket) and GET /api/signals (charts with new marks since a day).
namespace httplib {
class Server;
}

namespace velta::plantweb {

class RouteContext;
void addChartRoutes(httplib::Server& s, RouteContext& c);

}  // namespace velta::plantweb
