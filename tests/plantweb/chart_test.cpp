// GET /api/chart, /api/chart/points and /api/signals against data built here so that the
// published definitions decide: the rules' marks, the trial limits of a long period from
// the raw values, buckets within the screen's width, stepped limits over two baselines,
// and the signals of today.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>
#include <tuple>

#include "tests/plantweb/aggregate_fixture.h"

namespace velta::test {
namespace {

QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// A frozen baseline of the default chart (X-bar and R, 5 every 60 minutes) of PRESS-1's
// load in phase 2: centre 10, sigma within 0.010 (so the plotted sigma is 0.010 / sqrt 5).
void addBaseline(plantdb::PgLink& link, const QString& validFrom, double centre, double sigmaWithin) {
  const double rBar = 2.326 * sigmaWithin;  // d2(5)
  link.exec("INSERT INTO plantweb.baselines (station, quantity, phase, chart, subgroup_size, every_minutes,"
            " period_from, period_to, centre, ucl, lcl, dispersion_centre, dispersion_ucl, dispersion_lcl,"
            " sigma_within, sigma_method, points, valid_from, made_by)"
            " VALUES ('PRESS-1', 'load', 2, 'xbar-r', 5, 60, $1::timestamp - interval '1 day', $1::timestamp,"
            " $2::float8, $2::float8 + 0.577 * $4::float8, $2::float8 - 0.577 * $4::float8, $4::float8,"
            " 2.114 * $4::float8, 0, $3::float8, 'R-bar/d2', 25, $1::timestamp, 'mehmet')",
            {validFrom.toLatin1(), QByteArray::number(centre, 'g', 17), QByteArray::number(sigmaWithin, 'g', 17),
             QByteArray::number(rBar, 'g', 17)});
}

// Subgroup means by hour from 00:00 of `day`, five equal pieces at :00..:04 each, so R = 0.
// Against centre 10 and plotted sigma 0.00447: 10.000 on the centre line, 10.001 x 8 above
// it within 1 sigma (rule 4 completes at the eighth), 9.999 below, 10.020 beyond 3 sigma
// (rule 1), 10.000.
const double kPattern[] = {10.000, 10.001, 10.001, 10.001, 10.001, 10.001, 10.001, 10.001, 10.001, 9.999, 10.020, 10.000};

void writePattern(AggregateTest* t, const QString& day) {
  int sirano = 1;
  for (int h = 0; h < int(std::size(kPattern)); ++h)
    for (int m = 0; m < 5; ++m)
      t->insert("PRESS-1", day, sirano++, day + QStringLiteral(" %1:%2").arg(two(h), two(m)), kPattern[h]);
}

// Marks as "index:chart:rule" texts, in point order.
std::vector<std::string> marksOf(const QJsonArray& points) {
  std::vector<std::string> out;
  for (int i = 0; i < points.size(); ++i)
    for (const QJsonValue m : points[i].toObject()["marks"].toArray())
      out.push_back(std::to_string(i) + ":" + m.toObject()["chart"].toString().toStdString() + ":" +
                    std::to_string(m.toObject()["rule"].toInt()));
  return out;
}

TEST_F(AggregateTest, RulesOneAndFourAreMarkedAtThePointsThatCompleteThem) {
  addBaseline(*admin, QStringLiteral("2026-03-01 00:00"), 10.0, 0.010);
  writePattern(this, QStringLiteral("2026-03-09"));
  const httplib::Params p{{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-09"},
                          {"chart", "xbar-r"}, {"n", "5"}, {"every", "60"}, {"rules", "we"}};
  const QJsonObject c = chart(p);
  EXPECT_EQ(c["source"].toString(), QStringLiteral("records"));
  const QJsonArray points = c["points"].toArray();
  ASSERT_EQ(points.size(), int(std::size(kPattern)));
  EXPECT_EQ(marksOf(points), (std::vector<std::string>{"8:location:4", "10:location:1"}));
  const QJsonObject limits = c["limits"].toArray().at(0).toObject();
  EXPECT_FALSE(limits["trial"].toBool());
  EXPECT_EQ(limits["sigmaMethod"].toString(), QStringLiteral("R-bar/d2"));
  EXPECT_NEAR(limits["zones"].toObject()["+1"].toDouble(), 10.0 + 0.010 / std::sqrt(5.0), 1e-12);
  // The point's pieces, and the drill-down to them.
  const QJsonObject first = points[10].toObject()["pieces"].toObject()["first"].toObject();
  EXPECT_EQ(first["sirano"].toInt(), 51);
  const Answer d = get("/api/chart/points", {{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"},
                                             {"from", "2026-03-09T10:00"}, {"to", "2026-03-09T11:00"}, {"n", "5"}},
                       viewer());
  ASSERT_EQ(d.status, 200) << d.body;
  const QJsonArray pieces = d.json()["pieces"].toArray();
  ASSERT_EQ(pieces.size(), 5);
  for (const QJsonValue piece : pieces) EXPECT_DOUBLE_EQ(piece.toObject()["value"].toDouble(), 10.020);
  EXPECT_EQ(pieces[0].toObject()["serial"].toString(), QStringLiteral("S51"));

  // The same chart from the aggregates (the keeper's kept marks) gives the same marks.
  keep();
  const plantdb::PgResult kept = pg.query(
      "SELECT rule, to_char(point_time, 'HH24:MI') FROM plantweb.chart_marks WHERE rules = 'we' AND chart = 'location'"
      " ORDER BY point_time");
  ASSERT_EQ(kept.rows(), 2);
  EXPECT_EQ(kept.integer(0, 0), 4);
  EXPECT_EQ(kept.value(0, 1), QByteArray("08:00"));
  EXPECT_EQ(kept.integer(1, 0), 1);
  EXPECT_EQ(kept.value(1, 1), QByteArray("10:00"));
  // Under Nelson's tests eight in a row are not yet a run (it takes nine): only the point
  // beyond 3 sigma, on the chart and in the kept marks alike.
  httplib::Params nelson = p;
  nelson.erase("rules");
  nelson.emplace("rules", "nelson");
  EXPECT_EQ(marksOf(chart(nelson)["points"].toArray()), (std::vector<std::string>{"10:location:1"}));
  const plantdb::PgResult keptNelson = pg.query(
      "SELECT rule, to_char(point_time, 'HH24:MI') FROM plantweb.chart_marks WHERE rules = 'nelson'");
  ASSERT_EQ(keptNelson.rows(), 1);
  EXPECT_EQ(keptNelson.integer(0, 0), 1);
  EXPECT_EQ(keptNelson.value(0, 1), QByteArray("10:00"));
}

TEST_F(AggregateTest, ABaselineStartingInsideTheDaySplitsItsLimitsButCountsWhatWasLeftOutOnce) {
  writePattern(this, QStringLiteral("2026-03-09"));
  insert("PRESS-1", QStringLiteral("2026-03-09"), 900, QString(), 10.0);  // a serial without a time
  addBaseline(*admin, QStringLiteral("2026-03-09 06:00"), 10.0, 0.010);
  const QJsonObject c = chart({{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-09"}});
  const QJsonArray limits = c["limits"].toArray();
  ASSERT_EQ(limits.size(), 2) << QJsonDocument(c).toJson().toStdString();
  EXPECT_TRUE(limits[0].toObject()["trial"].toBool());
  EXPECT_EQ(limits[1].toObject()["from"].toString(), QStringLiteral("2026-03-09T06:00:00"));
  EXPECT_EQ(c["leftOut"].toObject()["untimed"].toInt(), 1);
  EXPECT_EQ(c["leftOut"].toObject()["records"].toInt(), int(std::size(kPattern)) * 5);
  EXPECT_EQ(c["points"].toArray().size(), int(std::size(kPattern)));
}

// Ten days, 24 hours, 8 pieces an hour at :00..:07, values from a fixed pseudo-random walk;
// hour 5 of each day has an empty third piece (its subgroup is left out).
struct LongData {
  std::vector<std::vector<double>> firstFive;  // of each hour whose subgroup counts
  int hours = 0;
};

LongData writeLongData(AggregateTest* t) {
  LongData d;
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 16) % 41) * 0.001;  // 0 .. 0.040 in whole grams
  };
  for (int day = 1; day <= 10; ++day) {
    const QString date = QStringLiteral("2026-03-%1").arg(two(day));
    for (int h = 0; h < 24; ++h) {
      std::vector<double> hour;
      bool empty = false;
      for (int m = 0; m < 8; ++m) {
        const double x = 100.0 + next();
        const bool isEmpty = h == 5 && m == 2;
        if (m < 5) {
          if (!isEmpty) hour.push_back(x);
          else empty = true;
        }
        const QString stored = date + QStringLiteral(" %1:%2").arg(two(h), two(m));
        if (isEmpty) t->insert("PRESS-1", date, h * 10 + m + 1, stored, std::nullopt);
        else t->insert("PRESS-1", date, h * 10 + m + 1, stored, x);
      }
      ++d.hours;
      if (!empty) d.firstFive.push_back(hour);
    }
  }
  return d;
}

TEST_F(AggregateTest, TrialLimitsOfALongPeriodAreThoseOfItsRawValuesAndBucketsKeepToTheWidth) {
  const LongData d = writeLongData(this);
  keep();
  // X-double-bar and R-bar the textbook way, from the raw values written above.
  double sumMeans = 0, sumRanges = 0;
  for (const auto& g : d.firstFive) {
    double s = 0, lo = g[0], hi = g[0];
    for (double x : g) s += x, lo = std::min(lo, x), hi = std::max(hi, x);
    sumMeans += s / 5;
    sumRanges += hi - lo;
  }
  const double xbb = sumMeans / double(d.firstFive.size()), rBar = sumRanges / double(d.firstFive.size());
  const httplib::Params p{{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-01"},
                          {"to", "2026-03-10"}, {"chart", "xbar-r"}, {"n", "5"}, {"every", "60"}, {"width", "4000"}};
  const QJsonObject c = chart(p);
  EXPECT_EQ(c["source"].toString(), QStringLiteral("aggregates"));
  ASSERT_EQ(c["limits"].toArray().size(), 1);
  const QJsonObject l = c["limits"].toArray()[0].toObject();
  EXPECT_TRUE(l["trial"].toBool());
  EXPECT_EQ(l["label"].toString(), QStringLiteral("trial"));
  EXPECT_NEAR(l["centre"].toDouble(), xbb, 1e-9);
  EXPECT_NEAR(l["ucl"].toDouble(), xbb + 0.577 * rBar, 1e-9);   // A2(5), ASTM E2587
  EXPECT_NEAR(l["lcl"].toDouble(), xbb - 0.577 * rBar, 1e-9);
  EXPECT_NEAR(l["dispersion"].toObject()["ucl"].toDouble(), 2.114 * rBar, 1e-9);  // D4(5)
  EXPECT_NEAR(c["sigma"].toObject()["within"].toDouble(), rBar / 2.326, 1e-9);    // d2(5)
  EXPECT_EQ(c["sigma"].toObject()["method"].toString(), QStringLiteral("R-bar/d2"));
  EXPECT_EQ(c["points"].toArray().size(), int(d.firstFive.size()));
  EXPECT_EQ(c["leftOut"].toObject()["subgroupsEmpty"].toInt(), 10);
  EXPECT_EQ(c["leftOut"].toObject()["empty"].toInt(), 10);

  // The same limits drawn from the raw rows of a period short enough for them: one day.
  // And the same hours served narrow: never more buckets than the width, no point lost.
  for (const int width : {1, 7, 50, 215}) {
    httplib::Params narrow = p;
    narrow.erase("width");
    narrow.emplace("width", std::to_string(width));
    const QJsonObject b = chart(narrow);
    const QJsonArray buckets = b["buckets"].toArray();
    ASSERT_FALSE(buckets.isEmpty()) << width;
    EXPECT_LE(buckets.size(), width);
    qint64 points = 0;
    double lowest = 1e9, highest = -1e9;
    for (const QJsonValue v : buckets) {
      points += v.toObject()["count"].toInteger();
      lowest = std::min(lowest, v.toObject()["location"].toObject()["min"].toDouble());
      highest = std::max(highest, v.toObject()["location"].toObject()["max"].toDouble());
    }
    EXPECT_EQ(points, qint64(d.firstFive.size())) << width;
    double lo = 1e9, hi = -1e9;
    for (const auto& g : d.firstFive) {
      double s = 0;
      for (double x : g) s += x;
      lo = std::min(lo, s / 5), hi = std::max(hi, s / 5);
    }
    EXPECT_NEAR(lowest, lo, 1e-9) << width;
    EXPECT_NEAR(highest, hi, 1e-9) << width;
  }
}

TEST_F(AggregateTest, EveryPieceOverALongPeriodComesFromTheHourlySums) {
  const LongData d = writeLongData(this);
  keep();
  (void)d;
  // I-MR of every piece: centre the mean of every value, MR-bar from the moving ranges
  // inside each hour (the runs break at the night's... here at each hour's edge only).
  double sum = 0;
  int count = 0;
  double mrSum = 0;
  int mrCount = 0;
  const QJsonObject c = chart({{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-01"},
                               {"to", "2026-03-10"}, {"chart", "imr"}, {"every", "piece"}, {"width", "100"}});
  const plantdb::PgResult raw = pg.query(
      "SELECT pres1, date_trunc('hour', stored_at) FROM test_records WHERE station = 'PRESS-1'"
      " ORDER BY day, day_file, sirano");
  std::optional<double> previous;
  QByteArray previousHour;
  for (int i = 0; i < raw.rows(); ++i) {
    if (raw.isNull(i, 0)) continue;
    const double x = raw.value(i, 0).toDouble();
    sum += x, ++count;
    if (previous && raw.value(i, 1) == previousHour) mrSum += std::fabs(x - *previous), ++mrCount;
    previous = x;
    previousHour = raw.value(i, 1);
  }
  const QJsonObject l = c["limits"].toArray().at(0).toObject();
  EXPECT_NEAR(l["centre"].toDouble(), sum / count, 1e-9);
  EXPECT_NEAR(l["sigmaWithin"].toDouble(), mrSum / mrCount / 1.128, 1e-9);
  EXPECT_EQ(l["sigmaMethod"].toString(), QStringLiteral("MR-bar/d2"));
  EXPECT_LE(c["buckets"].toArray().size(), 100);
  bool warned = false;
  for (const QJsonValue w : c["warnings"].toArray()) warned |= w.toObject()["code"].toString() == u"every-piece" ||
                                                               w.toObject()["code"].toString() == u"no-marks";
  EXPECT_TRUE(warned);
  // Plans the aggregates cannot serve over a long period are refused, not guessed.
  for (const auto& [chartKind, n, every] : {std::tuple{"xbar-s", "12", "piece"}, std::tuple{"xbar-r", "5", "30"}}) {
    const Answer refused = get("/api/chart", {{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"},
                                              {"from", "2026-03-01"}, {"to", "2026-03-10"}, {"chart", chartKind},
                                              {"n", n}, {"every", every}}, viewer());
    EXPECT_EQ(refused.status, 400) << chartKind << " " << every;
  }
}

TEST_F(AggregateTest, TwoBaselinesDrawSteppedLimits) {
  const LongData d = writeLongData(this);
  (void)d;
  addBaseline(*admin, QStringLiteral("2026-03-04 00:00"), 100.020, 0.012);
  addBaseline(*admin, QStringLiteral("2026-03-07 12:00"), 100.019, 0.011);
  keep();
  const QJsonObject c = chart({{"station", "PRESS-1"}, {"quantity", "load"}, {"phase", "2"}, {"from", "2026-03-01"},
                               {"to", "2026-03-10"}});
  const QJsonArray limits = c["limits"].toArray();
  ASSERT_EQ(limits.size(), 3) << QJsonDocument(c).toJson().toStdString();
  const struct {
    const char* from;
    const char* to;
    bool trial;
    double centre;
    double plusOne;
  } expected[] = {{"2026-03-01T00:00:00", "2026-03-04T00:00:00", true, NAN, NAN},
                  {"2026-03-04T00:00:00", "2026-03-07T12:00:00", false, 100.020, 100.020 + 0.012 / std::sqrt(5.0)},
                  {"2026-03-07T12:00:00", "2026-03-11T00:00:00", false, 100.019, 100.019 + 0.011 / std::sqrt(5.0)}};
  for (int i = 0; i < 3; ++i) {
    const QJsonObject l = limits[i].toObject();
    EXPECT_EQ(l["from"].toString().toStdString(), expected[i].from) << i;
    EXPECT_EQ(l["to"].toString().toStdString(), expected[i].to) << i;
    EXPECT_EQ(l["trial"].toBool(), expected[i].trial) << i;
    if (!expected[i].trial) {
      EXPECT_NEAR(l["centre"].toDouble(), expected[i].centre, 1e-12) << i;
      EXPECT_NEAR(l["zones"].toObject()["+1"].toDouble(), expected[i].plusOne, 1e-12) << i;
      EXPECT_FALSE(l["baseline"].isNull()) << i;
    }
  }
  // The trial stretch's limits come from its own points (days 1 to 3), not the whole chart.
  const QJsonArray points = c["points"].toArray();
  double sum = 0;
  int n = 0;
  for (const QJsonValue p : points)
    if (p.toObject()["time"].toString() < u"2026-03-04") sum += p.toObject()["value"].toDouble(), ++n;
  EXPECT_EQ(n, 3 * 23);
  EXPECT_NEAR(limits[0].toObject()["centre"].toDouble(), sum / n, 1e-9);
}

TEST_F(AggregateTest, ANewBaselineRejudgesTheKeptMarks) {
  writePattern(this, QStringLiteral("2026-03-09"));
  keep();
  // Judged by the day's own trial limits first: no mark against a baseline.
  EXPECT_EQ(pg.query("SELECT count(*) FROM plantweb.chart_marks WHERE baseline_id IS NOT NULL").integer(0, 0), 0);
  addBaseline(*admin, QStringLiteral("2026-03-01 00:00"), 10.0, 0.010);
  keep();
  const plantdb::PgResult kept = pg.query(
      "SELECT rule, to_char(point_time, 'HH24:MI'), baseline_id IS NOT NULL FROM plantweb.chart_marks"
      " WHERE rules = 'we' ORDER BY point_time, rule");
  ASSERT_EQ(kept.rows(), 2);
  EXPECT_EQ(kept.integer(0, 0), 4);
  EXPECT_EQ(kept.value(0, 1), QByteArray("08:00"));
  EXPECT_EQ(kept.integer(1, 0), 1);
  EXPECT_EQ(kept.value(1, 1), QByteArray("10:00"));
  EXPECT_EQ(kept.value(1, 2), QByteArray("t"));
}

TEST_F(AggregateTest, ANewProductPlanMovesItsHoursToTheProduct) {
  for (int h = 8; h < 10; ++h)
    for (int m = 0; m < 5; ++m)
      insert("PRESS-1", QStringLiteral("2026-03-09"), h * 10 + m, QStringLiteral("2026-03-09 %1:%2").arg(two(h), two(m)), 1.0 + m);
  keep();
  admin->exec("INSERT INTO plantweb.products (name, made_by) VALUES ('A-100', 'mehmet')");
  admin->exec("INSERT INTO plantweb.product_plan (station, product_id, valid_from, set_by)"
              " VALUES ('PRESS-1', 1, '2026-03-09 09:00', 'mehmet')");
  keep();
  const plantdb::PgResult r = pg.query(
      "SELECT product_id, to_char(hour, 'HH24'), pieces FROM plantweb.hour_aggregates"
      " WHERE quantity = 'load' AND phase = 2 ORDER BY hour, product_id");
  ASSERT_EQ(r.rows(), 2);
  EXPECT_EQ(r.integer(0, 0), 0);
  EXPECT_EQ(r.value(0, 1), QByteArray("08"));
  EXPECT_EQ(r.integer(1, 0), 1);
  EXPECT_EQ(r.value(1, 1), QByteArray("09"));
  EXPECT_EQ(r.integer(1, 2), 5);
}

TEST_F(AggregateTest, SignalsListTheChartThatGotAMarkToday) {
  const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("Europe/Istanbul")).date();
  addBaseline(*admin, today.addDays(-1).toString(Qt::ISODate) + QStringLiteral(" 00:00"), 10.0, 0.010);
  writePattern(this, today.toString(Qt::ISODate));
  // A quiet chart of yesterday on another station stays out.
  for (int h = 0; h < 12; ++h)
    for (int m = 0; m < 5; ++m)
      insert("PRESS-9", today.addDays(-1).toString(Qt::ISODate), h * 10 + m + 1,
             today.addDays(-1).toString(Qt::ISODate) + QStringLiteral(" %1:%2").arg(two(h), two(m)), 10.0 + 0.001 * (m % 2));
  keep();
  const Answer a = get("/api/signals", {}, viewer());
  ASSERT_EQ(a.status, 200) << a.body;
  const QJsonArray charts = a.json()["charts"].toArray();
  ASSERT_EQ(charts.size(), 1) << a.body;
  const QJsonObject s = charts[0].toObject();
  EXPECT_EQ(s["station"].toString(), QStringLiteral("PRESS-1"));
  EXPECT_EQ(s["quantity"].toString(), QStringLiteral("load"));
  EXPECT_EQ(s["phase"].toInt(), 2);
  EXPECT_EQ(s["marks"].toObject()["location"].toObject()["1"].toInt(), 1);
  EXPECT_EQ(s["marks"].toObject()["location"].toObject()["4"].toInt(), 1);
  EXPECT_EQ(s["lastMark"].toString(), today.toString(Qt::ISODate) + QStringLiteral("T10:00:00"));
  EXPECT_EQ(s["open"].toObject()["chart"].toString(), QStringLiteral("xbar-r"));
  // A later since leaves it out; yesterday's quiet chart never shows.
  const Answer later = get("/api/signals", {{"since", today.addDays(1).toString(Qt::ISODate).toStdString()}}, viewer());
  ASSERT_EQ(later.status, 200) << later.body;
  EXPECT_TRUE(later.json()["charts"].toArray().isEmpty());
  EXPECT_EQ(get("/api/signals", {{"since", "yesterday"}}, viewer()).status, 400);
  EXPECT_EQ(get("/api/signals").status, 401);
}

}  // namespace
}  // namespace velta::test
