#pragma once
// Every record whose serial number begins with a text, from any station and day file,
// deleted ones marked, as the JSON the piece page reads. The text is compared literally
// (starts_with knows no wildcards); when it carries a serial number's date
// ("T" ddMMyyyy "K"...) only the day files that can hold it are looked into.
// At most maxRecords records; "more" tells that there were others.
// Errors: PgError from the database. One thread per link.
#include <QJsonObject>
#include <QString>

#include "plantdb/pg_link.h"

namespace velta::plantweb {

// The statement findPieces runs, with its text parameters: the beginning is given to
// starts_with as a parameter, never spliced into a LIKE pattern.
struct PiecesQuery {
  QByteArray sql;
  plantdb::PgParams params;
};
PiecesQuery piecesQuery(const QString& serialPrefix, int maxRecords = 500);

// The answer as JSON text (what the route sends), and the same parsed.
QByteArray findPiecesJson(plantdb::PgLink& link, const QString& serialPrefix, int maxRecords = 500);
QJsonObject findPieces(plantdb::PgLink& link, const QString& serialPrefix, int maxRecords = 500);

}  // namespace velta::plantweb
