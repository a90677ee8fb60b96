#pragma once
// A station's backlog for the forwarder benchmarks: a station root (its D: drive under
// `root`) whose data folder holds `files` daily files, 1 to `files` March 2026, of
// `records` records each. What each record holds comes from `make`. Failures of SQLite
// are printed and the backlog made as far as it goes. Returns the data folder.
#include <QByteArray>
#include <QString>
#include <functional>

namespace velta::bench {

// One record: its serial number and the four quantities' values, the same in each phase.
struct BacklogRecord {
  QByteArray serial;
  double air = 0, load = 0, width = 0, length = 0;
};

// `day` is the file's date as ddMMyyyy; `n` counts from 1 within the file.
using BacklogMaker = std::function<BacklogRecord(const QString& day, int n)>;

QString makeBacklog(const QString& root, int files, int records, const BacklogMaker& make);

// The station's serial number of the minute `minute` (0..1439) of `day` (ddMMyyyy).
QByteArray serialAt(const QString& day, int minute);

}  // namespace velta::bench
