#pragma once
// The control chart and its drill-down as the API answers them (docs/plant-web-api.md):
// the chart's points when there are at most `width`, else buckets of the period (min and
// max of the plotted statistics, counts of points and of marks per rule, notes); the
// limits per stretch with their zones and how sigma was estimated; what was left out.
// Errors: RequestError(400), PgError. One thread per link.
#include <QJsonObject>

#include "plantdb/pg_link.h"
#include "plantweb/chart_parsing.h"

namespace velta::plantweb {

QJsonObject chartJson(plantdb::PgLink& link, const ChartQuery& q);

// The pieces of a series in [from, to) in test order (deleted and other products' left
// out), at most `limit`: a point's or a bucket's drill-down. At most 7 days.
QJsonObject piecesJson(plantdb::PgLink& link, const SeriesQuery& q, int limit);

}  // namespace velta::plantweb
