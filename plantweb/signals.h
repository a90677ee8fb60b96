#pragma once
// The charts that got rule marks since a day: the default chart of each series (X-bar
// and R, 5 pieces every 60 minutes) as the aggregate keeper marks it, counted by rule,
// with the last mark's time and the parameters that open the chart. A mark counts by the
// time of its point (plant local), so a station's backlog that arrives today signals on
// the days its pieces were tested.
// Errors: plantdb::PgError. One thread per link.
#include <QJsonObject>
#include <cstdint>

#include "plantdb/pg_link.h"
#include "spc/rules.h"

namespace velta::plantweb {

QJsonObject signalsJson(plantdb::PgLink& link, std::int64_t sinceLocal, std::int64_t untilLocal, spc::RuleSet rules);

}  // namespace velta::plantweb
