// A station's records through the API: pages by key that visit every record once in
// order while records keep arriving, and the export as CSV (Turkish and English) and
// workbook read back field by field against the rows the test inserted; station text
// that looks like a formula arrives as text.
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <set>
#include <tuple>

#include "tests/plantweb/web_fixture.h"
#include "tests/support/xlsx_reader.h"

namespace velta::test {
namespace {

struct Rec {
  QString station;
  QDate day;
  qint64 sirano;
  int version = 0;
  QString serino;
  std::array<std::optional<double>, 16> values{};
  bool deleted = false;
  QString dayFile() const { return QStringLiteral("T%1K.tkv").arg(day.toString(QStringLiteral("ddMMyyyy"))); }
  auto key() const { return std::make_tuple(day, dayFile(), sirano, version); }
};

void insert(plantdb::PgLink& link, const Rec& r) {
  QByteArray sql = "INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, deleted_at";
  QByteArray values = "VALUES ($1, $2, $3::date, $4, $5, $6, $3::date + time '08:00', CASE WHEN $7 THEN now() END";
  plantdb::PgParams p{r.station.toUtf8(), r.dayFile().toUtf8(), r.day.toString(Qt::ISODate).toLatin1(),
                      QByteArray::number(r.sirano), QByteArray::number(r.version), r.serino.toUtf8(),
                      r.deleted ? "true" : "false"};
  const QStringList columns = plantdb::valueColumns();
  for (int c = 0; c < 16; ++c) {
    sql += ", " + columns[c].toLatin1();
    p.push_back(r.values[size_t(c)] ? std::optional<QByteArray>(QByteArray::number(*r.values[size_t(c)], 'g', 17))
                                    : std::nullopt);
    values += ", $" + QByteArray::number(p.size()) + "::double precision";
  }
  link.exec(sql + ") " + values + ")", p);
}

// A record of the paging run: values told apart by SIRANO and column, some empty.
Rec pagingRecord(const QDate& day, qint64 sirano, int version = 0) {
  Rec r{QStringLiteral("PRESS-1"), day, sirano, version, QStringLiteral("T%1K0800V").arg(day.toString("ddMMyyyy"))};
  for (int c = 0; c < 16; ++c)
    if ((sirano + c) % 7 != 0) r.values[size_t(c)] = double(sirano) * 0.5 + c * 0.001 - 3.0;
  r.deleted = sirano % 50 == 0;
  return r;
}

// RFC 4180 fields of a CSV text with the given separator (quotes doubled inside quotes).
std::vector<QStringList> csvRows(const QString& text, QChar separator) {
  std::vector<QStringList> rows(1);
  QString field;
  bool quoted = false, inQuotes = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (inQuotes) {
      if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') field += u'"', ++i;
      else if (ch == u'"') inQuotes = false;
      else field += ch;
    } else if (ch == u'"') {
      inQuotes = quoted = true;
    } else if (ch == separator) {
      rows.back() << field;
      field.clear();
      quoted = false;
    } else if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      rows.back() << field;
      field.clear();
      quoted = false;
      rows.emplace_back();
      ++i;
    } else {
      field += ch;
    }
  }
  if (!field.isEmpty() || quoted) rows.back() << field;
  if (rows.back().isEmpty()) rows.pop_back();
  return rows;
}

class RecordsTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    startServer();
    token = login("can", kViewerPassword);
  }
  Answer page(const std::string& station, const std::string& from, const std::string& to, int limit,
              const std::string& after = {}, bool count = false) const {
    httplib::Params p{{"station", station}, {"from", from}, {"to", to}, {"limit", std::to_string(limit)}};
    if (!after.empty()) p.emplace("after", after);
    if (count) p.emplace("count", "true");
    return get("/api/records", p, token);
  }
  Answer exportOf(const std::string& station, const std::string& format, const std::string& lang) const {
    return get("/api/records/export",
               {{"station", station}, {"from", "2026-03-01"}, {"to", "2026-03-31"}, {"format", format}, {"lang", lang}},
               token);
  }
  std::string token;
};

TEST_F(RecordsTest, PagesVisitEveryRecordOnceInOrderWhileRecordsArrive) {
  auto link = pg.admin();
  link.connect();
  std::vector<Rec> inserted;
  // 2,500 records over five days, a few kept as a second version of their key.
  for (int d = 0; d < 5; ++d)
    for (qint64 s = 1; s <= 500; ++s) {
      inserted.push_back(pagingRecord(QDate(2026, 3, 2 + d), s, s % 97 == 0 ? 1 : 0));
      if (s % 97 == 0) inserted.push_back(pagingRecord(QDate(2026, 3, 2 + d), s, 0));
    }
  inserted.resize(2500);
  link.exec("BEGIN");
  for (const Rec& r : inserted) insert(link, r);
  // Another station's records in the same days are never shown.
  Rec other = pagingRecord(QDate(2026, 3, 3), 7);
  other.station = QStringLiteral("PRESS-2");
  insert(link, other);
  link.exec("COMMIT");

  std::map<std::tuple<QDate, QString, qint64, int>, const Rec*> expected;
  for (const Rec& r : inserted) expected[r.key()] = &r;
  std::vector<Rec> arrived;  // inserted between pages, with whether it lay ahead of the position
  std::set<std::tuple<QDate, QString, qint64, int>> mustSee, mustNotSee;

  std::vector<std::tuple<QDate, QString, qint64, int>> visited;
  std::string after;
  int pages = 0;
  const QStringList columns = plantdb::valueColumns();
  for (;;) {
    const Answer a = page("PRESS-1", "2026-03-01", "2026-03-31", 97, after, pages == 0);
    ASSERT_EQ(a.status, 200) << a.body;
    const QJsonObject o = a.json();
    if (pages == 0) {
      EXPECT_EQ(o.value("total").toInteger(), 2500);
      EXPECT_FALSE(o.value("totalCapped").toBool());
    }
    for (const QJsonValue& v : o.value("records").toArray()) {
      const QJsonObject r = v.toObject();
      const auto key = std::make_tuple(QDate::fromString(r.value("day").toString(), Qt::ISODate), r.value("dayFile").toString(),
                                       r.value("sirano").toInteger(), r.value("version").toInt());
      visited.push_back(key);
      const auto want = expected.find(key);
      if (want == expected.end()) continue;
      EXPECT_EQ(r.value("deleted").toBool(), want->second->deleted);
      EXPECT_EQ(r.value("serial").toString(), want->second->serino);
      const QJsonObject values = r.value("values").toObject();
      for (int c = 0; c < 16; ++c) {
        const auto& w = want->second->values[size_t(c)];
        if (!w) EXPECT_TRUE(values.value(columns[c]).isNull());
        else EXPECT_EQ(values.value(columns[c]).toDouble(), *w) << columns[c].toStdString();
      }
    }
    ++pages;
    if (o.value("next").isNull()) break;
    after = o.value("next").toString().toStdString();
    ASSERT_LT(pages, 100);
    // Records arrive between pages: one in a day already passed, one later on.
    Rec behind = pagingRecord(QDate(2026, 3, 1), 1000 + pages);
    Rec ahead = pagingRecord(QDate(2026, 3, 7), 1000 + pages);
    insert(link, behind);
    insert(link, ahead);
    mustNotSee.insert(behind.key());
    mustSee.insert(ahead.key());
  }
  EXPECT_GE(pages, 26);  // 2,500 / 97 rounded up, and the arrivals ahead
  // Strictly ascending: in order, and nothing twice.
  for (size_t i = 1; i < visited.size(); ++i) ASSERT_LT(visited[i - 1], visited[i]) << i;
  const std::set<std::tuple<QDate, QString, qint64, int>> seen(visited.begin(), visited.end());
  for (const auto& [key, rec] : expected) EXPECT_TRUE(seen.count(key)) << rec->sirano;
  for (const auto& k : mustSee) EXPECT_TRUE(seen.count(k));
  for (const auto& k : mustNotSee) EXPECT_FALSE(seen.count(k));
  EXPECT_EQ(seen.size(), expected.size() + mustSee.size());
}

TEST_F(RecordsTest, RefusesWhatItCannotServe) {
  struct Case {
    httplib::Params params;
    int status;
  };
  const Case cases[] = {
      {{{"station", "PRESS-1"}, {"from", "2026-03-01"}, {"to", "2026-03-31"}, {"limit", "1001"}}, 400},
      {{{"station", "PRESS-1"}, {"from", "2026-03-01"}, {"to", "2026-03-31"}, {"limit", "0"}}, 400},
      {{{"station", "PRESS-1"}, {"from", "2026-03-31"}, {"to", "2026-03-01"}}, 400},
      {{{"station", "PRESS-1"}, {"from", "2026-02-30"}, {"to", "2026-03-01"}}, 400},
      {{{"station", "PRESS-1"}, {"from", "2026-03-01"}, {"to", "2026-03-31"}, {"after", "not-a-cursor"}}, 400},
      {{{"station", "PRESS-1"}, {"from", "2026-03-01"}, {"to", "2026-03-31"}, {"after", "cjEKMjAyNgo"}}, 400},
      {{{"from", "2026-03-01"}, {"to", "2026-03-31"}}, 400},
      {{{"station", "PRESS-1"}, {"from", "2026-03-01"}, {"to", "2026-03-31"}}, 200},
  };
  for (const Case& c : cases) {
    const Answer a = get("/api/records", c.params, token);
    EXPECT_EQ(a.status, c.status) << a.body;
    if (c.status != 200) {
      EXPECT_FALSE(a.json().value("error").toString().isEmpty()) << a.body;
    }
  }
  const Answer badFormat = get("/api/records/export",
                               {{"station", "P"}, {"from", "2026-03-01"}, {"to", "2026-03-02"}, {"format", "pdf"}}, token);
  EXPECT_EQ(badFormat.status, 400);
}

TEST_F(RecordsTest, WithoutASessionNothingIsServed) {
  const httplib::Params range{{"station", "PRESS-1"}, {"from", "2026-03-01"}, {"to", "2026-03-31"}, {"format", "csv"}};
  for (const char* path : {"/api/records", "/api/records/export", "/api/pieces/report.pdf"}) {
    const Answer a = get(path, range);
    EXPECT_EQ(a.status, 401) << path << " " << a.body;
    EXPECT_EQ(a.json().value("error").toString(), "sign in first") << path;
  }
}

class RecordsExportTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    auto link = pg.admin();
    link.connect();
    for (const Rec& r : rows) insert(link, r);
  }
  // The inserted row with this key.
  const Rec* row(const QString& station, const QString& day, qint64 sirano) const {
    for (const Rec& r : rows)
      if (r.station == station && r.day.toString(Qt::ISODate) == day && r.sirano == sirano) return &r;
    return nullptr;
  }
  // Field by field: each data line is one inserted row, its values read back exactly.
  void expectCsv(const QString& text, QChar separator, QChar decimal, const QString& station) {
    const std::vector<QStringList> lines = csvRows(text, separator);
    std::vector<const Rec*> want;
    for (const Rec& r : rows)
      if (r.station == station) want.push_back(&r);
    std::sort(want.begin(), want.end(), [](const Rec* a, const Rec* b) { return a->key() < b->key(); });
    ASSERT_EQ(lines.size(), want.size() + 1) << text.toStdString();
    ASSERT_EQ(lines[0].size(), 24) << text.toStdString();
    for (size_t i = 0; i < want.size(); ++i) {
      const QStringList& f = lines[i + 1];
      const Rec& r = *want[i];
      ASSERT_EQ(f.size(), 24) << i;
      EXPECT_EQ(f[1], r.dayFile());
      EXPECT_EQ(f[2], r.day.toString(Qt::ISODate));
      EXPECT_EQ(f[3], QString::number(r.sirano));
      EXPECT_EQ(f[4], QString::number(r.version));
      for (int c = 0; c < 16; ++c) {
        const QString cell = f[6 + c];
        if (!r.values[size_t(c)]) {
          EXPECT_TRUE(cell.isEmpty()) << cell.toStdString();
          continue;
        }
        EXPECT_FALSE(cell.contains(decimal == u',' ? u'.' : u',')) << cell.toStdString();
        QString asC = cell;
        asC.replace(decimal, u'.');
        bool ok = false;
        EXPECT_EQ(asC.toDouble(&ok), *r.values[size_t(c)]) << cell.toStdString();
        EXPECT_TRUE(ok) << cell.toStdString();
      }
      EXPECT_EQ(f[22], r.day.toString(Qt::ISODate) + " 08:00:00");
      EXPECT_EQ(f[23].isEmpty(), !r.deleted);
    }
  }

  std::vector<Rec> rows = [] {
    std::vector<Rec> v;
    Rec a{QStringLiteral("PRESS-1"), QDate(2026, 3, 9), 61, 0, QStringLiteral("T09032026K0101V")};
    a.values = {6.215, 1480.5, 42.35, 118.6, 6.2, -7.5, 0.001, 1e-7, std::nullopt, 1234567.125, -0.5, 3.0, 40000.004,
                2.5, std::nullopt, 99.99};
    Rec b{QStringLiteral("PRESS-1"), QDate(2026, 3, 10), 1, 0, QStringLiteral("T10032026K0001V")};
    b.values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16.25};
    b.deleted = true;
    Rec c{QStringLiteral("PRESS-1"), QDate(2026, 3, 9), 62, 0, QStringLiteral("=HYPERLINK(\"http://x.invalid\",\"y\")")};
    c.values[0] = -1.5;
    Rec d{QStringLiteral("+1"), QDate(2026, 3, 9), 1, 0, QStringLiteral("@SUM(A1)")};
    d.values[0] = -2.0;
    Rec e{QStringLiteral("PRESS-9"), QDate(2026, 4, 2), 1, 0, QStringLiteral("T02042026K0101V")};  // outside the range
    v = {a, b, c, d, e};
    return v;
  }();
};

TEST_F(RecordsExportTest, TurkishCsvHasSemicolonsADecimalCommaAndAByteOrderMark) {
  const Answer a = exportOf("PRESS-1", "csv", "tr");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header("Content-Type"), "text/csv; charset=utf-8");
  ASSERT_EQ(a.body.substr(0, 3), "\xEF\xBB\xBF");
  const QString text = QString::fromUtf8(a.body.substr(3));
  EXPECT_TRUE(text.startsWith(QStringLiteral("\"İstasyon\";\"Gün dosyası\";\"Gün\";\"SIRANO\""))) << text.toStdString();
  expectCsv(text, u';', u',', QStringLiteral("PRESS-1"));
  // A negative number stays a number: unquoted, no apostrophe.
  EXPECT_TRUE(text.contains(QStringLiteral(";-7,5;"))) << text.toStdString();
}

TEST_F(RecordsExportTest, EnglishCsvHasCommasAndADecimalPoint) {
  const Answer a = exportOf("PRESS-1", "csv", "en");
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(a.body.substr(0, 3), "\xEF\xBB\xBF");
  const QString text = QString::fromUtf8(a.body.substr(3));
  EXPECT_TRUE(text.startsWith(QStringLiteral("\"Station\",\"Day file\",\"Day\",\"SIRANO\""))) << text.toStdString();
  expectCsv(text, u',', u'.', QStringLiteral("PRESS-1"));
  EXPECT_TRUE(text.contains(QStringLiteral(",-7.5,"))) << text.toStdString();
}

TEST_F(RecordsExportTest, StationTextThatLooksLikeAFormulaArrivesAsText) {
  for (const char* lang : {"tr", "en"}) {
    const QChar sep = QByteArray(lang) == "tr" ? u';' : u',';
    const Answer p1 = exportOf("PRESS-1", "csv", lang);
    ASSERT_EQ(p1.status, 200) << p1.body;
    const std::vector<QStringList> lines = csvRows(QString::fromUtf8(p1.body.substr(3)), sep);
    bool found = false;
    for (const QStringList& f : lines)
      if (f.size() > 5 && f[3] == u"62") {
        found = true;
        EXPECT_EQ(f[5], QStringLiteral("'=HYPERLINK(\"http://x.invalid\",\"y\")"));
      }
    EXPECT_TRUE(found);
    const Answer plus = exportOf("+1", "csv", lang);
    ASSERT_EQ(plus.status, 200) << plus.body;
    const std::vector<QStringList> plusLines = csvRows(QString::fromUtf8(plus.body.substr(3)), sep);
    ASSERT_EQ(plusLines.size(), 2u);
    EXPECT_EQ(plusLines[1][0], QStringLiteral("'+1"));
    EXPECT_EQ(plusLines[1][5], QStringLiteral("'@SUM(A1)"));
    // The raw bytes: no field begins with a formula character outside quotes.
    for (const QString& line : QString::fromUtf8(plus.body.substr(3)).split(QStringLiteral("\r\n")))
      for (const QString& field : line.split(sep))
        if (!field.isEmpty() && QStringLiteral("=+@\t\r").contains(field[0])) ADD_FAILURE() << line.toStdString();
  }
}

TEST_F(RecordsExportTest, WorkbookCellsAreNumbersAndTextNeverFormulas) {
  const Answer a = exportOf("PRESS-1", "xlsx", "en");
  ASSERT_EQ(a.status, 200) << a.body;
  QTemporaryDir dir;
  const QString path = dir.path() + "/r.xlsx";
  writeFile(path, QByteArray::fromStdString(a.body));
  const XlsxContents x = readXlsx(path);
  EXPECT_FALSE(x.sheetXml.contains("<f>"));
  EXPECT_EQ(x.cells.at("A1").value, "Station");
  // Rows in order: 2026-03-09 SIRANO 61, 62, then 2026-03-10 SIRANO 1.
  EXPECT_EQ(x.cells.at("D2").value, "61");
  EXPECT_TRUE(x.cells.at("D2").number);
  const Rec* r = row("PRESS-1", "2026-03-09", 61);
  const char* valueCols[] = {"G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V"};
  for (int c = 0; c < 16; ++c) {
    const auto cell = x.cells.find(QString::fromLatin1(valueCols[c]) + "2");
    if (!r->values[size_t(c)]) {
      EXPECT_TRUE(cell == x.cells.end() || cell->second.value.isEmpty()) << c;
      continue;
    }
    ASSERT_NE(cell, x.cells.end()) << c;
    EXPECT_TRUE(cell->second.number) << c;
    EXPECT_EQ(cell->second.value.toDouble(), *r->values[size_t(c)]) << c;
  }
  EXPECT_EQ(x.cells.at("F3").value, "=HYPERLINK(\"http://x.invalid\",\"y\")");
  EXPECT_FALSE(x.cells.at("F3").number);
  EXPECT_EQ(x.cells.at("G3").value.toDouble(), -1.5);
  EXPECT_TRUE(x.cells.at("G3").number);
  EXPECT_FALSE(x.cells.at("X4").value.isEmpty());  // deleted: its time
  EXPECT_TRUE(x.cells.find("X2") == x.cells.end() || x.cells.at("X2").value.isEmpty());
}

TEST_F(RecordsExportTest, ExportsAreAudited) {
  ASSERT_EQ(exportOf("PRESS-1", "csv", "tr").status, 200);
  ASSERT_EQ(exportOf("+1", "xlsx", "en").status, 200);
  const plantdb::PgResult r = pg.query(
      "SELECT actor, subject, detail, at > now() - interval '1 minute' FROM plantweb.audit WHERE action = 'export' ORDER BY id");
  ASSERT_EQ(r.rows(), 2);
  EXPECT_EQ(r.value(0, 0), "can");
  EXPECT_EQ(r.value(0, 1), "records");
  EXPECT_EQ(r.value(0, 2), "station PRESS-1, days 2026-03-01 .. 2026-03-31, csv, tr");
  EXPECT_EQ(r.value(1, 2), "station +1, days 2026-03-01 .. 2026-03-31, xlsx, en");
  EXPECT_EQ(r.value(1, 3), "t");
}

TEST_F(RecordsTest, ACsvCutByTheDatabaseNeverArrivesAsAWholeFile) {
  pg.query("INSERT INTO test_records (station, day_file, day, sirano, serino, hava, pres)"
           " SELECT 'PRESS-1', 'T09032026K.tkv', '2026-03-09', s, 'T09032026K0101V', s * 0.5, -s FROM generate_series(1, 200000) s");
  std::atomic<bool> first{true};
  bool cut = false;
  std::string body;
  auto cl = client();
  httplib::Headers h{{"Cookie", "velta_session=" + token}};
  const auto r = cl.Get("/api/records/export?station=PRESS-1&from=2026-03-01&to=2026-03-31&format=csv&lang=en", h,
                        [&](const char* data, size_t n) {
                          body.append(data, n);
                          // The export's session ends while its pages are still being read.
                          for (int i = 0; first.exchange(false) && !cut && i < 100; ++i) {
                            cut = pg.query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'velta-plant-web'"
                                           " AND query LIKE 'FETCH%' AND pg_terminate_backend(pid)")
                                      .integer(0, 0) > 0;
                            first = !cut;
                          }
                          return true;
                        });
  ASSERT_TRUE(cut);
  EXPECT_FALSE(r) << "a cut export arrived as a whole answer of " << body.size() << " bytes";
  EXPECT_LT(std::count(body.begin(), body.end(), '\n'), 200001);
  // The server goes on: the link is made again for the next one.
  const Answer again = exportOf("PRESS-1", "csv", "en");
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(std::count(again.body.begin(), again.body.end(), '\n'), 200001);
}


TEST_F(RecordsTest, ExportsLeaveLinksForPagesAndSearches) {
  stopServer();
  startServer([](plantweb::WebConfig& c) { c.databaseLinks = 2; });  // one export at a time
  token = login("can", kViewerPassword);
  // Enough rows that the answer outgrows the sockets' buffers while its reader waits.
  pg.query("INSERT INTO test_records (station, day_file, day, sirano, serino, hava, pres)"
           " SELECT 'PRESS-1', 'T09032026K.tkv', '2026-03-09', s, 'T09032026K0101V', s * 0.5, -s FROM generate_series(1, 40000) s");
  std::promise<void> begun;
  std::atomic<bool> first{true};
  size_t received = 0;
  auto slow = std::async(std::launch::async, [&] {
    auto cl = client();
    httplib::Headers h{{"Cookie", "velta_session=" + token}};
    return cl.Get("/api/records/export?station=PRESS-1&from=2026-03-01&to=2026-03-31&format=csv&lang=en", h,
                  [&](const char*, size_t n) {
                    received += n;
                    if (first.exchange(false)) {
                      begun.set_value();
                      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    }
                    return true;
                  });
  });
  begun.get_future().wait();
  const Answer second = exportOf("PRESS-1", "csv", "tr");
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.json().value("error").toString(), "too many exports are running at once; try again in a moment");
  // A page is still served meanwhile.
  EXPECT_EQ(page("PRESS-1", "2026-03-01", "2026-03-31", 10).status, 200);
  const auto r = slow.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_GT(received, 40000u * 40);
  // The turn comes back with the end of the first: the client has its last byte a moment
  // before the server's thread lets the export go, so the next one may need a few tries.
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = exportOf("PRESS-1", "csv", "tr").status;
    if (status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace velta::test
