// The limits routes' parameters and the tolerance limits CSV file, read before anything
// reaches the database: each grammar's edge cases, both CSV dialects, quoted fields and
// refusals by line.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "plantweb/limits_parsing.h"
#include "plantweb/request_error.h"
#include "plantweb/tolerance_csv.h"

namespace velta::plantweb {
namespace {

template <class F>
int statusOf(F f) {
  try {
    f();
    return 0;
  } catch (const RequestError& e) {
    return e.status();
  }
}

// Only the exact form YYYY-MM-DDTHH:MM with a real calendar date passes. A space separator, a
// one-digit hour, 24:00, seconds, a zone suffix, full-width digits, the empty text and any minute
// before 1970-01-01T00:00 each give 400.
TEST(LimitsParsing, LocalTimesAreRealMinutesOfTheWallClock) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"2026-03-09T08:07", true},  {"1970-01-01T00:00", true}, {"2026-03-29T03:30", true},
               {"2026-03-09 08:07", false}, {"2026-03-09T8:07", false}, {"2026-02-29T00:00", false},
               {"2026-03-09T24:00", false}, {"2026-03-09T08:07:00", false}, {"", false},
               {"2026-03-09T08:07Z", false}, {"1969-12-31T23:59", false}, {"２０２６-03-09T08:07", false}};
  // The case text is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases)
    EXPECT_EQ(statusOf([&] { localTimeParam(QString::fromUtf8(c.text), "from"); }), c.ok ? 0 : 400) << c.text;
  // Hours are whole: 1970-01-01T01:00 is 3600 s; the text comes back unchanged.
  EXPECT_EQ(localTimeParam("1970-01-01T01:00", "from"), 3600);
  // The text is parsed and then printed again, and it must come back unchanged.
  EXPECT_EQ(localTimeText(localTimeParam("2026-03-29T03:30", "from")), "2026-03-29T03:30");
}

TEST(LimitsParsing, NamesNumbersAndChoicesFollowTheirGrammar) {
  // quantityParam takes only the exact lower-case name. "Width" and a trailing blank fail, and so
  // does "en", which the CSV reader does accept as width.
  EXPECT_EQ(quantityParam("width"), spc::Quantity::Width);
  for (const char* bad : {"Width", "en", "air ", "", "air'--"}) EXPECT_EQ(statusOf([&] { quantityParam(bad); }), 400) << bad;
  EXPECT_EQ(phaseParam("4"), 4);
  // Phases run from 1 to 4 as plain digits: 0, 5, a leading zero, a decimal point and words are
  // refused.
  for (const char* bad : {"0", "5", "01", "1.0", "", "one"}) EXPECT_EQ(statusOf([&] { phaseParam(bad); }), 400) << bad;
  // productName trims the blanks around a name. A 65-character name is too long.
  EXPECT_EQ(productName("  P-100  "), "P-100");
  EXPECT_EQ(statusOf([&] { productName(QString(65, u'x')); }), 400);
  // stationName refuses a line break and a direction override character inside a name.
  EXPECT_EQ(statusOf([&] { stationName(QStringLiteral("PRESS\n1")); }), 400);
  EXPECT_EQ(statusOf([&] { stationName(QStringLiteral("PRESS\u202e1")); }), 400);  // a direction override
  // An inner line break survives freeText. A text of blanks only is refused, and so is a text one
  // character over the limit of 100.
  EXPECT_EQ(freeText("line one\nline two", "text", 100, false), "line one\nline two");
  EXPECT_EQ(statusOf([&] { freeText("   ", "text", 100, false); }), 400);
  EXPECT_EQ(statusOf([&] { freeText(QString(101, u'a'), "text", 100, false); }), 400);

  // finiteMember gives the number, or an empty optional when the member is null or absent. It
  // never converts: the string "1.5" is a 400. memberAsText turns an integer and a boolean into
  // text but refuses a fraction and an array.
  const QJsonObject o = QJsonDocument::fromJson(R"({"a": 1.5, "b": null, "c": "1.5", "d": 7, "e": true, "f": [1]})").object();
  EXPECT_EQ(finiteMember(o, "a"), 1.5);
  EXPECT_FALSE(finiteMember(o, "b"));
  EXPECT_FALSE(finiteMember(o, "missing"));
  EXPECT_EQ(statusOf([&] { finiteMember(o, "c"); }), 400);
  EXPECT_EQ(memberAsText(o, "d"), "7");
  EXPECT_EQ(memberAsText(o, "e"), "true");
  EXPECT_EQ(statusOf([&] { memberAsText(o, "a"); }), 400);
  EXPECT_EQ(statusOf([&] { memberAsText(o, "f"); }), 400);

  // An empty kind falls back to XbarR with n 5 every 60 minutes, and "imr" forces n to 1. An
  // X-bar/R plan of 11 is refused while X-bar/S takes 25. A 0 in the third argument, an unknown
  // kind and "yes" in the fourth argument each give 400.
  const ChartChoice imr = chartChoice("imr", "", "", "");
  EXPECT_EQ(imr.plan.n, 1);
  const ChartChoice byDefault = chartChoice("", "", "", "");
  EXPECT_EQ(byDefault.kind, spc::ChartKind::XbarR);
  EXPECT_EQ(byDefault.plan.n, 5);
  EXPECT_EQ(byDefault.plan.everyMinutes, 60);
  EXPECT_EQ(statusOf([&] { chartChoice("xbar-r", "11", "", ""); }), 400);
  EXPECT_EQ(statusOf([&] { chartChoice("xbar-s", "25", "0", ""); }), 400);
  EXPECT_EQ(statusOf([&] { chartChoice("p", "", "", ""); }), 400);
  EXPECT_EQ(statusOf([&] { chartChoice("imr", "", "", "yes"); }), 400);
  EXPECT_EQ(chartChoice("xbar-s", "25", "", "").plan.n, 25);

  // Each name is trimmed. An empty entry is refused, and so is a list longer than the limit given.
  EXPECT_EQ(stationList("A, B ,C", 3), QStringList({"A", "B", "C"}));
  EXPECT_EQ(statusOf([&] { stationList("A,,B", 3); }), 400);
  EXPECT_EQ(statusOf([&] { stationList("A,B,C,D", 3); }), 400);

  // The arguments are read as lsl, usl and target. An lsl at or above the usl is refused, a target
  // with no limit is refused, and a target above the usl is refused. A target equal to the lsl
  // passes, so the bounds are inclusive. All three empty is a withdrawal, not an error.
  EXPECT_EQ(statusOf([&] { checkTolerance(2.0, 1.0, std::nullopt); }), 400);
  EXPECT_EQ(statusOf([&] { checkTolerance(1.0, 1.0, std::nullopt); }), 400);
  EXPECT_EQ(statusOf([&] { checkTolerance(std::nullopt, std::nullopt, 1.0); }), 400);
  EXPECT_EQ(statusOf([&] { checkTolerance(std::nullopt, 2.0, 2.5); }), 400);
  EXPECT_EQ(statusOf([&] { checkTolerance(std::nullopt, std::nullopt, std::nullopt); }), 0);  // a withdrawal
  EXPECT_EQ(statusOf([&] { checkTolerance(1.0, std::nullopt, 1.0); }), 0);
}

// The Turkish dialect comes with a byte-order mark, semicolons, decimal commas, DD.MM.YYYY HH:MM
// and CRLF. Header names match whatever their case or order. A quoted field keeps its semicolon,
// doubled quotes become one, and "boy" reads as Length.
TEST(ToleranceCsv, BothDialectsAreRead) {
  const ToleranceCsv tr = parseToleranceCsv(
      "\xEF\xBB\xBF" "Valid_From;product;STATION;quantity;phase;lsl;usl;target\r\n"
      "01.03.2026 06:00;\"Gövde; 7\";PRESS-1;boy;4;-0,5;1,25;\r\n"
      "\r\n"
      "2026-03-02T00:00;\"P \"\"A\"\"\";;hava;1;;2;1,5\r\n");
  EXPECT_EQ(tr.language, "tr");
  // The streamed message is evaluated only when the assertion fails, that is, when refused is
  // non-empty, so front() is valid there.
  ASSERT_TRUE(tr.refused.empty()) << tr.refused.front().reason.toStdString();
  ASSERT_EQ(tr.rows.size(), 2u);
  EXPECT_EQ(tr.rows[0].product, QStringLiteral("Gövde; 7"));
  EXPECT_EQ(tr.rows[0].station, "PRESS-1");
  EXPECT_EQ(tr.rows[0].quantity, spc::Quantity::Length);
  EXPECT_EQ(tr.rows[0].phase, 4);
  EXPECT_EQ(tr.rows[0].lsl, -0.5);
  EXPECT_EQ(tr.rows[0].usl, 1.25);
  EXPECT_FALSE(tr.rows[0].target);
  EXPECT_EQ(localTimeText(tr.rows[0].validFrom), "2026-03-01T06:00");
  EXPECT_EQ(tr.rows[1].line, 4);  // the blank line counts
  EXPECT_EQ(tr.rows[1].product, "P \"A\"");
  EXPECT_TRUE(tr.rows[1].station.isEmpty());
  EXPECT_EQ(tr.rows[1].target, 1.5);

  // The English dialect has commas, decimal points, valid_from as the last column and either a T
  // or a space in the time. The last line is read even without a line break. Empty lsl, usl and
  // target make a withdrawal row, not a refusal.
  const ToleranceCsv en = parseToleranceCsv(
      "product,station,quantity,phase,lsl,usl,target,valid_from\n"
      "P-1,,width,2,12.3,12.5,12.4,2026-03-09 07:30\n"
      "P-1,,width,2,,,,2026-03-10T00:00");  // no final line break; a withdrawal
  EXPECT_EQ(en.language, "en");
  ASSERT_EQ(en.rows.size(), 2u);
  EXPECT_EQ(en.rows[0].lsl, 12.3);
  EXPECT_FALSE(en.rows[1].lsl || en.rows[1].usl);
}

TEST(ToleranceCsv, BadRowsAreRefusedByLineAndTheRestStillRead) {
  const ToleranceCsv f = parseToleranceCsv(
      "product,station,quantity,phase,lsl,usl,target,valid_from\n"
      "P-1,,air,1,1.0,2.0,,2026-03-01T00:00\n"  // 2: fine
      "P-1,,air,1,\"1,5\",2.0,,2026-03-01T00:00\n"  // 3: a decimal comma in an English file
      "P-1,,air,9,1.0,2.0,,2026-03-01T00:00\n"  // 4: no such phase
      "P-1,,air,1,1.0,2.0,,2026-03-01\n"        // 5: no time
      "P-1,,air,1,1.0,2.0,\n"                   // 6: too few fields
      "=1+1,,air,1,1e3,2.0,,2026-03-01T00:00\n"  // 7: an exponent is no plain number
      "P-1,,air,1,1.0,2.0,3.0,2026-03-01T00:00\n"  // 8: target outside
      "P-1,,air,1,1.000.000,2,,2026-03-01T00:00\n"  // 9: thousands separators
      ",,air,1,1.0,2.0,,2026-03-01T00:00\n");   // 10: no product
  ASSERT_EQ(f.rows.size(), 1u);
  EXPECT_EQ(f.rows[0].line, 2);
  std::vector<int> lines;
  for (const RowRefusal& r : f.refused) lines.push_back(r.line);
  EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
  for (const RowRefusal& r : f.refused) EXPECT_FALSE(r.reason.isEmpty());

  // A formula-looking product name is a name, kept as text for the database to check.
  const ToleranceCsv formula = parseToleranceCsv("product,station,quantity,phase,lsl,usl,target,valid_from\n"
                                                 "=HYPERLINK(\"\"),@SUM(1),air,1,+1,2,,2026-03-01T00:00\n");
  // A leading plus in a number is accepted. A quote inside an unquoted field is kept literally,
  // and leading = or @ are left as they stand.
  ASSERT_EQ(formula.rows.size(), 1u) << (formula.refused.empty() ? "" : formula.refused[0].reason.toStdString());
  EXPECT_EQ(formula.rows[0].product, "=HYPERLINK(\"\")");
  EXPECT_EQ(formula.rows[0].station, "@SUM(1)");

  // These refuse the whole file with 400 rather than returning refusals: no content, blank lines
  // only, missing columns, a header with no rows, a duplicated column and an unterminated quote.
  for (const char* unreadable : {"", "\n\n", "product,station\nP,1\n", "lsl;usl\n1;2\n",
                                 "product,station,quantity,phase,lsl,usl,target,valid_from\n",
                                 "product,product,station,quantity,phase,lsl,usl,target,valid_from\n",
                                 "product,station,quantity,phase,lsl,usl,target,valid_from\n\"P,,air\n"})
    EXPECT_EQ(statusOf([&] { parseToleranceCsv(unreadable); }), 400) << unreadable;
  // The whole file is refused when these raw bytes appear in the product field.
  EXPECT_EQ(statusOf([&] { parseToleranceCsv("product,station,quantity,phase,lsl,usl,target,valid_from\nP\xc3\x28,,air,1,1,2,,2026-03-01T00:00\n"); }), 400);
  QByteArray many = "product,station,quantity,phase,lsl,usl,target,valid_from\n";
  // The loop runs from 0 to kMaxToleranceCsvRows inclusive, so it writes one row more than the
  // maximum.
  for (int i = 0; i <= kMaxToleranceCsvRows; ++i) many += "P,,air,1,1,2,,2026-03-01T00:00\n";
  EXPECT_EQ(statusOf([&] { parseToleranceCsv(many); }), 400);
}

}  // namespace
}  // namespace velta::plantweb
