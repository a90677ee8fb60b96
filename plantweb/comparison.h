#pragma once
// One quantity and phase across stations over a period, as box plots and a table: per
// station the number of values, mean, sample standard deviation (n - 1), min, quartiles,
// max, Tukey's whiskers (the most extreme values within 1.5 IQR of the quartiles) and the
// number of values beyond them. Quartiles interpolate linearly between the closest
// ranks (Hyndman and Fan's type 7: R's default, QUARTILE.INC of spreadsheets).
// Each station's values are its records' newest versions, deleted and empty ones left
// out; with a product named, only those its product plan gives that product.
// Bounded: at most kMaxComparisonDays days, kMaxComparisonStations stations, and
// kMaxComparisonStationDays stations times days. Errors: RequestError(400), PgError.
// One thread per link.
#include <QJsonObject>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "plantdb/pg_link.h"
#include "spc/series.h"

namespace velta::plantweb {

inline constexpr int kMaxComparisonDays = 31;
inline constexpr int kMaxComparisonStations = 20;
inline constexpr int kMaxComparisonStationDays = 100;

struct ComparisonRequest {
  QStringList stations;
  std::optional<QString> product;  // absent: every record
  spc::Quantity quantity = spc::Quantity::AirPressure;
  int phase = 1;
  std::int64_t from = 0, to = 0;  // local seconds
};

QJsonObject compareStations(plantdb::PgLink& link, const ComparisonRequest& request);

}  // namespace velta::plantweb
