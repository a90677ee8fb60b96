#pragma once
// GET /api/pieces/report.pdf: one record's report as the station prints it (viewer).
#include "plantweb/route_context.h"

namespace velta::plantweb {

void addPieceReportRoutes(httplib::Server& server, RouteContext& context);

}  // namespace velta::plantweb
