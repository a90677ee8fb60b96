#pragma once
// Every record whose serial number begins with a text, from any station and day file,
// deleted ones marked, as the JSON the piece page reads. The text is compared literally
// (starts_with knows no wildcards); when it carries a serial number's date
// ("T" ddMMyyyy "K"...) only the day files that can hold it are looked into, and the
// records are the first by time (stored_at, then station, day, sirano, version; those
// without a time last). At most maxRecords records (piecesPageSize when not given); "more"
// tells that there were others.
// Errors: PgError from the database. One thread per link.
#include <QJsonObject>
#include <QString>
#include <optional>

#include "plantdb/pg_link.h"

namespace velta::plantweb {

// The statements findPieces runs, with their text parameters: the beginning is given to
// starts_with as a parameter, never spliced into a LIKE pattern. For a beginning with the
// date that spans minutes, pageEndQuery first gives the bound of serial numbers (bytes,
// compared as ~<~ does) below which the page lies, when the records with a time are more
// than maxRecords; piecesQuery reads the page, below that bound when one is given.
struct PiecesQuery {
  QByteArray sql;
  plantdb::PgParams params;
};
std::optional<PiecesQuery> pageEndQuery(const QString& serialPrefix, int maxRecords);
PiecesQuery piecesQuery(const QString& serialPrefix, int maxRecords, const QByteArray& below = {});

// How many records one answer lists: 500 for a beginning that holds a serial number's
// date and minute (every station's pieces of that minute, their retests and versions),
// 100 for a wider one, which is a list to narrow by typing more, not one to read through.
int piecesPageSize(const QString& serialPrefix);

// The answer as JSON text (what the route sends), and the same parsed.
QByteArray findPiecesJson(plantdb::PgLink& link, const QString& serialPrefix, std::optional<int> maxRecords = {});
QJsonObject findPieces(plantdb::PgLink& link, const QString& serialPrefix, std::optional<int> maxRecords = {});

}  // namespace velta::plantweb
