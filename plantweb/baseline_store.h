#pragma once
// Baselines (phase I: frozen control limits) in the schema "plantweb". A baseline is computed here, never taken from the browser: the server
// reads the period's series, charts it by the plan, leaves out the points the engineer
// named (each with its cause) and freezes the limits of what remains. Rows are never
// changed: a newer baseline holds from its valid_from on, a withdrawal is a row of its
// own. Every write is audited in its own transaction.
// Times are local seconds of the records' clock. Errors: RequestError (400 a bad period,
// an unknown product, station or point, too few subgroups or values), PgError. One
// thread per link.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "plantdb/pg_link.h"
#include "plantweb/accounts.h"
#include "plantweb/limits_parsing.h"
#include "spc/analysis.h"

namespace velta::plantweb {

// The longest period read as raw records in one request, in days.
inline constexpr int kMaxRawPeriodDays = 31;
// 400 unless from < to and the period is at most kMaxRawPeriodDays long.
void checkRawPeriod(std::int64_t from, std::int64_t to);

struct SeriesChoice {
  QString station;
  QString product;  // empty: no named product
  spc::Quantity quantity = spc::Quantity::AirPressure;
  int phase = 1;
};

struct BaselineRequest {
  SeriesChoice series;
  ChartChoice chart;
  std::int64_t from = 0, to = 0;  // the period its points are taken from
  std::vector<LeftOutRecord> leftOut;
  std::int64_t validFrom = 0;
  QString reason;
};

QJsonObject saveBaseline(plantdb::PgLink& link, const BaselineRequest& request, const Actor& by);
// From validFrom on the series' chart of this kind and subgroup size has no baseline.
QJsonObject withdrawBaseline(plantdb::PgLink& link, const SeriesChoice& series, const ChartChoice& chart,
                             std::int64_t validFrom, const QString& reason, const Actor& by);
// Every baseline word that fits (empty fields: any), oldest first.
QJsonArray listBaselines(plantdb::PgLink& link, const std::optional<QString>& station, const std::optional<QString>& product,
                         std::optional<spc::Quantity> quantity, std::optional<int> phase);

// The frozen limits of a series' chart in force before `to`, for the engine. Words
// before the latest withdrawal are not used (the points before it get trial limits).
// The frozen limits a plantweb.baselines row holds, read from its columns centre, ucl,
// lcl, dispersion_centre, dispersion_ucl, dispersion_lcl, sigma_within, sigma_method,
// points in that order from `firstColumn` on.
spc::Limits frozenLimitsOf(const plantdb::PgResult& r, int row, int firstColumn, spc::ChartKind kind, int n);

std::vector<spc::FrozenBaseline> frozenBaselines(plantdb::PgLink& link, const QString& station, qint64 product,
                                                 spc::Quantity quantity, int phase, const ChartChoice& chart,
                                                 std::int64_t to);

}  // namespace velta::plantweb
