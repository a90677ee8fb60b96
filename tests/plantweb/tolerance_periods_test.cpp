// Which tolerance limits hold when, for one station's series: the station's own word over
// the word for every station, withdrawals, two words for the same moment, and a period
// starting in the middle of a word. Read from a real PostgreSQL.
#include <gtest/gtest.h>

#include "plantweb/limits_parsing.h"
#include "plantweb/limits_store.h"
#include "plantweb/web_schema.h"
#include "tests/plantdb/pg_server.h"

namespace velta::test {
namespace {

using plantweb::localTimeParam;

class TolerancePeriodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<plantdb::PgLink>(plantdb::PgLink::Options{pg.connection(), 5, 60000, {}, QStringLiteral("test-limits"), {}});
    link->connect();
    plantweb::migrateWebSchema(*link, QString());
    product = link->exec("INSERT INTO plantweb.products (name, made_by) VALUES ('P-1', 'test') RETURNING id").integer(0, 0);
  }
  // A word as the table holds it; station empty: every station. Inserted in call order.
  void word(const char* station, const char* validFrom, std::optional<double> lsl, std::optional<double> usl,
            qint64 forProduct = -1) {
    auto n = [](std::optional<double> v) { return v ? std::optional<QByteArray>(QByteArray::number(*v)) : std::nullopt; };
    link->exec("INSERT INTO plantweb.tolerance_limits (product_id, station, quantity, phase, lsl, usl, valid_from, set_by)"
               " VALUES ($1, $2, 'load', 2, $3, $4, $5::timestamp, 'test')",
               {forProduct == 0 ? std::nullopt : std::optional<QByteArray>(QByteArray::number(forProduct < 0 ? product : forProduct)),
                *station ? std::optional<QByteArray>(station) : std::nullopt, n(lsl), n(usl), QByteArray(validFrom)});
  }
  // The periods as "from lsl..usl" lines ("-" where there is no limit).
  QStringList periods(const char* from, const char* to, qint64 forProduct = -1) {
    QStringList out;
    for (const spc::TolerancePeriod& p :
         plantweb::tolerancePeriods(*link, "PRESS-1", forProduct < 0 ? product : forProduct, spc::Quantity::Load, 2,
                                    localTimeParam(from, "from"), localTimeParam(to, "to"))) {
      auto t = [](const std::optional<double>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
      out << plantweb::localTimeText(p.from) + ' ' + t(p.limits.lsl) + ".." + t(p.limits.usl);
    }
    return out;
  }

  PgServer pg;
  std::unique_ptr<plantdb::PgLink> link;
  qint64 product = 0;
};

TEST_F(TolerancePeriodsTest, TheStationsOwnWordHoldsOverTheWordForAll) {
  word("", "2026-03-01 00:00", 1, 9);
  word("PRESS-1", "2026-03-05 00:00", 2, 8);
  word("", "2026-03-07 00:00", 0, 10);          // changes nothing while PRESS-1 has its own
  word("PRESS-2", "2026-03-06 00:00", 4, 5);    // another station's word
  word("PRESS-1", "2026-03-08 00:00", std::nullopt, std::nullopt);  // withdrawn: the word for all again
  word("", "2026-03-09 00:00", std::nullopt, 7);                     // one-sided
  word("", "2026-03-09 00:00", std::nullopt, 6);                     // same moment, said later: holds
  word("", "2026-03-10 00:00", std::nullopt, std::nullopt);          // no limits at all
  EXPECT_EQ(periods("2026-03-02T00:00", "2026-03-11T00:00"),
            QStringList({"2026-03-02T00:00 1..9", "2026-03-05T00:00 2..8", "2026-03-08T00:00 0..10",
                         "2026-03-09T00:00 -..6", "2026-03-10T00:00 -..-"}));
  // A period inside one word gets that word from its start; one before any word has none.
  EXPECT_EQ(periods("2026-03-06T12:00", "2026-03-07T12:00"), QStringList({"2026-03-06T12:00 2..8"}));
  EXPECT_EQ(periods("2026-02-01T00:00", "2026-02-02T00:00"), QStringList({"2026-02-01T00:00 -..-"}));
  // Words that start at or after the period's end do not count.
  EXPECT_EQ(periods("2026-03-04T00:00", "2026-03-05T00:00"), QStringList({"2026-03-04T00:00 1..9"}));
}

TEST_F(TolerancePeriodsTest, ProductsKeepTheirOwnLimits) {
  word("", "2026-03-01 00:00", 1, 9);
  word("", "2026-03-01 00:00", 3, 4, 0);  // records without a named product
  EXPECT_EQ(periods("2026-03-02T00:00", "2026-03-03T00:00"), QStringList({"2026-03-02T00:00 1..9"}));
  EXPECT_EQ(periods("2026-03-02T00:00", "2026-03-03T00:00", 0), QStringList({"2026-03-02T00:00 3..4"}));
}

}  // namespace
}  // namespace velta::test
