// A series read out of the plant database: the rows a test wrote, taken back in test
// order with each key's newest version, deleted and empty ones kept for the engine to
// leave out and count, untimed ones counted, other stations and other minutes never
// mixed in, and products from the plan.
#include <gtest/gtest.h>

#include <cmath>

#include "plantdb/central_schema.h"
#include "plantweb/series_source.h"
#include "plantweb/web_schema.h"
#include "tests/plantdb/pg_server.h"

namespace velta::test {
namespace {

using plantweb::localSeconds;

std::int64_t at(const char* wallClock) {
  return localSeconds(QDateTime::fromString(QString::fromLatin1(wallClock), QStringLiteral("yyyy-MM-dd HH:mm")));
}

class SeriesSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<plantdb::PgLink>(plantdb::PgLink::Options{pg.connection(), 5, 60000, {}, QStringLiteral("test-series"), {}});
    link->connect();
    plantweb::migrateWebSchema(*link, QString());
  }
  // One record; `pres1` is the load of phase 2 (the series under test), `hava` a decoy.
  void insert(const char* station, const char* day, qint64 sirano, int version, const char* stored,
              std::optional<double> load2, bool deleted = false) {
    link->exec(
        "INSERT INTO test_records (station, day_file, day, sirano, version, serino, stored_at, deleted_at, hava, pres1)"
        " VALUES ($1, 'T' || to_char($2::date, 'DDMMYYYY') || 'K.tkv', $2::date, $3::bigint, $4::integer, 'S' || $3::bigint, $5::timestamp,"
        " CASE WHEN $6 THEN now() END, 99, $7::double precision)",
        {QByteArray(station), QByteArray(day), QByteArray::number(sirano), QByteArray::number(version),
         stored ? std::optional<QByteArray>(stored) : std::nullopt, deleted ? "true" : "false",
         load2 ? std::optional<QByteArray>(QByteArray::number(*load2, 'g', 17)) : std::nullopt});
  }

  PgServer pg;
  std::unique_ptr<plantdb::PgLink> link;
};

TEST(SeriesColumns, EachQuantityAndPhaseHasItsColumn) {
  const struct {
    spc::Quantity q;
    int phase;
    const char* column;
  } cases[] = {{spc::Quantity::AirPressure, 1, "hava"}, {spc::Quantity::Load, 1, "pres"},
               {spc::Quantity::Width, 2, "en1"},        {spc::Quantity::Length, 3, "boy2"},
               {spc::Quantity::Load, 4, "pres3"},       {spc::Quantity::AirPressure, 4, "hava3"}};
  for (const auto& c : cases) EXPECT_EQ(plantweb::valueColumn(c.q, c.phase), QByteArray(c.column)) << c.column;
}

TEST(SeriesClock, WallClockSecondsKeepHoursWhole) {
  EXPECT_EQ(at("1970-01-01 01:00"), 3600);
  EXPECT_EQ(at("2026-03-29 03:00") % 3600, 0);  // a spring-forward hour in Europe is still an hour here
  EXPECT_EQ(plantweb::wallClockAt(at("2026-03-09 08:07")).toString(Qt::ISODate), QStringLiteral("2026-03-09T08:07:00"));
}

TEST_F(SeriesSourceTest, RecordsComeInTestOrderWithTheirNewestVersion) {
  // Inserted out of order on purpose: the file's SIRANO order is the test order, even where
  // the minutes in the serial numbers do not grow (a clock set back at 08:05).
  insert("PRESS-1", "2026-03-09", 3, 0, "2026-03-09 08:05", 3.0);
  insert("PRESS-1", "2026-03-09", 3, 1, "2026-03-09 08:05", 3.5);  // the file's content now
  insert("PRESS-1", "2026-03-09", 1, 0, "2026-03-09 08:01", 1.0);
  insert("PRESS-1", "2026-03-09", 2, 0, "2026-03-09 08:06", 2.0);
  insert("PRESS-1", "2026-03-09", 4, 0, "2026-03-09 08:07", 4.0, true);
  insert("PRESS-1", "2026-03-09", 5, 0, "2026-03-09 08:08", std::nullopt);
  insert("PRESS-1", "2026-03-09", 6, 0, nullptr, 6.0);                 // a serial without a time
  insert("PRESS-1", "2026-03-09", 7, 0, "2026-03-09 09:00", 7.0);       // the period's end is left out
  insert("PRESS-1", "2026-03-08", 9, 0, "2026-03-08 23:59", 9.0);       // before the period
  insert("PRESS-2", "2026-03-09", 1, 0, "2026-03-09 08:02", 100.0);     // another station
  // A piece across midnight: the next day's file holds a minute of the day before.
  insert("PRESS-1", "2026-03-10", 1, 0, "2026-03-09 08:59", 10.0);

  const plantweb::SeriesRecords s = plantweb::loadSeries(
      *link, {QStringLiteral("PRESS-1"), spc::Quantity::Load, 2}, at("2026-03-09 08:00"), at("2026-03-09 09:00"), {});
  const struct {
    qint64 sirano;
    const char* day;
    int version;
    const char* time;
    double value;  // NaN: empty
    bool deleted;
  } expected[] = {{1, "2026-03-09", 0, "2026-03-09 08:01", 1.0, false}, {2, "2026-03-09", 0, "2026-03-09 08:06", 2.0, false},
                  {3, "2026-03-09", 1, "2026-03-09 08:05", 3.5, false}, {4, "2026-03-09", 0, "2026-03-09 08:07", 4.0, true},
                  {5, "2026-03-09", 0, "2026-03-09 08:08", NAN, false},  {1, "2026-03-10", 0, "2026-03-09 08:59", 10.0, false}};
  ASSERT_EQ(s.observations.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const spc::Observation& o = s.observations[i];
    const plantweb::RecordRef& ref = s.refs[size_t(o.row)];
    EXPECT_EQ(ref.sirano, expected[i].sirano) << i;
    EXPECT_EQ(ref.day.toString(Qt::ISODate), QString::fromLatin1(expected[i].day)) << i;
    EXPECT_EQ(ref.version, expected[i].version) << i;
    EXPECT_EQ(ref.serial, QStringLiteral("S%1").arg(expected[i].sirano)) << i;
    EXPECT_EQ(o.time, at(expected[i].time)) << i;
    if (std::isnan(expected[i].value)) EXPECT_TRUE(std::isnan(o.value)) << i;
    else EXPECT_EQ(o.value, expected[i].value) << i;
    EXPECT_EQ(o.deleted, expected[i].deleted) << i;
    EXPECT_EQ(o.product, 0) << i;
  }
  EXPECT_EQ(s.untimed, 1);
}

TEST_F(SeriesSourceTest, ProductsFollowThePlanAndALaterWordForTheSameMomentHolds) {
  link->exec("INSERT INTO plantweb.products (name, made_by) VALUES ('A-100', 't'), ('B-200', 't')");
  link->exec("INSERT INTO plantweb.product_plan (station, product_id, valid_from, set_by) VALUES"
             " ('PRESS-1', 1, '2026-03-09 08:03', 't'), ('PRESS-1', 1, '2026-03-09 08:06', 't'),"
             " ('PRESS-1', 2, '2026-03-09 08:06', 't'), ('PRESS-2', 1, '2026-03-09 00:00', 't')");
  for (int i = 0; i < 8; ++i) insert("PRESS-1", "2026-03-09", i + 1, 0, QByteArray("2026-03-09 08:0" + QByteArray::number(i + 1)), i);
  const std::vector<spc::ProductPeriod> plan = plantweb::productPlan(*link, QStringLiteral("PRESS-1"));
  ASSERT_EQ(plan.size(), 2u);
  const plantweb::SeriesRecords s = plantweb::loadSeries(
      *link, {QStringLiteral("PRESS-1"), spc::Quantity::Load, 2}, at("2026-03-09 08:00"), at("2026-03-09 09:00"), plan);
  const int expected[] = {0, 0, 1, 1, 1, 2, 2, 2};  // 08:01 08:02 before the plan; 08:06 on: B-200
  ASSERT_EQ(s.observations.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(s.observations[i].product, expected[i]) << i;
}

}  // namespace
}  // namespace velta::test
