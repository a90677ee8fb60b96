#pragma once
// Notes (assignable causes) on points of a chart in the schema "plantweb": text only, on
// a station's series at a point's time, optionally naming the record the point starts at
// (which must exist). Notes are never changed; each is audited with who and when.
// Times are local seconds of the records' clock. Errors: RequestError (400 an unknown
// product, station or record), PgError. One thread per link.
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "plantdb/pg_link.h"
#include "plantweb/accounts.h"
#include "plantweb/baseline_store.h"

namespace velta::plantweb {

struct NoteRequest {
  SeriesChoice series;
  std::int64_t pointTime = 0;
  std::optional<LeftOutRecord> record;  // reason unused
  QString text;
};
QJsonObject addNote(plantdb::PgLink& link, const NoteRequest& note, const Actor& by);
// The notes of a station's series over [from, to) by the point's time, at most maxNotes.
QJsonObject listNotes(plantdb::PgLink& link, const QString& station, spc::Quantity quantity, int phase,
                      std::int64_t from, std::int64_t to, int maxNotes = 1000);

}  // namespace velta::plantweb
