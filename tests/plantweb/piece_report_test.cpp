// A piece's report from the web server: the PDF made by the server's child for a record
// in the plant database reads exactly as the PDF the station's own PDF button makes for
// the same values, and holds the values as inserted; a child that hangs, eats memory,
// crashes or leaves half a PDF is stopped and answered with a JSON error.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <future>

#include "app/station.h"
#include "platform/fakes/fake_platform.h"
#include "platform/fakes/scripted_dialogs.h"
#include "platform/report/scripted_report_dialogs.h"
#include "records/daily_file.h"
#include "tests/plantweb/web_fixture.h"
#include "tests/support/temp_station.h"

namespace velta::test {
namespace {

const QString kLayout = QStringLiteral(VELTA_SOURCE_DIR "/resources/station/sistem/rapor.rav");
const QString kDesktop = QStringLiteral("C/Documents and Settings/Administrator/Desktop");

// The record's values as the operator reads them on a Turkish station, and as numbers.
struct Value {
  const char* text;
  double number;
};
const Value kValues[16] = {{"6,215", 6.215},   {"1480,5", 1480.5},  {"42,35", 42.35}, {"118,6", 118.6},
                           {"6,198", 6.198},   {"1492,75", 1492.75}, {"42,3", 42.3},  {"118,55", 118.55},
                           {"6,207", 6.207},   {"1505", 1505},       {"42,45", 42.45}, {"118,65", 118.65},
                           {"6,185", 6.185},   {"1517,25", 1517.25}, {"42,4", 42.4},  {"-0,5", -0.5}};
const QString kSerial = QStringLiteral("T09032026K1405V");

QString pdfText(const QByteArray& pdf) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/r.pdf";
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return "<cannot write>";
  f.write(pdf);
  f.close();
  QProcess p;
  p.start("pdftotext", {"-layout", "-enc", "UTF-8", path, "-"});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return "<pdftotext failed>";
  return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList words(const QString& text) { return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts); }

// The station's own PDF of a record with these value texts: the test cycle stores it in
// the day's file, the grid's click shows it, the PDF button puts it out.
QByteArray stationPdf(const QString& serial, const QStringList& texts) {
  OpenTempDir root;
  QDir(root.path()).mkpath(kDesktop);
  QDir(root.path()).mkpath("D/rododezuz/sistem");
  QDir(root.path()).mkpath("D/rododezuz/data");
  if (!QFile::copy(kLayout, root.path() + "/D/rododezuz/sistem/rapor.rav")) return {};
  ScriptedDialogs dialogs;
  ObjectRegistry registry;
  RecordingShutdown shutdown;
  RecordingTermination termination;
  FakeClock clock{{2026, 3, 9}, {15, 0, 0}};
  ScriptedReportDialogs reportDialogs;
  const DriveMap drives(root.path());
  Station station{PlatformServices{dialogs, registry, shutdown, termination, clock, RegionalSettings::turkish(), drives}};
  station.setReportDialogs(&reportDialogs);
  Dataset::createTable(root.path() + "/D/rododezuz/data", "T09032026K.tkv", DailyFileFields(), DailyFileIndex());
  dialogs.files.push_back(root.path() + "/D/rododezuz/data/T09032026K.tkv");
  station.SpeedButton1Click();
  FormState& f = station.form();
  f.setText(ctl::Edit25, serial);
  for (int k = 0; k < 16; ++k) f.setText(ctl::Edit26 + k, texts.value(k));
  AppendTestRecord({station.table1(), f, dialogs, clock, drives});
  station.table1().moveTo(0);
  station.DBGrid1CellClick();
  station.SpeedButton2Click();
  return fileBytes(root.path() + "/" + kDesktop + "/" + serial + ".pdf");
}

class PieceReportTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    ASSERT_TRUE(scratch.isValid());
  }
  void serve(const std::function<void(plantweb::WebConfig&)>& adjust = {}) {
    startServer([&](plantweb::WebConfig& c) {
      c.reportLayout = kLayout;
      c.reportProgram = QStringLiteral(VELTA_PIECE_REPORT);
      if (adjust) adjust(c);
    });
    token = login("can", kViewerPassword);
  }
  // A record of PRESS-1's 9 March file; values nullopt for an empty one.
  void insert(qint64 sirano, int version, const QString& serial, const std::vector<std::optional<double>>& values,
              bool deleted = false) {
    auto link = pg.admin();
    link.connect();
    QByteArray sql = "INSERT INTO test_records (station, day_file, day, sirano, version, serino, deleted_at";
    QByteArray vals = "VALUES ('PRESS-1', 'T09032026K.tkv', '2026-03-09', $1, $2, $3, CASE WHEN $4 THEN now() END";
    plantdb::PgParams p{QByteArray::number(sirano), QByteArray::number(version), serial.toUtf8(), deleted ? "true" : "false"};
    for (int c = 0; c < 16; ++c) {
      sql += ", " + plantdb::valueColumns()[c].toLatin1();
      p.push_back(values[size_t(c)] ? std::optional<QByteArray>(QByteArray::number(*values[size_t(c)], 'g', 17)) : std::nullopt);
      vals += ", $" + QByteArray::number(p.size()) + "::double precision";
    }
    link.exec(sql + ") " + vals + ")", p);
  }
  static std::vector<std::optional<double>> numbers() {
    std::vector<std::optional<double>> v;
    for (const Value& x : kValues) v.push_back(x.number);
    return v;
  }
  Answer report(qint64 sirano, std::optional<int> version = std::nullopt) const {
    httplib::Params p{{"station", "PRESS-1"}, {"dayFile", "T09032026K.tkv"}, {"day", "2026-03-09"}, {"sirano", std::to_string(sirano)}};
    if (version) p.emplace("version", std::to_string(*version));
    return get("/api/pieces/report.pdf", p, token);
  }
  // The server with a stand-in child whose layout file names how it misbehaves.
  void serveFake(const char* mode, const std::function<void(plantweb::WebConfig&)>& adjust = {},
                 const QString& argument = {}) {
    const QString layout = scratch.path() + "/" + mode + ".rav";
    writeFile(layout, QByteArray(mode) + " " + argument.toLocal8Bit() + "\n");
    serve([&](plantweb::WebConfig& c) {
      c.reportProgram = QStringLiteral(VELTA_FAKE_PIECE_REPORT);
      c.reportLayout = layout;
      if (adjust) adjust(c);
    });
    insert(1, 0, kSerial, numbers());
  }

  QTemporaryDir scratch;
  std::string token;
};

TEST_F(PieceReportTest, ServersPdfReadsAsTheStationsOwnAndHoldsTheInsertedValues) {
  insert(61, 0, kSerial, numbers());
  serve();
  const Answer a = report(61);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header("Content-Type"), "application/pdf");
  EXPECT_EQ(a.header("Content-Disposition"), "inline; filename=\"T09032026K1405V.pdf\"");
  ASSERT_EQ(a.body.substr(0, 5), "%PDF-");
  const QString served = pdfText(QByteArray::fromStdString(a.body));

  QStringList texts;
  for (const Value& v : kValues) texts << QString::fromLatin1(v.text);
  const QByteArray own = stationPdf(kSerial, texts);
  ASSERT_TRUE(own.startsWith("%PDF-"));
  EXPECT_EQ(served, pdfText(own));

  const QStringList w = words(served);
  EXPECT_TRUE(w.contains(kSerial)) << served.toStdString();
  for (const Value& v : kValues) EXPECT_TRUE(w.contains(QString::fromLatin1(v.text))) << v.text << "\n" << served.toStdString();
  EXPECT_TRUE(w.contains("09.03.2026"));
  EXPECT_TRUE(w.contains("14:05"));
}

TEST_F(PieceReportTest, HighestVersionByDefaultAnEarlierOneOnRequest) {
  std::vector<std::optional<double>> first = numbers(), second = numbers();
  first[0] = 5.5;
  second[0] = 7.25;
  second[15] = std::nullopt;
  insert(61, 0, kSerial, first);
  insert(61, 1, kSerial, second);
  serve();
  const Answer now = report(61);
  ASSERT_EQ(now.status, 200) << now.body;
  EXPECT_EQ(now.header("X-Record-Version"), "1");
  const QStringList w = words(pdfText(QByteArray::fromStdString(now.body)));
  EXPECT_TRUE(w.contains("7,25"));
  EXPECT_FALSE(w.contains("5,5"));
  EXPECT_FALSE(w.contains("-0,5"));  // empty in version 1: the layout prints "-"
  const Answer before = report(61, 0);
  ASSERT_EQ(before.status, 200) << before.body;
  const QStringList w0 = words(pdfText(QByteArray::fromStdString(before.body)));
  EXPECT_TRUE(w0.contains("5,5"));
  EXPECT_TRUE(w0.contains("-0,5"));
  EXPECT_EQ(report(62).status, 404);
  EXPECT_EQ(report(61, 2).status, 404);
}

TEST_F(PieceReportTest, DeletedRecordIsPrintedAsItWasAndMarkedInItsNameAndTheAudit) {
  insert(61, 0, kSerial, numbers(), true);
  serve();
  const Answer a = report(61);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header("Content-Disposition"), "inline; filename=\"T09032026K1405V-SILINDI.pdf\"");
  EXPECT_FALSE(a.header("X-Record-Deleted-At").empty());
  EXPECT_TRUE(words(pdfText(QByteArray::fromStdString(a.body))).contains("1492,75"));
  const plantdb::PgResult r =
      pg.query("SELECT actor, subject, detail FROM plantweb.audit WHERE action = 'export' ORDER BY id");
  ASSERT_EQ(r.rows(), 1);
  EXPECT_EQ(r.value(0, 0), "can");
  EXPECT_EQ(r.value(0, 1), "piece report PDF");
  EXPECT_TRUE(r.value(0, 2).startsWith("station PRESS-1, day file T09032026K.tkv, day 2026-03-09, SIRANO 61, version 0, "
                                       "deleted at the station "))
      << r.value(0, 2).toStdString();
}

TEST_F(PieceReportTest, ARecordTheStationCannotPrintGivesItsReason) {
  // Without a serial number the station has no date for the print buffer.
  insert(63, 0, QString(), numbers());
  {
    auto link = pg.admin();
    link.connect();
    link.exec("UPDATE test_records SET serino = NULL WHERE sirano = 63");
  }
  serve();
  const Answer a = report(63);
  EXPECT_EQ(a.status, 500) << a.body;
  EXPECT_TRUE(a.json().value("error").toString().contains("is not a valid date")) << a.body;
}

bool gone(const QString& pid) {
  QFile stat("/proc/" + pid + "/stat");
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray s = stat.readAll();
  const qsizetype close = s.lastIndexOf(')');
  return close > 0 && s.size() > close + 2 && s[close + 2] == 'Z';  // a zombie left to init is dead
}

TEST_F(PieceReportTest, AChildPastItsTimeIsKilledWithItsChildren) {
  const QString pids = scratch.path() + "/pids";
  serveFake("sleep", [](plantweb::WebConfig& c) { c.reportTimeoutS = 1; }, pids);
  QElapsedTimer t;
  t.start();
  const Answer a = report(1);
  EXPECT_EQ(a.status, 503) << a.body;
  EXPECT_EQ(a.json().value("error").toString(), "the report took longer than 1 s and was stopped");
  EXPECT_LT(t.elapsed(), 5000);
  const QStringList both = QString::fromLatin1(fileBytes(pids)).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  ASSERT_EQ(both.size(), 2) << fileBytes(pids).toStdString();
  for (int i = 0; i < 50 && !(gone(both[0]) && gone(both[1])); ++i) usleep(20000);
  EXPECT_TRUE(gone(both[0]));
  EXPECT_TRUE(gone(both[1]));  // the grandchild too: the whole group is killed
}

TEST_F(PieceReportTest, MemoryBeyondTheLimitIsRefusedToTheChild) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized child cannot run under a limit on its address space";
#endif
  serveFake("memory", [](plantweb::WebConfig& c) { c.reportMemoryMb = 256; });
  const Answer a = report(1);
  EXPECT_EQ(a.status, 500) << a.body;
  const QString error = a.json().value("error").toString();
  const QRegularExpressionMatch m = QRegularExpression("out of memory after (\\d+) MiB").match(error);
  ASSERT_TRUE(m.hasMatch()) << error.toStdString();
  EXPECT_LT(m.captured(1).toInt(), 256);
}

TEST_F(PieceReportTest, AFailedChildNeverGivesAPdf) {
  struct Case {
    const char* mode;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"half", 500, "the report program gave no whole PDF"},
      {"fail", 500, "the report could not be made: the layout is broken"},
      {"crash", 500, "the report program ended abnormally (signal 6; a layout beyond the memory limit of 512 MiB ends so)"},
  };
  for (const Case& c : cases) {
    serveFake(c.mode);
    const Answer a = report(1);
    EXPECT_EQ(a.status, c.status) << c.mode << " " << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/json") << c.mode;
    EXPECT_EQ(a.json().value("error").toString(), c.error) << c.mode;
    auto link = pg.admin();
    link.connect();
    link.exec("DELETE FROM test_records");
  }
  const plantdb::PgResult audited = pg.query("SELECT count(*) FROM plantweb.audit WHERE action = 'export'");
  EXPECT_EQ(audited.integer(0, 0), 0);  // nothing was exported
}

TEST_F(PieceReportTest, TheChildGetsNoneOfTheServersSecretsNorItsConnections) {
  qputenv("PGPASSWORD", "secret-of-the-server");
  serveFake("env");
  const Answer a = report(1);
  qunsetenv("PGPASSWORD");
  EXPECT_EQ(a.json().value("error").toString(),
            "the report could not be made: PGPASSWORD not seen, QT_QPA_PLATFORM offscreen, 0 more descriptors");
}

TEST_F(PieceReportTest, OnlyAFewChildrenAtOnce) {
  serveFake("sleep", [](plantweb::WebConfig& c) {
    c.reportChildren = 1;
    c.reportTimeoutS = 4;
  });
  auto first = std::async(std::launch::async, [&] { return report(1); });
  usleep(300000);
  QElapsedTimer t;
  t.start();
  const Answer second = report(1);
  EXPECT_EQ(second.status, 503) << second.body;
  EXPECT_EQ(second.json().value("error").toString(), "too many reports are being made at once; try again in a moment");
  EXPECT_GE(t.elapsed(), 1500);  // it waited its turn a moment first
  EXPECT_EQ(first.get().status, 503);
}

TEST_F(PieceReportTest, WithoutLayoutOrProgramTheServerSaysSo) {
  serve([](plantweb::WebConfig& c) { c.reportLayout.clear(); });
  insert(1, 0, kSerial, numbers());
  Answer a = report(1);
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.json().value("error").toString(), "no report layout is set up on this server (report-layout)");
  serve([](plantweb::WebConfig& c) { c.reportProgram = "/nonexistent/velta-piece-report"; });
  a = report(1);
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.json().value("error").toString(), "the report program cannot be started on this server");
}

}  // namespace
}  // namespace velta::test
