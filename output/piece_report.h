#pragma once
// One stored record's report as the station itself makes it with the PDF button: the
// record stands as the current row of a daily file, the grid's click copies it into the
// detail panel, and the report output stages it in the print buffer and has the report
// engine render the layout over it into "<serial>.pdf" on the desktop. All of it happens
// under a scratch station root (the caller's folder, which it removes afterwards), with
// Turkish regional settings as on the stations' PCs, and without a window: the message
// boxes on the way are answered at once.
//
// Errors: velta::Error with the station's own texts (a serial number that cannot be a
// file name, a date it does not carry, the layout's errors). Needs a QGuiApplication
// (the offscreen platform will do). One thread.
#include <QByteArray>
#include <QString>

#include "records/test_record.h"

namespace velta {

// The PDF's bytes. layoutFile: the report project file (rapor.rav) to use;
// stationRoot: an empty folder the run may fill.
QByteArray StationReportPdf(const TestRecord& record, const QString& layoutFile, const QString& stationRoot);

}  // namespace velta
