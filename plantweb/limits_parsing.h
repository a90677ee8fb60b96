#pragma once
// The parameters of the limits, baselines, notes, capability and comparison routes, read
// strictly before anything touches the database: quantity names, phases, the records'
// local wall-clock times, finite numbers, product and station names, free texts and
// sampling plans. Pure functions of their text (no database), so the fuzz target drives
// them. Errors: RequestError(400) naming the parameter and its grammar. Any thread.
#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "spc/charts.h"
#include "spc/sampling.h"
#include "spc/series.h"

namespace velta::plantweb {

// "air", "load", "width" or "length".
spc::Quantity quantityParam(const QString& text);
// 1 to 4.
int phaseParam(const QString& text);
int phaseMember(const QJsonObject& o);  // a JSON number or text

// A time of the records' clock (the stations' local wall clock) as
// 'YYYY-MM-DDTHH:MM', a real date and time; local seconds since 1970-01-01 00:00 of that
// clock (hours are whole multiples of 3600, no zone's rules applied).
std::int64_t localTimeParam(const QString& text, const char* name);
// Local seconds back to 'YYYY-MM-DDTHH:MM' (and ':SS' when asked).
QString localTimeText(std::int64_t localSeconds, bool withSeconds = false);

// A number member that, when present and not null, must be a finite JSON number.
std::optional<double> finiteMember(const QJsonObject& o, const char* key);

// Tolerance limits as one word: lsl below usl, a target only with a limit and within
// the limits; both limits empty withdraws them.
void checkTolerance(const std::optional<double>& lsl, const std::optional<double>& usl, const std::optional<double>& target);

// A product's name: trimmed, 1 to 64 characters, no control characters.
QString productName(const QString& text);
// A station's name as the stations write it: trimmed, 1 to 64 characters, no control characters.
QString stationName(const QString& text);
// Free text (a reason, a note, a description): at most maxChars characters; line breaks
// and tabs allowed, other control characters refused. Empty allowed only when allowEmpty.
QString freeText(const QString& text, const char* name, int maxChars, bool allowEmpty);
// A comma-separated list of 1 to maxStations station names, each once.
QStringList stationList(const QString& text, int maxStations);

// A member of a JSON body as the text a query parameter would carry: a text as it is, a
// whole number or true/false written out, absent or null empty; anything else 400.
QString memberAsText(const QJsonObject& o, const char* key);

// A point of a chart named by the record its subgroup (or individual) starts at:
// {"day": "YYYY-MM-DD", "dayFile": "...", "sirano": n} and, for a point left out of a
// baseline, "reason" (required, up to 500 characters).
struct LeftOutRecord {
  QDate day;
  QString dayFile;
  qint64 sirano = 0;
  QString reason;
};
LeftOutRecord recordMember(const QJsonValue& v, bool withReason);

// A whole number in [lo, hi].
int intParam(const QString& text, const char* name, int lo, int hi);
// "true"/"false" (empty: the default).
bool boolParam(const QString& text, const char* name, bool byDefault);

// A chart and its sampling plan from "chart" (imr, xbar-r, xbar-s; default xbar-r), "n"
// (default 1 for imr, 5 otherwise), "every" minutes (default 60) and "everyPiece". The
// subgroup size must fit the chart.
struct ChartChoice {
  spc::ChartKind kind = spc::ChartKind::XbarR;
  spc::SamplingPlan plan;
};
ChartChoice chartChoice(const QString& chart, const QString& n, const QString& every, const QString& everyPiece);

}  // namespace velta::plantweb
