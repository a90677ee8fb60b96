// A kept chart is answered again only while what it was made from stands still: each
// change a station, the keeper or an engineer can make shows in the next answer, for a
// chart read from the records (one day) and one read from the aggregates (ten days).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <functional>

#include "tests/plantweb/aggregate_fixture.h"

namespace velta::test {
namespace {

// Zero-pads to two digits, so 9 becomes "09" and the built times read like "2026-03-09 08:04".
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// One day of PRESS-1's load is read from the records; kTenDays below asks the same plan over ten
// days, which is read from the aggregates.
const httplib::Params kDay{{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-09"},
                           {"to", "2026-03-09"}, {"chart", "xbar-r"}, {"n", "5"}, {"every", "60"}};
const httplib::Params kTenDays{{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-01"},
                               {"to", "2026-03-10"}, {"chart", "xbar-r"}, {"n", "5"}, {"every", "60"}};

// A count missing from leftOut reads as 0 through toInt's default, so a check of +1 also holds
// when the count first appears.
int leftOut(const QJsonObject& c, const char* what) { return c["leftOut"].toObject()[what].toInt(); }
// Only the first limits run is looked at: "trial" or "frozen".
QString firstTrial(const QJsonObject& c) {
  return c["limits"].toArray().at(0).toObject()["trial"].toBool() ? QStringLiteral("trial") : QStringLiteral("frozen");
}
// Counts notes over every point, so a note attached to any point raises the total by one.
int notesOnPoints(const QJsonObject& c) {
  int n = 0;
  for (const QJsonValue p : c["points"].toArray()) n += int(p.toObject()["notes"].toArray().size());
  return n;
}

// Sirano h*10+m keeps every piece distinct; the five pieces of each hour are 10.00 to 10.04.
TEST_F(AggregateTest, AKeptChartIsAnsweredAgainOnlyUntilWhatItIsMadeFromChanges) {
  // Four hours of five pieces on 9 March, kept in the aggregates.
  for (int h = 8; h < 12; ++h)
    for (int m = 0; m < 5; ++m)
      insert("PRESS-1", QStringLiteral("2026-03-09"), h * 10 + m, QStringLiteral("2026-03-09 %1:%2").arg(two(h), two(m)),
             10.0 + 0.01 * m);
  // Runs the keeper, so the aggregates hold these hours before the ten-day chart is first asked.
  keep();
  // The product plan case below refers to product_id 1, which this first product row is expected
  // to take.
  admin->exec("INSERT INTO plantweb.products (name, made_by) VALUES ('A-100', 'mehmet')");

  // Each case holds a label for the trace, the query to chart, the change to make, and a check
  // that compares the answers before and after the change.
  struct Case {
    const char* change;
    const httplib::Params* chart;
    std::function<void()> make;
    std::function<void(const QJsonObject& before, const QJsonObject& after)> check;
  };
  // The cases run in order on one database, so each "before" already includes the changes of the
  // earlier cases.
  const Case cases[] = {
      // From the aggregates: the record counts once the keeper has taken it in (asking in
      // between keeps the answer of the hours as they stood).
      {"a keeper round", &kTenDays,
       [&] {
         // The count is read before the record is inserted. The second read must give the same
         // count, because the aggregates change only when keep() runs.
         const int kept = leftOut(chart(kTenDays), "records");
         // Sirano 300 at 12:00 lies outside the four kept hours, so it adds a record without
         // changing an existing hour.
         insert("PRESS-1", QStringLiteral("2026-03-09"), 300, QStringLiteral("2026-03-09 12:00"), 10.0);
         EXPECT_EQ(leftOut(chart(kTenDays), "records"), kept);
         keep();
       },
       [](const QJsonObject& b, const QJsonObject& a) { EXPECT_EQ(leftOut(a, "records"), leftOut(b, "records") + 1); }},
      {"a new record", &kDay, [&] { insert("PRESS-1", QStringLiteral("2026-03-09"), 200, QStringLiteral("2026-03-09 13:00"), 10.0); },
       [](const QJsonObject& b, const QJsonObject& a) { EXPECT_EQ(leftOut(a, "records"), leftOut(b, "records") + 1); }},
      {"a record without a time", &kDay, [&] { insert("PRESS-1", QStringLiteral("2026-03-09"), 201, QString(), 10.0); },
       [](const QJsonObject& b, const QJsonObject& a) { EXPECT_EQ(leftOut(a, "untimed"), leftOut(b, "untimed") + 1); }},
      {"a deletion", &kDay,
       [&] { admin->exec("UPDATE test_records SET deleted_at = now() WHERE station = 'PRESS-1' AND sirano = 80"); },
       [](const QJsonObject& b, const QJsonObject& a) { EXPECT_EQ(leftOut(a, "deleted"), leftOut(b, "deleted") + 1); }},
      {"a note", &kDay,
       [&] {
         // The note is timed at 09:00, the start of the 09:00 subgroup, so it shows on that point.
         admin->exec("INSERT INTO plantweb.notes (station, quantity, phase, point_time, text, written_by)"
                     " VALUES ('PRESS-1', 'load', 2, '2026-03-09 09:00', 'tool changed', 'mehmet')");
       },
       [](const QJsonObject& b, const QJsonObject& a) { EXPECT_EQ(notesOnPoints(a), notesOnPoints(b) + 1); }},
      {"a baseline", &kDay,
       [&] {
         // The baseline matches kDay's plan (xbar-r, 5 every 60, load, phase 2) and is valid from
         // 1 March, so it covers the whole day and the first limits become frozen.
         admin->exec("INSERT INTO plantweb.baselines (station, quantity, phase, chart, subgroup_size, every_minutes,"
                     " period_from, period_to, centre, ucl, lcl, dispersion_centre, dispersion_ucl, dispersion_lcl,"
                     " sigma_within, sigma_method, points, valid_from, made_by) VALUES ('PRESS-1', 'load', 2, 'xbar-r',"
                     " 5, 60, '2026-03-01', '2026-03-02', 10, 10.1, 9.9, 0.1, 0.2, 0, 0.05, 'R-bar/d2', 25,"
                     " '2026-03-01', 'mehmet')");
       },
       [](const QJsonObject& b, const QJsonObject& a) {
         EXPECT_EQ(firstTrial(b), QStringLiteral("trial"));
         EXPECT_EQ(firstTrial(a), QStringLiteral("frozen"));
       }},
      {"a product plan", &kDay,
       [&] {
         // Product 1 is the A-100 row inserted above; the plan is valid from 1 March, so it covers
         // the charted day.
         admin->exec("INSERT INTO plantweb.product_plan (station, product_id, valid_from, set_by)"
                     " VALUES ('PRESS-1', 1, '2026-03-01', 'mehmet')");
       },
       [](const QJsonObject& b, const QJsonObject& a) {
         EXPECT_EQ(b["product"].toInt(), 0);
         EXPECT_EQ(a["product"].toInt(), 1);
       }},
  };
  // For each case, two reads come before the change; the second must equal the first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const QJsonObject before = chart(*c.chart);
    // With nothing changed, a second request must give exactly the first answer.
    EXPECT_EQ(chart(*c.chart), before);
    c.make();
    // The read after the change must show that change.
    c.check(before, chart(*c.chart));
  }
}

}  // namespace
}  // namespace velta::test
