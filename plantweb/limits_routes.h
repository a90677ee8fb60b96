#pragma once
// What engineers say about the records: products, the product plan of each station,
// tolerance limits (typed or imported from a CSV file), baselines and notes on points.
// A viewer reads; writing needs an engineer (403 below); every write is audited.
#include "plantweb/route_context.h"

namespace velta::plantweb {

void addLimitsRoutes(httplib::Server& s, RouteContext& c);

}  // namespace velta::plantweb
