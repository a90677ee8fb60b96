#pragma once
// The capability of one series and the comparison of stations (GET, a viewer's right).
#include "plantweb/route_context.h"

namespace velta::plantweb {

void addCapabilityRoutes(httplib::Server& s, RouteContext& c);

}  // namespace velta::plantweb
