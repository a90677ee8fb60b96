// The hour aggregates against figures worked out here from the test's own values, and
// kept up to date as records arrive late, get new versions or are deleted, whatever
// order their transactions commit in.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>
#include <thread>

#include "plantweb/aggregate_store.h"
#include "plantweb/hour_aggregate.h"
#include "tests/plantweb/aggregate_fixture.h"

namespace velta::test {
namespace {

const plantweb::SeriesKey kLoad2{QStringLiteral("PRESS-1"), spc::Quantity::Load, 2};

std::int64_t at(const char* wallClock) {
  return plantweb::localSeconds(QDateTime::fromString(QString::fromLatin1(wallClock), QStringLiteral("yyyy-MM-dd HH:mm")));
}

// Mean and sample variance the long way: two passes in long double.
std::pair<double, double> meanAndVariance(const std::vector<double>& v) {
  long double sum = 0;
  for (double x : v) sum += x;
  const long double mean = sum / v.size();
  long double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return {double(mean), double(ss / (v.size() - 1))};
}

std::vector<plantweb::HourAggregate> hoursOf(plantdb::PgLink& link, const plantweb::SeriesKey& key, const char* from,
                                             const char* to) {
  return plantweb::loadHourAggregates(link, key, 0, at(from), at(to),
                                      {true, plantweb::AggregateParts::kEverySize, true});
}

TEST_F(AggregateTest, AnHourKeepsTheFiguresOfItsValues) {
  const QString day = QStringLiteral("2026-03-09");
  // Test order is SIRANO order; 08:04's record was rewritten (version 1 is what the file
  // holds now); 08:05's was deleted; 08:40 comes after a 36-minute stop (a break).
  insert("PRESS-1", day, 1, "2026-03-09 08:00", 10.001);
  insert("PRESS-1", day, 2, "2026-03-09 08:01", 10.004);
  insert("PRESS-1", day, 3, "2026-03-09 08:02", std::nullopt);
  insert("PRESS-1", day, 4, "2026-03-09 08:03", 10.002);
  insert("PRESS-1", day, 5, "2026-03-09 08:04", 10.007);
  insert("PRESS-1", day, 5, "2026-03-09 08:04", 10.003, 1);
  insert("PRESS-1", day, 6, "2026-03-09 08:05", 10.010, 0, true);
  insert("PRESS-1", day, 7, "2026-03-09 08:40", 10.000);
  insert("PRESS-1", day, 8, "2026-03-09 08:41", 10.005);
  insert("PRESS-1", day, 9, "2026-03-09 08:42", 10.006);
  insert("PRESS-1", day, 10, "2026-03-09 09:00", 11.0);   // the next hour
  insert("PRESS-2", day, 1, "2026-03-09 08:10", 50.0);    // another station
  keep();

  plantdb::PgLink web({database(), 5, 60000, {}, QStringLiteral("test"), {}});
  web.connect();
  const auto hours = hoursOf(web, kLoad2, "2026-03-09 08:00", "2026-03-09 09:00");
  ASSERT_EQ(hours.size(), 1u);
  const plantweb::HourAggregate& a = hours[0];
  const std::vector<double> kept = {10.001, 10.004, 10.002, 10.003, 10.000, 10.005, 10.006};
  const auto [mean, variance] = meanAndVariance(kept);
  EXPECT_EQ(a.moments.count, 7);
  EXPECT_EQ(a.empty, 1);
  EXPECT_EQ(a.deleted, 1);
  EXPECT_NEAR(a.moments.mean, mean, 1e-12);
  EXPECT_NEAR(a.moments.sampleVariance(), variance, 1e-15);
  EXPECT_DOUBLE_EQ(a.min, 10.000);
  EXPECT_DOUBLE_EQ(a.max, 10.006);
  EXPECT_DOUBLE_EQ(a.first, 10.001);
  EXPECT_DOUBLE_EQ(a.last, 10.006);
  // Moving ranges, by hand: .003 .002 (over the empty piece) .001 | break | .005 .001
  EXPECT_EQ(a.mrCount, 5);
  EXPECT_NEAR(a.mrSum, 0.012, 1e-12);
  EXPECT_NEAR(a.mrMax, 0.005, 1e-12);
  // One value in each 0.001 step from 10.000 to 10.006.
  EXPECT_EQ(a.histogram.stepsPerBin, 1);
  EXPECT_EQ(a.histogram.firstBin, 10000);
  EXPECT_EQ(a.histogram.counts, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1, 1}));
  // The first pieces of each run: 08:00 and 08:40.
  ASSERT_EQ(a.heads.size(), 2u);
  EXPECT_EQ(a.heads[0].start, at("2026-03-09 08:00"));
  EXPECT_EQ(a.heads[1].start, at("2026-03-09 08:40"));
  ASSERT_EQ(a.heads[0].values.size(), 5u);
  EXPECT_TRUE(std::isnan(a.heads[0].values[2]));
  EXPECT_DOUBLE_EQ(a.heads[0].values[4], 10.003);
  EXPECT_EQ(a.heads[1].values, (std::vector<double>{10.000, 10.005, 10.006}));
  // Every piece in pairs: (10.001 10.004) kept, (empty 10.002) left out, 10.003 alone;
  // (10.000 10.005) kept, 10.006 alone.
  const plantweb::EveryPieceStats& pairs = a.everyPiece[2];
  EXPECT_EQ(pairs.count, 2);
  EXPECT_EQ(pairs.leftOutEmpty, 1);
  EXPECT_NEAR(pairs.sumRange, 0.008, 1e-12);
  EXPECT_NEAR(pairs.minMean, 10.0025, 1e-12);
  EXPECT_NEAR(pairs.sumSd, 0.003 / std::sqrt(2.0) + 0.005 / std::sqrt(2.0), 1e-12);
  // In threes: (10.001 10.004 empty) left out; (10.000 10.005 10.006) kept.
  const plantweb::EveryPieceStats& threes = a.everyPiece[3];
  EXPECT_EQ(threes.count, 1);
  EXPECT_EQ(threes.leftOutEmpty, 1);
  EXPECT_NEAR(threes.sumMean, (10.000 + 10.005 + 10.006) / 3, 1e-12);
  EXPECT_NEAR(threes.maxRange, 0.006, 1e-12);

  // The decoy series and the other station keep their own figures.
  const auto air = hoursOf(web, {QStringLiteral("PRESS-1"), spc::Quantity::AirPressure, 1}, "2026-03-09 08:00",
                           "2026-03-09 09:00");
  ASSERT_EQ(air.size(), 1u);
  EXPECT_EQ(air[0].moments.count, 8);  // nine keys, one deleted
  EXPECT_DOUBLE_EQ(air[0].moments.mean, 99);
  EXPECT_EQ(hoursOf(web, {QStringLiteral("PRESS-2"), spc::Quantity::Load, 2}, "2026-03-09 08:00", "2026-03-09 09:00")
                .at(0).moments.count, 1);
}

TEST_F(AggregateTest, HoursMergeWithoutLosingASmallSpreadOnALargeLoad) {
  // 40,000 kg with a spread of a few grams over three hours: a plain sum of squares
  // (sum x^2 - n mean^2) cancels away every digit of this variance in doubles.
  std::vector<double> values;
  for (int h = 0; h < 3; ++h)
    for (int m = 0; m < 50; ++m) {
      const double v = 40000.0 + 0.001 * double((m * 7 + h * 3) % 5) + 0.001 * h;
      values.push_back(v);
      insert("PRESS-1", QStringLiteral("2026-03-10"), h * 100 + m + 1,
             QStringLiteral("2026-03-10 %1:%2").arg(8 + h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')), v);
    }
  keep();
  plantdb::PgLink web({database(), 5, 60000, {}, QStringLiteral("test"), {}});
  web.connect();
  const auto hours = hoursOf(web, kLoad2, "2026-03-10 00:00", "2026-03-11 00:00");
  ASSERT_EQ(hours.size(), 3u);
  plantweb::Moments all;
  for (const auto& h : hours) all.merge(h.moments);
  const auto [mean, variance] = meanAndVariance(values);
  EXPECT_EQ(all.count, 150);
  EXPECT_NEAR(all.mean, mean, 1e-9);
  ASSERT_GT(variance, 1e-6);
  EXPECT_NEAR(all.sampleVariance() / variance, 1.0, 1e-6);
  // What the plain sum of squares gives here, to show the test can tell the two apart.
  double sum = 0, squares = 0;
  for (double v : values) sum += v, squares += v * v;
  const double naive = (squares - sum * sum / 150) / 149;
  EXPECT_GT(std::fabs(naive / variance - 1.0), 1e-3);
}

TEST(StepHistogram, HoursOfDifferentWidthsNest) {
  // One hour's values span more than the bins allowed: its bins are doubled until they
  // fit; merged with a fine hour the finer bins are summed into the wider ones.
  plantweb::StepHistogram wide, fine;
  wide.add(0);
  wide.add(plantweb::kMaxHistogramBins * 3);
  EXPECT_EQ(wide.stepsPerBin, 4);
  EXPECT_LE(std::int64_t(wide.counts.size()), plantweb::kMaxHistogramBins);
  for (std::int64_t s : {0, 1, 2, 3, 4, 7, 8}) fine.add(s);
  EXPECT_EQ(fine.stepsPerBin, 1);
  wide.merge(fine);
  EXPECT_EQ(wide.stepsPerBin, 4);
  EXPECT_EQ(wide.total(), 9);
  EXPECT_EQ(wide.firstBin, 0);
  EXPECT_EQ(wide.counts[0], 5);  // steps 0 (twice), 1, 2, 3
  EXPECT_EQ(wide.counts[1], 2);  // 4, 7
  EXPECT_EQ(wide.counts[2], 1);  // 8
  EXPECT_EQ(wide.counts.back(), 1);
}

// Five pieces at the top of each of `hours` hours of the day, value base + hour / 1000.
void fillDay(AggregateTest* t, const char* station, const QString& day, int hours, double base) {
  for (int h = 0; h < hours; ++h)
    for (int m = 0; m < 6; ++m)
      t->insert(station, day, h * 10 + m + 1, QStringLiteral("%1 %2:%3").arg(day).arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')),
                base + 0.001 * h + 0.001 * m);
}

TEST_F(AggregateTest, LateRowsNewVersionsAndDeletionsRecomputeTheirHoursAndTheChart) {
  // Ten days of a long chart (served from the aggregates): one hour on 2 March, the rest
  // arrives later.
  for (int m = 0; m < 6; ++m)
    insert("PRESS-1", QStringLiteral("2026-03-02"), m + 1, QStringLiteral("2026-03-02 10:%1").arg(m, 2, 10, QLatin1Char('0')),
           20.0 + 0.001 * m);
  keep();
  const httplib::Params params{{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-01"},
                               {"to", "2026-03-10"}, {"chart", "xbar-r"}, {"n", "5"}, {"every", "60"}};
  QJsonObject c = chart(params);
  EXPECT_EQ(c["source"].toString(), QStringLiteral("aggregates"));
  ASSERT_EQ(c["points"].toArray().size(), 1) << QJsonDocument(c).toJson().toStdString();

  // The station's backlog: a morning of 5 March arrives days later, in one batch.
  for (int h = 6; h < 9; ++h)
    for (int m = 0; m < 5; ++m)
      insert("PRESS-1", QStringLiteral("2026-03-05"), h * 10 + m,
             QStringLiteral("2026-03-05 %1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')),
             30.0 + h + 0.002 * m);
  keep();
  c = chart(params);
  QJsonArray points = c["points"].toArray();
  ASSERT_EQ(points.size(), 4);
  EXPECT_EQ(points[1].toObject()["time"].toString(), QStringLiteral("2026-03-05T06:00:00"));
  EXPECT_NEAR(points[1].toObject()["value"].toDouble(), 36.004, 1e-9);  // mean of 36.000 .. 36.008
  EXPECT_NEAR(points[1].toObject()["dispersion"].toDouble(), 0.008, 1e-9);

  // 2 March 10:02 is rewritten and 10:00 deleted: the hour's first five are now
  // 10:01 .. 10:05 with 10:02 at 20.5.
  insert("PRESS-1", QStringLiteral("2026-03-02"), 3, QStringLiteral("2026-03-02 10:02"), 20.5, 1);
  admin->exec("UPDATE test_records SET deleted_at = now() WHERE station = 'PRESS-1' AND day = '2026-03-02' AND sirano = 1");
  keep();
  points = chart(params)["points"].toArray();
  ASSERT_EQ(points.size(), 4);
  const double expected = (20.001 + 20.5 + 20.003 + 20.004 + 20.005) / 5;
  EXPECT_NEAR(points[0].toObject()["value"].toDouble(), expected, 1e-9);
  EXPECT_EQ(points[0].toObject()["time"].toString(), QStringLiteral("2026-03-02T10:01:00"));
  EXPECT_EQ(chart(params)["leftOut"].toObject()["deleted"].toInt(), 1);
}

TEST_F(AggregateTest, ARowCommittedAfterANewerOneIsNotMissed) {
  // A: a station's transaction that started first and commits last. B: another's,
  // inserted and committed meanwhile; the keeper runs between the two commits.
  plantdb::PgLink a = pg.admin();
  a.connect();
  a.exec("BEGIN");
  a.exec("INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres1)"
         " VALUES ('PRESS-A', 'f', '2026-03-09', 1, 'S1', '2026-03-09 07:10', 5.0)");
  insert("PRESS-B", QStringLiteral("2026-03-09"), 1, QStringLiteral("2026-03-09 07:20"), 6.0);
  keep();
  a.exec("COMMIT");
  keep();
  plantdb::PgLink web({database(), 5, 60000, {}, QStringLiteral("test"), {}});
  web.connect();
  for (const char* station : {"PRESS-A", "PRESS-B"}) {
    const auto hours = plantweb::loadHourAggregates(web, {QString::fromLatin1(station), spc::Quantity::Load, 2}, 0,
                                                    at("2026-03-09 07:00"), at("2026-03-09 08:00"), {});
    ASSERT_EQ(hours.size(), 1u) << station;
    EXPECT_EQ(hours[0].moments.count, 1) << station;
  }
  EXPECT_EQ(pg.query("SELECT count(*) FROM record_changes").integer(0, 0), 0);
}

TEST_F(AggregateTest, TwentyStationsDrainingAtOnceAreCountedOnceEach) {
  // 20 forwarders insert batches at once while two keepers (two servers on one
  // database) run rounds; at the end every station's hours hold exactly its pieces.
  constexpr int kStations = 20, kBatches = 5, kPerBatch = 60;
  std::atomic<bool> done{false};
  std::vector<std::thread> keepers;
  for (int k = 0; k < 2; ++k)
    keepers.emplace_back([&] {
      plantdb::PgLink web({database(), 5, 60000, {}, QStringLiteral("test-keeper"), {}});
      web.connect();
      plantweb::AggregateKeeper keeper(web, 50);
      while (!done) keeper.round(false);
    });
  std::vector<std::thread> forwarders;
  for (int s = 0; s < kStations; ++s)
    forwarders.emplace_back([&, s] {
      plantdb::PgLink link = pg.admin();
      link.connect();
      for (int b = 0; b < kBatches; ++b)
        link.exec("INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at, pres1)"
                  " SELECT $1, 'f', '2026-03-09', $2::int * 1000 + i, 'S', '2026-03-09 06:00'::timestamp"
                  "  + ($2::int * 12 + i / 5) * interval '1 minute', 1 + i FROM generate_series(1, $3::int) i",
                  {QByteArray("ST-") + QByteArray::number(s), QByteArray::number(b), QByteArray::number(kPerBatch)});
    });
  for (auto& f : forwarders) f.join();
  done = true;
  for (auto& k : keepers) k.join();
  keep();
  const plantdb::PgResult r = pg.query(
      "SELECT station, sum(pieces) FROM plantweb.hour_aggregates WHERE quantity = 'load' AND phase = 2"
      " GROUP BY station ORDER BY station");
  ASSERT_EQ(r.rows(), kStations);
  for (int i = 0; i < r.rows(); ++i) EXPECT_EQ(r.integer(i, 1), kBatches * kPerBatch) << r.value(i, 0).constData();
}

TEST_F(AggregateTest, TheFirstFillAfterAnUpgradeTakesRecordsMadeBeforeTheTrigger) {
  // Records that were there before the lists existed: the fill reads them day by day.
  admin->exec("ALTER TABLE test_records DISABLE TRIGGER note_inserted_hours");
  fillDay(this, "PRESS-1", QStringLiteral("2026-03-03"), 3, 7.0);
  fillDay(this, "PRESS-1", QStringLiteral("2026-03-06"), 2, 8.0);
  admin->exec("ALTER TABLE test_records ENABLE TRIGGER note_inserted_hours");
  const QString out = [&] {
    QProcess p;
    p.start(QStringLiteral(VELTA_PLANT_WEB_TOOL), {QStringLiteral("aggregate"), QStringLiteral("--once"),
                                                     QStringLiteral("--connection"), database()});
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }();
  EXPECT_TRUE(out.startsWith(QStringLiteral("5 hours recomputed"))) << out.toStdString();
  EXPECT_EQ(pg.query("SELECT count(*), sum(pieces) FROM plantweb.hour_aggregates WHERE quantity = 'load' AND phase = 2")
                .value(0, 1), QByteArray("30"));
  EXPECT_EQ(pg.query("SELECT fill_done FROM plantweb.aggregate_state").value(0, 0), QByteArray("t"));
}

}  // namespace
}  // namespace velta::test
