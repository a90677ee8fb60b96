// Capability, baselines and the comparison of stations through the API, on records the
// test writes, against published figures: NIST/SEMATECH e-Handbook 6.1.6's worked
// capability example and the SAS/QC Disks data's published X-bar and R limits.
#include <QJsonArray>
#include <cmath>

#include "tests/plantweb/quality_fixture.h"
#include "tests/spc/published_data.h"

namespace velta::test {
namespace {

bool hasWarning(const QJsonObject& answer, const char* code) {
  for (const QJsonValue w : answer.value("warnings").toArray())
    if (w["code"].toString() == code) return true;
  return false;
}

// Around 16 and back, steps of h from a cycle of five whose mean is 1.128: every moving
// range is 2h or the sum of two neighbouring h, so MR-bar = 2 x 1.128 = 2.256 (the first
// and last h add up to 2.256 too) and sigma_within = MR-bar / d2 = 2.256 / 1.128 = 2. The
// mean is 16. The ranges take nine distinct values, so the resolution does not withhold
// Cp/Cpk, and no point strays more than 1.3 from the centre: the chart is in control.
std::vector<double> meanSixteenSigmaWithinTwo() {
  const double h[] = {1.0, 1.064, 1.128, 1.192, 1.256};
  std::vector<double> v;
  for (int i = 0; i < 100; ++i) {
    v.push_back(16 - h[i % 5]);
    v.push_back(16 + h[i % 5]);
  }
  return v;
}

double indexOf(const QJsonObject& period, const char* name) { return period.value(name)["value"].toDouble(NAN); }

class CapabilityRoutesTest : public QualityWebTest {
 protected:
  Answer capability(const httplib::Params& extra) const {
    httplib::Params p{{"quantity", "air"}, {"phase", "1"}, {"chart", "imr"}, {"everyPiece", "true"}};
    for (const auto& [k, v] : extra) {
      p.erase(k);
      p.emplace(k, v);
    }
    return getAs(viewer, "/api/capability", p);
  }
  void setLimits(const QJsonObject& word) {
    QJsonObject w = word;
    if (!w.contains("quantity")) w["quantity"] = "air";
    if (!w.contains("phase")) w["phase"] = 1;
    const Answer a = postAs(engineer, "/api/tolerance-limits", w);
    ASSERT_EQ(a.status, 201) << a.body;
  }
};

// NIST/SEMATECH 6.1.6: USL 20, LSL 8, mean 16, sigma 2 give Cp = 1.0, CPU = 0.6667,
// CPL = 1.3333, Cpk = 0.6667. The limits are then changed at noon to LSL 10, USL 22: the
// morning keeps the old limits, the afternoon is computed against the new ones
// (Cpk = (22 - 16) / (3 x 2) = (16 - 10) / (3 x 2) = 1.0).
TEST_F(CapabilityRoutesTest, PublishedCpAndCpkPerLimitSetAcrossAChange) {
  const std::vector<double> v = meanSixteenSigmaWithinTwo();
  minuteSeries("PRESS-1", "2026-03-09 00:00", "hava", v, 1);
  minuteSeries("PRESS-1", "2026-03-09 12:00", "hava", v, 1000);
  start();
  setLimits({{"lsl", 8}, {"usl", 20}, {"validFrom", "2026-03-09T00:00"}});
  setLimits({{"lsl", 10}, {"usl", 22}, {"target", 16}, {"validFrom", "2026-03-09T12:00"}});
  // Both settings are in the history with who set them.
  const QJsonArray history = getAs(viewer, "/api/tolerance-limits", {{"quantity", "air"}}).json().value("limits").toArray();
  ASSERT_EQ(history.size(), 2);
  EXPECT_EQ(history[0]["usl"].toDouble(), 20);
  EXPECT_EQ(history[1]["usl"].toDouble(), 22);
  for (const QJsonValue h : history) EXPECT_EQ(h["setBy"].toString(), "mehmet");

  const Answer a = capability({{"station", "PRESS-1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-09T16:00"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const QJsonObject o = a.json();
  EXPECT_EQ(o.value("counts")["records"].toInt(), 400);
  const QJsonArray periods = o.value("periods").toArray();
  ASSERT_EQ(periods.size(), 2) << a.body;
  const QJsonObject morning = periods[0].toObject(), afternoon = periods[1].toObject();
  EXPECT_EQ(morning["from"].toString(), "2026-03-09T00:00");
  EXPECT_EQ(morning["tolerance"]["usl"].toDouble(), 20);
  EXPECT_EQ(morning["n"].toInt(), 200);
  EXPECT_NEAR(morning["mean"].toDouble(), 16, 1e-9);
  EXPECT_NEAR(morning["sigmaWithin"]["value"].toDouble(), 2, 1e-9);
  EXPECT_EQ(morning["sigmaWithin"]["method"].toString(), "MR-bar/d2");
  EXPECT_FALSE(morning["sigmaOverall"]["method"].toString().isEmpty());
  EXPECT_NEAR(indexOf(morning, "cp"), 1.0, 5e-5);
  EXPECT_NEAR(indexOf(morning, "cpu"), 0.6667, 5e-5);
  EXPECT_NEAR(indexOf(morning, "cpl"), 1.3333, 5e-5);
  EXPECT_NEAR(indexOf(morning, "cpk"), 0.6667, 5e-5);
  const QJsonObject ci = morning["cpk"]["ci95"].toObject();
  EXPECT_LT(ci["lower"].toDouble(), 0.6667);
  EXPECT_GT(ci["upper"].toDouble(), 0.6667);
  EXPECT_EQ(afternoon["from"].toString(), "2026-03-09T12:00");
  EXPECT_EQ(afternoon["tolerance"]["target"].toDouble(), 16);
  EXPECT_NEAR(indexOf(afternoon, "cp"), 1.0, 5e-5);
  EXPECT_NEAR(indexOf(afternoon, "cpk"), 1.0, 5e-5);
  EXPECT_NEAR(indexOf(afternoon, "cpl"), 1.0, 5e-5);
  EXPECT_FALSE(hasWarning(o, "resolution"));
  EXPECT_FALSE(hasWarning(o, "not-in-control"));
  EXPECT_TRUE(hasWarning(o, "every-piece"));
}

// A one-sided limit gives only its side: with USL 20 alone the same data has the
// published CPU = 0.6667 and no CPL, Cp or Cpk.
TEST_F(CapabilityRoutesTest, AOneSidedLimitGivesOnlyItsSide) {
  minuteSeries("PRESS-6", "2026-03-09 00:00", "hava", meanSixteenSigmaWithinTwo());
  start();
  setLimits({{"usl", 20}, {"validFrom", "2026-03-01T00:00"}});
  const Answer a = capability({{"station", "PRESS-6"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-09T04:00"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const QJsonObject p = a.json().value("periods").toArray().at(0).toObject();
  EXPECT_TRUE(p["tolerance"]["lsl"].isNull());
  EXPECT_NEAR(indexOf(p, "cpu"), 0.6667, 5e-5);
  for (const char* none : {"cp", "cpk", "cpl", "pp", "ppk", "ppl"}) EXPECT_TRUE(p[none].isNull()) << none;
  EXPECT_FALSE(p["ppu"].isNull());
}

// The same example's performance side: s = 2 gives Pp = 1.0, PPU = 0.6667, PPL = 1.3333,
// Ppk = 0.6667. The station's own limits hold over those for every station.
TEST_F(CapabilityRoutesTest, PublishedPpAndPpkWithTheStationsOwnLimits) {
  std::vector<double> v(50, 16.0);
  const double d = 2 * std::sqrt(49 / 2.0);  // two values moved by +-d give s = 2 exactly
  v[10] += d;
  v[30] -= d;
  minuteSeries("PRESS-2", "2026-03-09 08:00", "hava", v);
  start();
  setLimits({{"lsl", 0}, {"usl", 100}, {"validFrom", "2026-03-01T00:00"}});
  setLimits({{"station", "PRESS-2"}, {"lsl", 8}, {"usl", 20}, {"validFrom", "2026-03-01T00:00"}});
  const Answer a = capability({{"station", "PRESS-2"}, {"from", "2026-03-09T08:00"}, {"to", "2026-03-09T09:00"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const QJsonArray periods = a.json().value("periods").toArray();
  ASSERT_EQ(periods.size(), 1);
  const QJsonObject p = periods[0].toObject();
  EXPECT_EQ(p["tolerance"]["lsl"].toDouble(), 8);
  EXPECT_NEAR(p["sigmaOverall"]["value"].toDouble(), 2, 1e-9);
  EXPECT_NEAR(indexOf(p, "pp"), 1.0, 5e-5);
  EXPECT_NEAR(indexOf(p, "ppu"), 0.6667, 5e-5);
  EXPECT_NEAR(indexOf(p, "ppl"), 1.3333, 5e-5);
  EXPECT_NEAR(indexOf(p, "ppk"), 0.6667, 5e-5);
  EXPECT_TRUE(hasWarning(a.json(), "few-values"));  // 50 values
}

// Width comes in steps of 0.1 cm; a spread below that leaves the moving ranges at 0 and
// 0.1 only: the view warns and withholds Cp/Cpk, and the histogram's bins are whole
// steps with edges on half steps.
TEST_F(CapabilityRoutesTest, WidthBelowItsResolutionWithholdsCpk) {
  std::vector<double> v;
  for (int i = 0; i < 600; ++i) v.push_back(i % 7 == 0 ? 12.5 : 12.4);
  minuteSeries("PRESS-3", "2026-03-09 06:00", "en", v);
  start();
  setLimits({{"quantity", "width"}, {"lsl", 12.0}, {"usl", 12.8}, {"target", 12.4}, {"validFrom", "2026-03-01T00:00"}});
  const Answer a = capability({{"station", "PRESS-3"}, {"quantity", "width"}, {"from", "2026-03-09T06:00"}, {"to", "2026-03-09T16:00"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const QJsonObject o = a.json();
  EXPECT_TRUE(hasWarning(o, "resolution")) << a.body;
  const QJsonObject p = o.value("periods").toArray().at(0).toObject();
  EXPECT_TRUE(p["withheld"].toBool());
  EXPECT_TRUE(p["cp"].isNull());
  EXPECT_TRUE(p["cpk"].isNull());
  EXPECT_FALSE(p["ppk"].isNull());
  const QJsonObject h = o.value("histogram").toObject();
  EXPECT_NEAR(h["step"].toDouble(), 0.1, 1e-12);
  EXPECT_NEAR(h["firstLowerEdge"].toDouble(), 12.35, 1e-9);
  const QJsonArray counts = h["counts"].toArray();
  ASSERT_EQ(counts.size(), 2);
  EXPECT_EQ(counts[0].toInt(), 514);  // 600 values, 86 of them (every seventh) 12.5
  EXPECT_EQ(counts[1].toInt(), 86);
  const QJsonArray plot = o.value("probabilityPlot").toArray();
  EXPECT_EQ(plot.size(), 500);  // 600 values reduced for the browser
  EXPECT_DOUBLE_EQ(plot.first()[0].toDouble(), 12.4);
  EXPECT_DOUBLE_EQ(plot.last()[0].toDouble(), 12.5);
}

// SAS/QC "Saving Control Limits", the Disks data (25 lots of 6): published _MEAN_ 8.00307,
// _LCLX_ 7.94314, _UCLX_ 8.06299, _R_ 0.124, _LCLR_ 0, _UCLR_ 0.24847. A 26th lot far off
// lies among them; left out with its cause, the frozen limits are the published ones.
TEST_F(CapabilityRoutesTest, ABaselineWithALeftOutPointFreezesThePublishedLimits) {
  std::vector<std::vector<double>> lots = spc::test::readRows("sas_disks.txt");
  ASSERT_EQ(lots.size(), 25u);
  lots.insert(lots.begin() + 12, {8.50, 8.51, 8.52, 8.50, 8.49, 8.50});
  const QDateTime start0(QDate(2026, 3, 10), QTime(0, 0));
  qint64 sirano = 1, badSirano = 0;
  for (size_t j = 0; j < lots.size(); ++j) {
    const QDateTime hour = start0.addSecs(qint64(j) * 3600);
    if (j == 12) badSirano = sirano;
    for (size_t k = 0; k < lots[j].size(); ++k)
      record("PRESS-4", hour.date().toString(Qt::ISODate), sirano++, hour.addSecs(qint64(k) * 60).toString("yyyy-MM-dd HH:mm"),
             "boy", lots[j][k]);
  }
  start();
  QJsonObject b{{"station", "PRESS-4"}, {"quantity", "length"}, {"phase", 1}, {"chart", "xbar-r"}, {"n", 6}, {"every", 60},
                {"from", "2026-03-10T00:00"}, {"to", "2026-03-11T02:00"}, {"validFrom", "2026-03-11T00:00"},
                {"reason", "first month of the new die"},
                {"leftOut", QJsonArray{QJsonObject{{"day", "2026-03-10"}, {"dayFile", "T10032026K.tkv"},
                                                   {"sirano", badSirano}, {"reason", "wrong fixture mounted"}}}}};
  const Answer saved = postAs(engineer, "/api/baselines", b);
  ASSERT_EQ(saved.status, 201) << saved.body;
  const QJsonObject l = saved.json().value("limits").toObject();
  EXPECT_NEAR(l["centre"].toDouble(), 8.00307, 5e-6);
  EXPECT_NEAR(l["ucl"].toDouble(), 8.06299, 1e-4);
  EXPECT_NEAR(l["lcl"].toDouble(), 7.94314, 1e-4);
  EXPECT_NEAR(l["dispersionCentre"].toDouble(), 0.124, 1e-9);
  EXPECT_NEAR(l["dispersionUcl"].toDouble(), 0.24847, 1e-4);
  EXPECT_NEAR(l["dispersionLcl"].toDouble(), 0, 1e-12);
  EXPECT_EQ(l["sigmaMethod"].toString(), "R-bar/d2");
  EXPECT_EQ(saved.json().value("points").toInt(), 25);
  // The stored row holds the same (the answer is read back from it), with the cause.
  const QJsonArray listed = getAs(viewer, "/api/baselines", {{"station", "PRESS-4"}}).json().value("baselines").toArray();
  ASSERT_EQ(listed.size(), 1);
  EXPECT_NEAR(listed[0]["limits"]["ucl"].toDouble(), 8.06299, 1e-4);
  EXPECT_EQ(listed[0]["leftOut"][0]["reason"].toString(), "wrong fixture mounted");
  EXPECT_EQ(listed[0]["leftOut"][0]["time"].toString(), "2026-03-10T12:00:00");
  EXPECT_EQ(listed[0]["madeBy"].toString(), "mehmet");
  EXPECT_EQ(listed[0]["validFrom"].toString(), "2026-03-11T00:00");

  // Later data is drawn against the frozen limits, not trial ones.
  const Answer later = capability({{"station", "PRESS-4"}, {"quantity", "length"}, {"chart", "xbar-r"}, {"n", "6"},
                                   {"everyPiece", "false"}, {"from", "2026-03-11T00:00"}, {"to", "2026-03-11T02:00"}});
  ASSERT_EQ(later.status, 200) << later.body;
  const QJsonArray chartLimits = later.json().value("chartLimits").toArray();
  ASSERT_EQ(chartLimits.size(), 1) << later.body;
  EXPECT_FALSE(chartLimits[0]["trial"].toBool());
  EXPECT_NEAR(chartLimits[0]["centre"].toDouble(), 8.00307, 5e-6);
  // Frozen for that plan only, as the chart draws it: six every 120 minutes or six of
  // every piece get their own trial limits.
  for (const auto& [every, everyPiece] : {std::pair("120", "false"), std::pair("60", "true")}) {
    const Answer other = capability({{"station", "PRESS-4"}, {"quantity", "length"}, {"chart", "xbar-r"}, {"n", "6"},
                                     {"every", every}, {"everyPiece", everyPiece}, {"from", "2026-03-10T00:00"},
                                     {"to", "2026-03-11T02:00"}});
    ASSERT_EQ(other.status, 200) << other.body;
    const QJsonArray runs = other.json().value("chartLimits").toArray();
    EXPECT_FALSE(runs.isEmpty()) << other.body;
    for (const QJsonValue run : runs)
      EXPECT_TRUE(run["trial"].toBool()) << every << " " << everyPiece << ": " << other.body;
  }

  // Too few subgroups: refused with the reason; a point that is not on the chart too.
  QJsonObject shortPeriod = b;
  shortPeriod["to"] = "2026-03-10T10:00";
  shortPeriod.remove("leftOut");
  const Answer few = postAs(engineer, "/api/baselines", shortPeriod);
  EXPECT_EQ(few.status, 400);
  EXPECT_TRUE(few.json().value("error").toString().contains("at least 25 subgroups")) << few.body;
  QJsonObject offChart = b;
  offChart["leftOut"] = QJsonArray{QJsonObject{{"day", "2026-03-10"}, {"dayFile", "T10032026K.tkv"}, {"sirano", badSirano + 1},
                                               {"reason", "x"}}};
  EXPECT_EQ(postAs(engineer, "/api/baselines", offChart).status, 400);
  EXPECT_EQ(count("plantweb.baselines"), 1);
}

// Quartiles by linear interpolation between closest ranks (type 7): for 1..8,
// Q1 = 1 + 0.25 x 7 = 2.75, median 4.5, Q3 = 1 + 0.75 x 7 = 6.25; s = sqrt(6) (the
// sample variance of n consecutive integers is n(n + 1) / 12). For 1..8 and 30: Q1 = 3,
// Q3 = 7, fences 3 - 6 = -3 and 7 + 6 = 13: whiskers 1 and 8, one outlier above.
TEST_F(CapabilityRoutesTest, ComparisonGivesQuartilesWhiskersAndOutliersPerStation) {
  for (int i = 1; i <= 8; ++i) record("CMP-1", "2026-03-09", i, "2026-03-09 08:0" + QString::number(i), "pres1", i == 8 ? 50.0 : i);
  record("CMP-1", "2026-03-09", 8, "2026-03-09 08:08", "pres1", 8.0, 1);                 // the newer version holds
  record("CMP-1", "2026-03-09", 9, "2026-03-09 08:09", "pres1", 100.0, 0, true);         // deleted
  record("CMP-1", "2026-03-09", 10, "2026-03-09 08:10", "pres1", std::nullopt);         // empty
  record("CMP-1", "2026-03-09", 11, "2026-03-09 08:11", "pres", 1000.0);                // another quantity's column only
  for (int i = 1; i <= 9; ++i) record("CMP-2", "2026-03-09", i, "2026-03-09 09:00", "pres1", i == 9 ? 30.0 : i);
  record("CMP-2", "2026-03-10", 1, "2026-03-10 09:00", "pres1", -500.0);                 // after the period
  start();
  const Answer a = getAs(viewer, "/api/comparison", {{"stations", "CMP-1,CMP-2,CMP-9"}, {"quantity", "load"}, {"phase", "2"},
                                                     {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}});
  ASSERT_EQ(a.status, 200) << a.body;
  const QJsonArray s = a.json().value("stations").toArray();
  ASSERT_EQ(s.size(), 3);
  const QJsonObject one = s[0].toObject(), two = s[1].toObject();
  EXPECT_EQ(one["station"].toString(), "CMP-1");
  EXPECT_EQ(one["n"].toInt(), 8);
  EXPECT_NEAR(one["mean"].toDouble(), 4.5, 1e-12);
  EXPECT_NEAR(one["sigma"].toDouble(), std::sqrt(6.0), 1e-12);
  EXPECT_EQ(one["min"].toDouble(), 1);
  EXPECT_NEAR(one["q1"].toDouble(), 2.75, 1e-12);
  EXPECT_NEAR(one["median"].toDouble(), 4.5, 1e-12);
  EXPECT_NEAR(one["q3"].toDouble(), 6.25, 1e-12);
  EXPECT_EQ(one["max"].toDouble(), 8);
  EXPECT_EQ(one["whiskerLow"].toDouble(), 1);
  EXPECT_EQ(one["whiskerHigh"].toDouble(), 8);
  EXPECT_EQ(one["outliersLow"].toInt() + one["outliersHigh"].toInt(), 0);
  EXPECT_EQ(two["n"].toInt(), 9);
  EXPECT_NEAR(two["mean"].toDouble(), 66.0 / 9, 1e-12);
  EXPECT_NEAR(two["q1"].toDouble(), 3, 1e-12);
  EXPECT_NEAR(two["median"].toDouble(), 5, 1e-12);
  EXPECT_NEAR(two["q3"].toDouble(), 7, 1e-12);
  EXPECT_EQ(two["whiskerLow"].toDouble(), 1);
  EXPECT_EQ(two["whiskerHigh"].toDouble(), 8);
  EXPECT_EQ(two["outliersHigh"].toInt(), 1);
  EXPECT_EQ(two["outliersLow"].toInt(), 0);
  EXPECT_EQ(two["max"].toDouble(), 30);
  EXPECT_EQ(s[2]["n"].toInt(), 0);
  EXPECT_TRUE(s[2]["q1"].isUndefined() || s[2]["q1"].isNull());
}

// The product plan decides which records are a product's: those tested before the
// station switched to it belong to no named product and are counted, not used.
TEST_F(CapabilityRoutesTest, OnlyTheProductsRecordsMakeItsCapability) {
  std::vector<double> v;
  for (int i = 0; i < 120; ++i) v.push_back(i < 40 ? 50.0 + i % 3 : 10.0 + 0.001 * (i % 4));
  minuteSeries("PRESS-5", "2026-03-09 08:00", "pres", v);
  start();
  ASSERT_EQ(postAs(engineer, "/api/products", {{"name", "P-1"}}).status, 201);
  ASSERT_EQ(postAs(engineer, "/api/product-plan", {{"station", "PRESS-5"}, {"product", "P-1"}, {"validFrom", "2026-03-09T08:40"}}).status, 201);
  const Answer a = capability({{"station", "PRESS-5"}, {"product", "P-1"}, {"quantity", "load"},
                               {"from", "2026-03-09T08:00"}, {"to", "2026-03-09T10:00"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json().value("counts")["records"].toInt(), 120);
  EXPECT_EQ(a.json().value("counts")["otherProduct"].toInt(), 40);
  const QJsonObject p = a.json().value("periods").toArray().at(0).toObject();
  EXPECT_EQ(p["n"].toInt(), 80);
  EXPECT_NEAR(p["mean"].toDouble(), 10.0015, 1e-9);  // 0, 1, 2, 3 thousandths in turn
  EXPECT_EQ(getAs(viewer, "/api/capability", {{"station", "PRESS-5"}, {"product", "P-2"}, {"quantity", "load"}, {"phase", "1"},
                                               {"from", "2026-03-09T08:00"}, {"to", "2026-03-09T10:00"}}).status,
            400);  // no such product
}

TEST_F(CapabilityRoutesTest, PeriodsAndStationListsAreBounded) {
  record("PRESS-1", "2026-03-09", 1, "2026-03-09 08:00", "hava", 2.0);
  start();
  const Answer tooLong = capability({{"station", "PRESS-1"}, {"from", "2026-03-01T00:00"}, {"to", "2026-04-02T00:00"}});
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_TRUE(tooLong.json().value("error").toString().contains("31 days")) << tooLong.body;
  EXPECT_EQ(capability({{"station", "PRESS-1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-09T00:00"}}).status, 400);
  EXPECT_EQ(capability({{"station", "PRESS-1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}, {"within", "median"}}).status, 400);
  EXPECT_EQ(capability({{"station", "PRESS-1"}, {"from", "2026-03-09T00:00"}, {"to", "2026-03-10T00:00"}, {"chart", "xbar-r"}, {"n", "11"}}).status, 400);
  QStringList many;
  for (int i = 0; i < 21; ++i) many << QStringLiteral("S%1").arg(i);
  const httplib::Params common{{"quantity", "air"}, {"phase", "1"}, {"from", "2026-03-01T00:00"}};
  auto compare = [&](const QString& stations, const char* to) {
    httplib::Params p = common;
    p.emplace("stations", stations.toStdString());
    p.emplace("to", to);
    return getAs(viewer, "/api/comparison", p).status;
  };
  EXPECT_EQ(compare(many.join(','), "2026-03-02T00:00"), 400);
  EXPECT_EQ(compare("A,B,C,D", "2026-03-31T00:00"), 400);  // 4 stations x 30 days
  EXPECT_EQ(compare("A,B,C", "2026-03-31T00:00"), 200);    // 3 x 30
  EXPECT_EQ(compare("A,A", "2026-03-02T00:00"), 400);
}

}  // namespace
}  // namespace velta::test
