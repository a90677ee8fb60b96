#pragma once
// A file of tolerance limits as an engineer writes it in a spreadsheet, read before any
// of it is stored. Two dialects, told apart by the header line:
// - Turkish: semicolons between fields, a decimal comma (1,25), UTF-8 with or without a
//   byte-order mark;
// - English: commas between fields, a decimal point (1.25).
// Fields may be quoted ("..." with "" for a quote). The header names the columns product,
// station, quantity, phase, lsl, usl, target, valid_from in any order (case ignored).
// A cell is only ever text or a number: one starting "=", "+", "@" or holding markup is
// not evaluated, it is a name like any other (and a product name must already be known).
// Errors: RequestError(400) for a file that cannot be read at all (no header, not UTF-8,
// too many rows); a row that is wrong is refused with its line and reason, the others
// still read, so the caller can refuse the whole file and tell every bad row. Pure; any thread.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "spc/series.h"

namespace velta::plantweb {

inline constexpr int kMaxToleranceCsvRows = 5000;

struct ToleranceRow {
  int line = 0;  // of the file, the header being line 1
  QString product;
  QString station;  // empty: every station
  spc::Quantity quantity = spc::Quantity::AirPressure;
  int phase = 1;
  std::optional<double> lsl, usl, target;  // lsl and usl both empty: the limits withdrawn
  std::int64_t validFrom = 0;              // local seconds
};

struct RowRefusal {
  int line = 0;
  QString reason;
};

struct ToleranceCsv {
  QString language;  // "tr" or "en"
  std::vector<ToleranceRow> rows;
  std::vector<RowRefusal> refused;
};

ToleranceCsv parseToleranceCsv(const QByteArray& file);

}  // namespace velta::plantweb
