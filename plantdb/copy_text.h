#pragma once
// The records as the forwarder sends them: rows of PostgreSQL's COPY text format
// (tab-separated, backslash escapes, \N for an empty field), columns sirano, serino, the
// sixteen values (hava .. boy3) and stored_at. The same escapes make a value safe on one
// line of a tab-separated listing. Plain functions without state; any thread.
#include <QByteArray>
#include <QDateTime>
#include <QStringView>
#include <optional>
#include <vector>

#include "plantdb/day_files.h"

namespace velta::plantdb {

// text as UTF-8 with COPY's escapes for backslash, tab, newline and carriage return.
void appendCopyText(QByteArray& out, QStringView text);

// The shortest decimal text that reads back as exactly v (every bit, -0 included);
// "NaN", "Infinity", "-Infinity" as PostgreSQL spells them.
void appendDouble(QByteArray& out, double v);

// The station's wall-clock time a serial number carries ("T" ddMMyyyy "K" HHmm "V"), as
// `timestamp` text "yyyy-MM-dd HH:mm:00"; \N when it holds no valid date and time. Taken
// as written: no time zone is looked at, so an hour a clock change skips or repeats keeps
// the time the station showed.
void appendStoredAt(QByteArray& out, const std::optional<QString>& serino);

// The same time as a local QDateTime; nullopt when the serial number holds none.
std::optional<QDateTime> storedAtOf(const std::optional<QString>& serino);

// One COPY text line per record, each ended by a newline.
QByteArray copyRows(const std::vector<SourceRecord>& batch);

}  // namespace velta::plantdb
