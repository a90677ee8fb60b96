#pragma once
// Forwarders of many stations draining their backlogs into the plant database at once,
// as after a network outage: each station a folder of its own holding files x records
// (all values set, days in March 2026), each forwarder on a thread of its own running
// one pass (until nothing waits). The wall time from the first start to the last end.
// Errors: none thrown; a forwarder's failure is in DrainResult::error.
#include <QString>

namespace velta::bench {

struct DrainResult {
  double seconds = 0;
  qint64 records = 0;  // that arrived, counted in the database
  QString error;       // the first forwarder's error; empty when all drained
  double recordsPerSecond() const { return seconds > 0 ? double(records) / seconds : 0; }
};

// Stations are named namePrefix + "-01", "-02", ...; the rows they leave behind are the
// caller's to remove (removeDrained).
DrainResult drainAtOnce(const QString& connection, const QString& namePrefix, int forwarders, int files, int records);
// Deletes the stations' rows (records, stations, conflicts) whose names begin with namePrefix.
void removeDrained(const QString& connection, const QString& namePrefix);

}  // namespace velta::bench
