// Products, the product plan, tolerance limits, baselines and notes through the API: a
// viewer can change none of them, every word stays in the history with who and when,
// CSV files in both languages are read back exactly or refused as a whole, and hostile
// text in any parameter is only text.
#include <QJsonArray>

#include "tests/plantweb/quality_fixture.h"

namespace velta::test {
namespace {

// The fixture adds two known stations and a limits() reader on top of QualityWebTest.
class LimitsRoutesTest : public QualityWebTest {
 protected:
  // The base SetUp runs first. The two records are written before start(), so the server begins
  // with both stations already present.
  void SetUp() override {
    QualityWebTest::SetUp();
    // Two stations with a record each, so they are known; one record to hang a note on.
    record("PRESS-1", "2026-03-09", 1, "2026-03-09 08:00", "hava", 2.154);
    record("PRESS-2", "2026-03-09", 1, "2026-03-09 08:00", "hava", 2.203);
    start();
  }
  // GET as the viewer, with no filter by default. EXPECT rather than ASSERT lets the caller's own
  // checks still run after a failed status.
  QJsonObject limits(const httplib::Params& params = {}) const {
    const Answer a = getAs(viewer, "/api/tolerance-limits", params);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json();
  }
};

TEST_F(LimitsRoutesTest, AViewerChangesNothingAndEachWriteIsAudited) {
  // The product plan and tolerance limits below name P-100, so it must exist first.
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "P-100"}}).status, 201);
  // Bodies an engineer may send: the viewer's refusal comes from the role alone.
  const struct {
    const char* path;
    QJsonObject body;
    const char* table;
    const char* action;
  } writes[] = {
      {"/api/products", {{"name", "P-200"}, {"description", "bracket"}}, "plantweb.products", "product added"},
      {"/api/product-plan", {{"station", "PRESS-1"}, {"product", "P-100"}, {"validFrom", "2026-03-01T00:00"}},
       "plantweb.product_plan", "product plan set"},
      {"/api/tolerance-limits",
       {{"product", "P-100"}, {"quantity", "air"}, {"phase", 1}, {"lsl", 2.0}, {"usl", 2.4}, {"validFrom", "2026-03-01T00:00"}},
       "plantweb.tolerance_limits", "tolerance limits set"},
      {"/api/baselines/withdraw",
       {{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", 1}, {"chart", "xbar-r"}, {"n", 5}, {"validFrom", "2026-03-01T00:00"}},
       "plantweb.baselines", "baseline withdrawn"},
      {"/api/notes",
       {{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", 1}, {"time", "2026-03-09T08:00"},
        {"record", QJsonObject{{"day", "2026-03-09"}, {"dayFile", "T09032026K.tkv"}, {"sirano", 1}}}, {"text", "new gasket"}},
       "plantweb.notes", "note added"},
  };
  // For each route the table and audit counts are taken first. The viewer's POST must give 403 and
  // leave the table as it was. The engineer's identical POST must give 201 and add exactly one
  // table row and one audit row.
  for (const auto& w : writes) {
    const qint64 before = count(w.table);
    const QByteArray audited = "SELECT count(*) FROM plantweb.audit WHERE action = '" + QByteArray(w.action) + "'";
    const qint64 auditedBefore = db->exec(audited).integer(0, 0);
    const Answer refused = postAs(viewer, w.path, w.body);
    EXPECT_EQ(refused.status, 403) << w.path << ' ' << refused.body;
    EXPECT_EQ(count(w.table), before) << w.path;
    const Answer done = postAs(engineer, w.path, w.body);
    EXPECT_EQ(done.status, 201) << w.path << ' ' << done.body;
    EXPECT_EQ(count(w.table), before + 1) << w.path;
    EXPECT_EQ(db->exec(audited).integer(0, 0), auditedBefore + 1) << w.action;
    // The newest audit row for the action must belong to the engineer's account and be under a
    // minute old. PostgreSQL returns the boolean comparison as "t".
    const plantdb::PgResult audit = db->exec(
        "SELECT actor, at > now() - interval '1 minute' FROM plantweb.audit WHERE action = $1 ORDER BY id DESC LIMIT 1",
        {QByteArray(w.action)});
    ASSERT_EQ(audit.rows(), 1) << w.action;
    EXPECT_EQ(audit.value(0, 0), "mehmet");
    EXPECT_EQ(audit.value(0, 1), "t");
  }
  // A baseline (its refusal as a viewer) and a CSV file.
  EXPECT_EQ(postAs(viewer, "/api/baselines",
                   {{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", 1}, {"chart", "imr"},
                    {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}, {"validFrom", "2026-03-09T00:00"}})
                .status,
            403);
  // A CSV import by the viewer is refused with 403 and adds no limit rows.
  const qint64 limitRows = count("plantweb.tolerance_limits");
  EXPECT_EQ(postCsv(viewer, "product,station,quantity,phase,lsl,usl,target,valid_from\nP-100,,air,2,1.5,2.5,,2026-03-01T00:00\n").status,
            403);
  EXPECT_EQ(count("plantweb.tolerance_limits"), limitRows);
  // Without a session nothing is read either.
  EXPECT_EQ(get("/api/tolerance-limits").status, 401);
}

TEST_F(LimitsRoutesTest, EverySettingStaysInTheHistoryWithWhoAndWhen) {
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "P-100"}}).status, 201);
  // The second body changes only usl and validFrom. The withdrawal carries no lsl, usl or target.
  const QJsonObject first{{"product", "P-100"}, {"station", "PRESS-1"}, {"quantity", "load"}, {"phase", 2},
                          {"lsl", 9.5},         {"usl", 10.5},          {"target", 10.0},     {"validFrom", "2026-03-01T06:00"}};
  QJsonObject second = first;
  second["usl"] = 10.4;
  second["validFrom"] = "2026-03-09T06:00";
  QJsonObject withdrawal{{"product", "P-100"}, {"station", "PRESS-1"}, {"quantity", "load"}, {"phase", 2},
                         {"validFrom", "2026-03-12T00:00"}};
  // Each of the three settings is added as a row of its own, and none replaces another.
  for (const QJsonObject& b : {first, second, withdrawal}) ASSERT_EQ(postAs(engineer, "/api/tolerance-limits", b).status, 201);
  // Query parameters are text, so the phase goes as "2". The test expects the rows in validFrom
  // order, oldest first, ending with the withdrawal, whose limits are null.
  const QJsonArray rows = limits({{"product", "P-100"}, {"quantity", "load"}, {"phase", "2"}}).value("limits").toArray();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0]["usl"].toDouble(), 10.5);
  EXPECT_EQ(rows[0]["validFrom"].toString(), "2026-03-01T06:00");
  EXPECT_EQ(rows[1]["usl"].toDouble(), 10.4);
  EXPECT_EQ(rows[1]["validFrom"].toString(), "2026-03-09T06:00");
  EXPECT_TRUE(rows[2]["withdrawn"].toBool());
  EXPECT_TRUE(rows[2]["lsl"].isNull() && rows[2]["usl"].isNull());
  for (const QJsonValue v : rows) {
    EXPECT_EQ(v["setBy"].toString(), "mehmet");
    // setAt is in UTC with a Z suffix, while validFrom is the zone-less wall-clock form.
    EXPECT_TRUE(v["setAt"].toString().endsWith('Z')) << v["setAt"].toString().toStdString();
    EXPECT_EQ(v["station"].toString(), "PRESS-1");
  }
  // Another station's filter does not see PRESS-1's own limits.
  EXPECT_EQ(limits({{"station", "PRESS-2"}}).value("limits").toArray().size(), 0);

  // The product plan keeps each word too; "no named product" is a word of its own.
  ASSERT_EQ(postAs(engineer, "/api/product-plan", {{"station", "PRESS-1"}, {"product", "P-100"}, {"validFrom", "2026-03-01T00:00"}}).status, 201);
  // A null product with a reason is accepted as a plan entry of its own. It comes back as JSON
  // null, not as an empty string.
  ASSERT_EQ(postAs(engineer, "/api/product-plan", {{"station", "PRESS-1"}, {"product", QJsonValue()}, {"validFrom", "2026-03-05T00:00"},
                                                   {"reason", "trial run"}}).status, 201);
  // The plan is expected in validFrom order: the named product first, then the null entry.
  const QJsonArray plan = getAs(viewer, "/api/product-plan", {{"station", "PRESS-1"}}).json().value("plan").toArray();
  ASSERT_EQ(plan.size(), 2);
  EXPECT_EQ(plan[0]["product"].toString(), "P-100");
  EXPECT_TRUE(plan[1]["product"].isNull());
  EXPECT_EQ(plan[1]["reason"].toString(), "trial run");
  EXPECT_EQ(plan[1]["setBy"].toString(), "mehmet");
}

// Each case copies the good body and overrides one key.
TEST_F(LimitsRoutesTest, WrongWordsAreRefusedWithTheirReason) {
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "P-100"}}).status, 201);
  const QJsonObject good{{"product", "P-100"}, {"quantity", "air"}, {"phase", 1}, {"lsl", 2.0}, {"usl", 2.4},
                         {"validFrom", "2026-03-01T00:00"}};
  // The cases check that usl given as the string "2.4" is refused because numbers are not
  // converted. Unknown product and station names are refused, and a target of 3.0 lies outside
  // 2.0–2.4. The last case sets the product back to P-100 to show the base body itself gives 201.
  const struct {
    const char* key;
    QJsonValue value;
    int status;
  } cases[] = {
      {"quantity", "pressure", 400},        {"phase", 5, 400},                  {"phase", 0, 400},
      {"phase", "1; DROP", 400},            {"lsl", 2.5, 400},                  {"usl", "2.4", 400},
      {"validFrom", "2026-03-01 00:00", 400}, {"validFrom", "2026-02-30T00:00", 400}, {"validFrom", "2026-03-01T24:00", 400},
      {"product", "P-999", 400},            {"station", "NO-SUCH-STATION", 400}, {"target", 3.0, 400},
      {"product", "P-100", 201},
  };
  for (const auto& c : cases) {
    QJsonObject b = good;
    b[c.key] = c.value;
    const int expected = c.status;
    const Answer a = postAs(engineer, "/api/tolerance-limits", b);
    EXPECT_EQ(a.status, expected) << c.key << ' ' << a.body;
    // Every 400 must carry a non-empty error message.
    if (expected == 400) {
      EXPECT_FALSE(a.json().value("error").toString().isEmpty()) << c.key;
    }
  }
  // A number too large for a double is no limit; a one-sided limit is fine.
  auto c = client();
  // This body is sent as raw text through client(), so the 1e999 literal reaches the server just
  // as written.
  const std::string tooLarge = R"({"product":"P-100","quantity":"air","phase":1,"usl":1e999,"validFrom":"2026-03-01T00:00"})";
  const Answer inf = answer(c.Post("/api/tolerance-limits", {{"Origin", origin()}, {"Cookie", "velta_session=" + engineer}},
                                   tooLarge, "application/json"));
  EXPECT_EQ(inf.status, 400) << inf.body;
  // With only lsl removed, the limit is one-sided and not a withdrawal, and the answer shows lsl
  // as null.
  QJsonObject oneSided = good;
  oneSided.remove("lsl");
  const Answer upper = postAs(engineer, "/api/tolerance-limits", oneSided);
  EXPECT_EQ(upper.status, 201) << upper.body;
  EXPECT_TRUE(upper.json().value("lsl").isNull());
  EXPECT_FALSE(upper.json().value("withdrawn").toBool());
  // A taken product name.
  EXPECT_EQ(postAs(engineer, "/api/products", {{"name", "P-100"}}).status, 409);
}

TEST_F(LimitsRoutesTest, CsvFilesInBothLanguagesAreReadBackExactly) {
  // CSV rows must name existing products (the next test shows an unknown name being refused), so
  // both are created first.
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "Gövde-7"}}).status, 201);
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "P-100"}}).status, 201);
  // As a Turkish spreadsheet saves it: byte-order mark, semicolons, decimal commas, CRLF.
  const QByteArray turkish =
      "\xEF\xBB\xBFproduct;station;quantity;phase;lsl;usl;target;valid_from\r\n"
      "Gövde-7;PRESS-1;load;2;9,875;10,125;10;2026-03-01T06:00\r\n"
      "Gövde-7;;en;3;12,3;12,5;;09.03.2026 07:30\r\n";
  // The file name given here reappears in each row's source as "csv limitler.csv line N". The
  // answer reports the number of rows imported and the dialect found.
  const Answer tr = postCsv(engineer, turkish, "limitler.csv");
  ASSERT_EQ(tr.status, 200) << tr.body;
  EXPECT_EQ(tr.json().value("imported").toInt(), 2);
  EXPECT_EQ(tr.json().value("language").toString(), "tr");
  // Quoted fields, an empty lsl and a space-separated time are all read in English files.
  const QByteArray english =
      "product,station,quantity,phase,lsl,usl,target,valid_from\n"
      "P-100,PRESS-2,air,4,,2.35,,2026-03-02 00:00\n"
      "\"P-100\",\"PRESS-1\",length,1,35.01,35.09,35.05,2026-03-02T00:00\n";
  const Answer en = postCsv(engineer, english);
  ASSERT_EQ(en.status, 200) << en.body;
  EXPECT_EQ(en.json().value("language").toString(), "en");

  const QJsonArray rows = limits().value("limits").toArray();
  ASSERT_EQ(rows.size(), 4);
  // The lambda finds a row by product, quantity and phase. If no row matches, it records a failure
  // and returns an empty object, so the later expectations fail instead of crashing.
  auto row = [&](const char* product, const char* quantity, int phase) {
    for (const QJsonValue v : rows)
      if (v["product"].toString() == QString::fromUtf8(product) && v["quantity"].toString() == quantity && v["phase"].toInt() == phase)
        return v.toObject();
    ADD_FAILURE() << product << ' ' << quantity << ' ' << phase;
    return QJsonObject();
  };
  const QJsonObject load = row("Gövde-7", "load", 2);
  EXPECT_EQ(load["station"].toString(), "PRESS-1");
  EXPECT_EQ(load["lsl"].toDouble(), 9.875);
  EXPECT_EQ(load["usl"].toDouble(), 10.125);
  EXPECT_EQ(load["target"].toDouble(), 10.0);
  EXPECT_EQ(load["validFrom"].toString(), "2026-03-01T06:00");
  EXPECT_EQ(load["source"].toString(), "csv limitler.csv line 2");
  const QJsonObject width = row("Gövde-7", "width", 3);
  EXPECT_TRUE(width["station"].isNull());  // every station
  EXPECT_EQ(width["lsl"].toDouble(), 12.3);
  EXPECT_EQ(width["usl"].toDouble(), 12.5);
  EXPECT_TRUE(width["target"].isNull());
  EXPECT_EQ(width["validFrom"].toString(), "2026-03-09T07:30");
  const QJsonObject air = row("P-100", "air", 4);
  EXPECT_TRUE(air["lsl"].isNull());
  EXPECT_EQ(air["usl"].toDouble(), 2.35);
  EXPECT_EQ(air["station"].toString(), "PRESS-2");
  const QJsonObject length = row("P-100", "length", 1);
  EXPECT_EQ(length["target"].toDouble(), 35.05);
  EXPECT_EQ(length["validFrom"].toString(), "2026-03-02T00:00");
  // Audit rows are written one per imported file, not one per row: two files give 2.
  EXPECT_EQ(db->exec("SELECT count(*) FROM plantweb.audit WHERE action = 'tolerance limits imported' AND actor = 'mehmet'").integer(0, 0), 2);
}

TEST_F(LimitsRoutesTest, OneBadRowRefusesTheWholeFileWithItsLine) {
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "P-100"}}).status, 201);
  const QByteArray file =
      "product;station;quantity;phase;lsl;usl;target;valid_from\n"
      "P-100;;air;1;2,0;2,4;;2026-03-01T00:00\n"
      "P-100;;air;2;2.0;2,4;;2026-03-01T00:00\n"        // a decimal point in a Turkish file
      "P-100;;air;3;2,0;2,4;;2026-03-01T00:00\n"
      "=HYPERLINK(\"http://x\");;air;4;2,0;2,4;;2026-03-01T00:00\n"  // a formula: an unknown product's name
      "P-100;PRESS-9;air;1;2,0;2,4;;2026-03-01T00:00\n"  // no such station
      "P-100;;air;1;2,4;2,0;;2026-03-01T00:00\n";        // limits the wrong way round
  const Answer a = postCsv(engineer, file);
  ASSERT_EQ(a.status, 400) << a.body;
  const QJsonArray refused = a.json().value("refused").toArray();
  ASSERT_EQ(refused.size(), 4) << a.body;
  EXPECT_EQ(refused[0]["line"].toInt(), 3);
  EXPECT_EQ(refused[1]["line"].toInt(), 5);
  EXPECT_TRUE(refused[1]["reason"].toString().contains("=HYPERLINK")) << refused[1]["reason"].toString().toStdString();
  EXPECT_EQ(refused[2]["line"].toInt(), 6);
  EXPECT_EQ(refused[3]["line"].toInt(), 7);
  EXPECT_TRUE(a.json().value("error").toString().contains("nothing was imported"));
  // Because one row failed, even the valid rows were not stored, and the unknown name did not
  // become a product.
  EXPECT_EQ(count("plantweb.tolerance_limits"), 0);  // the good rows were not kept either
  EXPECT_EQ(count("plantweb.products"), 1);          // and no product was made up

  // Files that cannot be read at all.
  EXPECT_EQ(postCsv(engineer, "lsl,usl\n1,2\n").status, 400);
  // An unterminated quote and raw bytes in a field each refuse the file outright.
  EXPECT_EQ(postCsv(engineer, "product,station,quantity,phase,lsl,usl,target,valid_from\n\"P-100,,air\n").status, 400);
  EXPECT_EQ(postCsv(engineer, QByteArray("product,station,quantity,phase,lsl,usl,target,valid_from\nP-\xff,,air,1,1,2,,2026-03-01T00:00\n")).status,
            400);
  // The body is bounded (64 KiB): a larger file is refused before it is read.
  QByteArray large = "product,station,quantity,phase,lsl,usl,target,valid_from\n";
  while (large.size() <= 64 * 1024) large += "P-100,,air,1,1.0,2.0,,2026-03-01T00:00\n";
  // A body over 64 KiB gives 413 and stores nothing.
  const Answer tooLarge = postCsv(engineer, large);
  EXPECT_EQ(tooLarge.status, 413) << tooLarge.body;
  EXPECT_EQ(count("plantweb.tolerance_limits"), 0);
}

TEST_F(LimitsRoutesTest, FormulaAndMarkupCellsStayText) {
  // A station name with markup and a formula's look (stations write what they like).
  const QString odd = QStringLiteral("=cmd|' /C calc'!A0<b>");
  // A station is known only once a record has been written under its name, so that record is
  // written first.
  record(odd, "2026-03-09", 1, "2026-03-09 08:00", "hava", 2.1);
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "<script>alert(1)</script>"}}).status, 201);
  // The station field is quoted and comes back without its quotes. A plus sign in "+2.5" is
  // accepted.
  const QByteArray file = "product,station,quantity,phase,lsl,usl,target,valid_from\n"
                          "<script>alert(1)</script>,\"=cmd|' /C calc'!A0<b>\",air,1,-1.5,+2.5,,2026-03-01T00:00\n";
  const Answer a = postCsv(engineer, file);
  ASSERT_EQ(a.status, 200) << a.body;
  const QJsonArray rows = limits().value("limits").toArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]["station"].toString(), odd);
  EXPECT_EQ(rows[0]["product"].toString(), "<script>alert(1)</script>");
  EXPECT_EQ(rows[0]["lsl"].toDouble(), -1.5);
  EXPECT_EQ(rows[0]["usl"].toDouble(), 2.5);
  // The stored column bytes must equal the UTF-8 of the name, with nothing escaped.
  EXPECT_EQ(db->exec("SELECT station FROM plantweb.tolerance_limits").value(0, 0), odd.toUtf8());
}

TEST_F(LimitsRoutesTest, NotesNeedARealRecordAndComeBackAsText) {
  // A note points at a record by day, day file and sirano, and it holds markup and a line break.
  const QJsonObject note{{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", 1}, {"time", "2026-03-09T08:00"},
                         {"record", QJsonObject{{"day", "2026-03-09"}, {"dayFile", "T09032026K.tkv"}, {"sirano", 1}}},
                         {"text", "<img src=x onerror=alert(1)> valve changed\nby shift B"}};
  const Answer added = postAs(engineer, "/api/notes", note);
  ASSERT_EQ(added.status, 201) << added.body;
  EXPECT_EQ(added.json().value("writtenBy").toString(), "mehmet");
  QJsonObject missing = note;
  // SetUp wrote only sirano 1 for PRESS-1, so sirano 2 names no record and is refused.
  missing["record"] = QJsonObject{{"day", "2026-03-09"}, {"dayFile", "T09032026K.tkv"}, {"sirano", 2}};
  EXPECT_EQ(postAs(engineer, "/api/notes", missing).status, 400);
  QJsonObject elsewhere = note;
  // PRESS-3 has no records and is refused as a station.
  elsewhere["station"] = "PRESS-3";
  EXPECT_EQ(postAs(engineer, "/api/notes", elsewhere).status, 400);
  QJsonObject control = note;
  // A control character is refused, although the line break above is allowed.
  control["text"] = QString("bell\x07");
  EXPECT_EQ(postAs(engineer, "/api/notes", control).status, 400);

  const Answer list = getAs(viewer, "/api/notes", {{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", "1"},
                                                   {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}});
  ASSERT_EQ(list.status, 200) << list.body;
  const QJsonArray notes = list.json().value("notes").toArray();
  ASSERT_EQ(notes.size(), 1);
  // The text comes back exactly as sent, markup included. The time gains seconds in the answer.
  EXPECT_EQ(notes[0]["text"].toString(), note["text"].toString());
  EXPECT_EQ(notes[0]["record"]["sirano"].toInt(), 1);
  EXPECT_EQ(notes[0]["time"].toString(), "2026-03-09T08:00:00");
  // Another series or period holds none of it.
  EXPECT_EQ(getAs(viewer, "/api/notes", {{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "1"},
                                          {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}})
                .json().value("notes").toArray().size(),
            0);
}

// One product, one plan entry and one limit for PRESS-1 and P-100 are set up first, so that any
// text that matched them by pattern would show up in a listing.
TEST_F(LimitsRoutesTest, SqlAndWildcardCharactersInEveryParameterAreOnlyText) {
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "P-100"}}).status, 201);
  ASSERT_EQ(postAs(engineer, "/api/product-plan", {{"station", "PRESS-1"}, {"product", "P-100"}, {"validFrom", "2026-03-01T00:00"}}).status, 201);
  ASSERT_EQ(postAs(engineer, "/api/tolerance-limits", {{"product", "P-100"}, {"station", "PRESS-1"}, {"quantity", "air"}, {"phase", 1}, {"lsl", 1.0},
                                                        {"usl", 3.0}, {"validFrom", "2026-03-01T00:00"}}).status, 201);
  // The strings are SQL quotes and comments, LIKE wildcards, a backslash escape, a placeholder, an
  // array literal and a quoted list.
  const char* hostile[] = {"'; DROP TABLE plantweb.products; --", "%", "_", "PRESS_1", "PRESS%", "P\\-100", "P-10_",
                           "\" OR 1=1 --", "$1", "{PRESS-1}", "PRESS-1\",\"PRESS-2"};
  const struct {
    const char* path;
    httplib::Params base;
    const char* hostileKey;
  } routes[] = {
      {"/api/tolerance-limits", {}, "product"},
      {"/api/tolerance-limits", {}, "station"},
      {"/api/product-plan", {}, "station"},
      {"/api/baselines", {}, "station"},
      {"/api/baselines", {}, "product"},
      {"/api/notes", {{"quantity", "air"}, {"phase", "1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "station"},
      {"/api/notes", {{"station", "PRESS-1"}, {"phase", "1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "quantity"},
      {"/api/notes", {{"station", "PRESS-1"}, {"quantity", "air"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "phase"},
      {"/api/notes", {{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", "1"}, {"to", "2026-03-10T00:00"}}, "from"},
      {"/api/capability", {{"quantity", "air"}, {"phase", "1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "station"},
      {"/api/capability", {{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", "1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "product"},
      {"/api/capability", {{"station", "PRESS-1"}, {"quantity", "air"}, {"phase", "1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "chart"},
      {"/api/comparison", {{"quantity", "air"}, {"phase", "1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "stations"},
      {"/api/comparison", {{"stations", "PRESS-1"}, {"quantity", "air"}, {"phase", "1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}}, "product"},
  };
  // Every route and string pair must give 200 or 400, never a server error.
  for (const auto& r : routes) {
    for (const char* h : hostile) {
      httplib::Params p = r.base;
      // No base already holds the key being tested, so emplace adds exactly one value for it.
      p.emplace(r.hostileKey, h);
      const Answer a = getAs(viewer, r.path, p);
      EXPECT_TRUE(a.status == 200 || a.status == 400) << r.path << ' ' << r.hostileKey << '=' << h << ": " << a.status << ' ' << a.body;
      if (a.status != 200) continue;
      // A wildcard never matches PRESS-1's or P-100's words: only what is literally so named.
      for (const char* list : {"limits", "plan", "baselines", "notes"})
        EXPECT_EQ(a.json().value(list).toArray().size(), 0) << r.path << ' ' << h;
      // The comparison and capability routes report counts, not lists, so their matches must be
      // zero.
      if (QString(r.path) == "/api/comparison") {
        for (const QJsonValue v : a.json().value("stations").toArray()) EXPECT_EQ(v["n"].toInt(), 0) << h;
      }
      if (QString(r.path) == "/api/capability") {
        EXPECT_EQ(a.json().value("counts")["records"].toInt(), 0) << h;
      }
    }
  }
  // Hostile names are stored and listed exactly, and every table is still there.
  const QString name = QStringLiteral("P'); DROP TABLE plantweb.products; --%_\\");
  // The name with quotes, wildcards and a backslash is stored. The check does not assume the
  // listing order.
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", name}}).status, 201);
  const QJsonArray products = getAs(viewer, "/api/products", {}).json().value("products").toArray();
  ASSERT_EQ(products.size(), 2);
  EXPECT_TRUE(products[0]["name"].toString() == name || products[1]["name"].toString() == name);
  // The one limit row and the two records from SetUp are still counted, so those tables are
  // intact.
  EXPECT_EQ(count("plantweb.tolerance_limits"), 1);
  EXPECT_EQ(count("test_records"), 2);
}

}  // namespace
}  // namespace velta::test
