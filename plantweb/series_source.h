#pragma once
// One series' records read out of the plant database for the statistics engine: a
// station's records of one quantity and phase over a period, in test order (day, day
// file, SIRANO), each key's newest version (what the station's file holds now), deleted
// ones flagged (the engine leaves them out and counts them), an empty value as NaN, each
// record given its product from the station's product plan.
//
// Times are the stations' local wall clock (test_records.stored_at, the minute the serial
// number carries) as seconds since 1970-01-01 00:00 of that clock, so an hour of the
// plant's clock is a multiple of 3600. A record whose serial number holds no time is
// counted in `untimed` and left out: it has no place in a time-ordered chart.
// Errors: plantdb::PgError from the database. One thread per link.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "plantdb/pg_link.h"
#include "spc/series.h"

namespace velta::plantweb {

struct SeriesKey {
  QString station;
  spc::Quantity quantity = spc::Quantity::AirPressure;
  int phase = 1;  // 1..4
};

// The column of a quantity in a phase: "hava" (air, phase 1), "pres1" (load, phase 2), ...
QByteArray valueColumn(spc::Quantity quantity, int phase);

// Local wall-clock seconds and back (the clock's own fields, no time zone applied).
std::int64_t localSeconds(const QDateTime& wallClock);
QDateTime wallClockAt(std::int64_t localSeconds);

// Which record a chart point came from, for the drill-down to the pieces.
struct RecordRef {
  QDate day;
  QString dayFile;
  qint64 sirano = 0;
  int version = 0;
  QString serial;
};

struct SeriesRecords {
  std::vector<spc::Observation> observations;  // Observation::row is the index into refs
  std::vector<RecordRef> refs;
  std::int64_t untimed = 0;
};

// The station's product plan as the engine takes it (plantweb.product_plan; of two words
// for the same moment the later one holds). Product 0 is "no named product"; others are
// plantweb.products ids.
std::vector<spc::ProductPeriod> productPlan(plantdb::PgLink& link, const QString& station);

// The series' records stored in [fromLocal, toLocal).
SeriesRecords loadSeries(plantdb::PgLink& link, const SeriesKey& key, std::int64_t fromLocal, std::int64_t toLocal,
                         const std::vector<spc::ProductPeriod>& plan);

}  // namespace velta::plantweb
