#pragma once
// Every station's row for the stations page, in one query: what its forwarder last told
// (station_state) and a state judged by the database's clock, never the station's:
//   "silent"  no sign of life for longer than silentAfterS (or none ever),
//   "quiet"   alive, but no piece for longer than quietAfterS,
//   "running" alive with a recent piece.
// Pieces today are the station's count for the plant's current day in timeZone (an IANA
// name the database knows); a count the station made for an earlier day is 0 today.
// Times of the database's clock are UTC ("...Z"); the last piece's time as its record
// holds it is the station's wall clock without a zone. Station-written text (names,
// host, serial, error) is passed on as JSON strings, never interpreted.
// Errors: PgError from the database. One thread per link.
#include <QJsonObject>
#include <QString>

#include "plantdb/pg_link.h"

namespace velta::plantweb {

struct StationsView {
  QString timeZone;
  int silentAfterS = 120;
  int quietAfterS = 600;
};

QJsonObject listStations(plantdb::PgLink& link, const StationsView& view);

}  // namespace velta::plantweb
