#include "output/piece_report.h"

#include <QDir>
#include <QFile>

#include "output/dataset_report_source.h"
#include "output/report_output.h"
#include "platform/error.h"
#include "platform/form_state.h"
#include "platform/number_text.h"
#include "platform/regional_settings.h"
#include "platform/tablestore/dataset.h"
#include "records/daily_file.h"
#include "records/print_buffer.h"
#include "records/record_browser.h"

namespace velta {

namespace {

// Nobody sits in front of this run: every box is answered as its OK would be, and a
// question is answered with No so that nothing is changed on the way.
class UnattendedDialogs : public OperatorDialogs {
 public:
  void showMessage(const QString&, const QString&) override {}
  void showError(const QString&, const QString&) override {}
  bool askYesNo(const QString&, const QString&) override { return false; }
  bool askOkCancel(const QString&, const QString&) override { return false; }
  std::optional<QString> chooseFile(const OpenFileRequest&) override { return std::nullopt; }
};

void makeFolder(const QString& path) {
  if (!QDir().mkpath(path)) throw Error(QStringLiteral("the folder \"%1\" cannot be made").arg(path));
}

}  // namespace

QByteArray StationReportPdf(const TestRecord& record, const QString& layoutFile, const QString& stationRoot) {
  const RegionalSettings regional = RegionalSettings::turkish();
  const DriveMap drives(stationRoot);
  const QString dataDir = drives.toHost(kDataDirectory);
  makeFolder(dataDir);
  makeFolder(drives.toHost(kSystemDirectory));
  makeFolder(drives.toHost(kReportFolder));
  if (!QFile::copy(layoutFile, drives.toHost(kReportProjectFile)))
    throw Error(QStringLiteral("the report layout \"%1\" cannot be read").arg(layoutFile));

  // The record as the station's daily file holds it: written by the number-text rule,
  // as the test cycle writes the PLC values panel's texts.
  const QString dayFile = QStringLiteral("piece.tkv");
  Dataset::createTable(dataDir, dayFile, DailyFileFields(), DailyFileIndex());
  Dataset Table1(QStringLiteral("Table1"));
  Table1.setRegional(regional);
  Table1.setFieldDefs(DailyFileFields());
  Table1.setDirectory(dataDir);
  Table1.setTableName(dayFile);
  Table1.open();
  Table1.append();
  if (record.serino) Table1.setFieldText(QString::fromLatin1(kSerinoField), *record.serino);
  for (int i = 0; i < kValueCount; ++i)
    if (record.values[size_t(i)])
      Table1.setFieldText(valueFieldName(i), NumberToText(*record.values[size_t(i)], regional.decimalSeparator));
  Table1.post();
  Table1.first();

  // The station's main window from here on: the grid's click, then the PDF button.
  FormState form;
  UnattendedDialogs dialogs;
  ShowSelectedRecord(Table1, form);
  Dataset Table2(QStringLiteral("Table2"));
  Table2.setRegional(regional);
  Table2.setFieldDefs(PrintBufferFields());
  DatasetReportSource printBuffer(Table2);
  MainWindowReports reports(ReportEnvironment{drives, regional.decimalSeparator, nullptr});
  reports.RvDataSetConnection1.setDataSet(&printBuffer);
  ReportOutput output(form, dialogs, reports, [&] { PreparePrintBuffer({Table2, form, dialogs, drives}); });
  output.SpeedButton2Click();
  Table2.close();
  Table1.close();

  QFile pdf(drives.toHost(kReportFolder + form.text(ctl::Edit6) + QStringLiteral(".pdf")));
  if (!pdf.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("the report engine left no PDF: %1").arg(pdf.errorString()));
  return pdf.readAll();
}

}  // namespace velta
