#pragma once
// GET /api/records (a station's records, a page at a time) and GET /api/records/export
// (the same range as CSV or workbook, streamed), both for viewers; exports are audited.
#include "plantweb/route_context.h"

namespace velta::plantweb {

void addRecordRoutes(httplib::Server& server, RouteContext& context);

}  // namespace velta::plantweb
