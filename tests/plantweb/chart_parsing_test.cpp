// The chart's query as a browser (or anyone) sends it: what is taken and what is refused.
#include <gtest/gtest.h>

#include <map>

#include "plantweb/chart_parsing.h"
#include "plantweb/request_error.h"
#include "plantweb/series_source.h"

namespace velta::plantweb {
namespace {

// Reads a "yyyy-MM-dd HH:mm" wall-clock text and converts it to seconds with localSeconds, for
// both the given "today" and the expected bounds.
std::int64_t at(const char* wallClock) {
  return localSeconds(QDateTime::fromString(QString::fromLatin1(wallClock), QStringLiteral("yyyy-MM-dd HH:mm")));
}

// The map is moved into the lambda, so the lookup owns its copy. A name that is absent gives an
// empty QByteArray, the same as a value sent empty.
ParamLookup params(std::map<std::string, QByteArray> m) {
  return [m = std::move(m)](const char* name) {
    const auto it = m.find(name);
    return it == m.end() ? QByteArray() : it->second;
  };
}

// The station has spaces around it (trimmed to PRESS-1 below); from is a bare date and to is a
// date and time.
const std::map<std::string, QByteArray> kGood = {{"station", " PRESS-1 "}, {"quantity", "load"}, {"phase", "2"},
                                                 {"from", "2026-03-09"}, {"to", "2026-03-10T06:30"}};

TEST(ChartParsing, AGoodQueryAndItsDefaults) {
  const std::int64_t today = at("2026-03-12 00:00");
  // Today is passed in, so the defaults do not depend on the clock.
  const ChartQuery q = chartQuery(params(kGood), today);
  EXPECT_EQ(q.series.station, QStringLiteral("PRESS-1"));
  EXPECT_EQ(q.series.quantity, spc::Quantity::Load);
  EXPECT_EQ(q.series.phase, 2);
  EXPECT_FALSE(q.series.product.has_value());
  // A bare date as from starts at that day's midnight.
  EXPECT_EQ(q.series.from, at("2026-03-09 00:00"));
  EXPECT_EQ(q.series.to, at("2026-03-10 06:30"));
  EXPECT_EQ(q.kind, spc::ChartKind::XbarR);
  EXPECT_EQ(q.plan.n, 5);
  EXPECT_EQ(q.plan.everyMinutes, 60);
  EXPECT_FALSE(q.plan.everyPiece);
  EXPECT_EQ(q.rules, spc::RuleSet::WesternElectric);
  EXPECT_EQ(q.width, 1000);

  // With from and to removed, both fall back to today: from = today, to = today + 86400.
  auto m = kGood;
  m.erase("from");
  m.erase("to");
  m["chart"] = "imr";
  m["every"] = "piece";
  m["rules"] = "nelson";
  m["width"] = "4000";
  m["product"] = "7";
  const ChartQuery d = chartQuery(params(m), today);
  EXPECT_EQ(d.series.from, today);  // today, whole
  EXPECT_EQ(d.series.to, today + 86400);
  // With every=piece, n comes out as 1.
  EXPECT_EQ(d.plan.n, 1);
  EXPECT_TRUE(d.plan.everyPiece);
  EXPECT_EQ(d.rules, spc::RuleSet::Nelson);
  EXPECT_EQ(d.width, 4000);
  EXPECT_EQ(d.series.product, 7);
  // A day as the end includes it.
  m = kGood;
  m["to"] = "2026-03-09";
  // A bare date as to includes that whole day: 2026-03-09 ends at 2026-03-10 00:00.
  EXPECT_EQ(chartQuery(params(m), today).series.to, at("2026-03-10 00:00"));
}

TEST(ChartParsing, WhatIsRefused) {
  const struct {
    const char* key;
    QByteArray value;
  } cases[] = {{"station", ""},          {"station", QByteArray(65, 'x')},  {"station", "A\nB"},
               {"quantity", "weight"},   {"quantity", ""},                 {"phase", "0"},
               {"phase", "5"},           {"phase", "2x"},                  {"from", "2026-13-01"},
               {"from", "09.03.2026"},   {"from", "2026-03-09 08:00"},     {"to", "2026-03-08"},
               {"to", "2026-02-30"},     {"chart", "p"},                   {"n", "26"},
               {"n", "0"},               {"n", "1"},                       {"every", "0"},
               {"every", "1441"},        {"every", "pieces"},              {"rules", "1"},
               {"rules", "western"},     {"width", "0"},                   {"width", "4001"},
               {"width", "1e3"},         {"product", "-1"},                {"from", "0001-01-01"},
               {"to", "9999-12-31"}};
  // Each case starts from a fresh copy of kGood and changes one key. It must throw RequestError
  // with status 400; a query that is taken is reported as a failure.
  for (const auto& c : cases) {
    auto m = kGood;
    m[c.key] = c.value;
    try {
      (void)chartQuery(params(m), at("2026-03-12 00:00"));
      ADD_FAILURE() << c.key << "=" << c.value.constData() << " was taken";
    } catch (const RequestError& e) {
      EXPECT_EQ(e.status(), 400) << c.key;
    }
  }
  // X-bar and R takes 2..10; X-bar and S up to 25.
  auto m = kGood;
  m["chart"] = "xbar-r";
  m["n"] = "11";
  // Today is 0 here; the query's own from and to are used.
  EXPECT_THROW(chartQuery(params(m), 0), RequestError);
  m["chart"] = "xbar-s";
  EXPECT_EQ(chartQuery(params(m), 0).plan.n, 11);
  // dayStart refuses a date with a time. Empty text returns the fallback as given, here 42.
  EXPECT_THROW(dayStart("2026-03-09T08:00", 0), RequestError);
  EXPECT_EQ(dayStart("", 42), 42);
}

}  // namespace
}  // namespace velta::plantweb
