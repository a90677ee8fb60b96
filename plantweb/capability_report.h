#pragma once
// The capability page's answer for one series over a period: the tolerance limits in
// force (one block per set when the period crosses a change), Cp/Cpk/Pp/Ppk or their
// one-sided halves with 95% intervals, n, the mean and both sigmas named by method, the
// histogram at the resolution, the normal probability plot (at most kMaxPlotPoints), the
// Anderson-Darling test and the warnings. The series is read raw (at most
// kMaxRawPeriodDays), charted by the plan against the baselines in force (else trial
// limits), and computed by the statistics engine.
// Errors: RequestError (400 a bad period or unknown product), PgError. One thread per link.
#include <QJsonObject>
#include <cstdint>

#include "plantdb/pg_link.h"
#include "plantweb/baseline_store.h"

namespace velta::plantweb {

inline constexpr std::size_t kMaxPlotPoints = 500;

struct CapabilityRequest {
  SeriesChoice series;
  ChartChoice chart;
  std::int64_t from = 0, to = 0;
  spc::WithinMethod within = spc::WithinMethod::Chart;
};

QJsonObject capabilityReport(plantdb::PgLink& link, const CapabilityRequest& request);

}  // namespace velta::plantweb
