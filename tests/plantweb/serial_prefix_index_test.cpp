// A serial number's beginning in a plant database whose collation is Turkish (ICU
// tr-TR, where an index in the database's collation cannot serve a prefix): the
// beginning matches byte for byte - LIKE's wildcards and the backslash are plain
// characters, and i, I, İ, ı are four letters - and the planner finds the records
// through the byte-wise index, not by reading the month's partition.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <memory>

#include <libpq-fe.h>

#include "plantdb/plant_setup.h"
#include "plantweb/pieces.h"
#include "plantweb/web_schema.h"
#include "tests/plantdb/pg_server.h"

namespace velta::test {
namespace {

class SerialPrefixIndexTest : public ::testing::Test {
 protected:
  // One database for the suite (its month of records takes a while to make); no test
  // changes it for good.
  static void SetUpTestSuite() {
    pg = std::make_unique<PgServer>(false);
    pg->query("CREATE DATABASE turkish TEMPLATE template0 ENCODING 'UTF8' LOCALE_PROVIDER icu ICU_LOCALE 'tr-TR'"
             " LOCALE 'C.UTF-8'");
    link = std::make_unique<plantdb::PgLink>(plantdb::PgLink::Options{
        QStringLiteral("host=127.0.0.1 port=%1 dbname=turkish user=postgres").arg(pg->port()), 5, 60000, {},
        QStringLiteral("test"), {}});
    link->connect();
    plantdb::setupDatabase(*link, PgServer::kSetUpDay);
    plantweb::migrateWebSchema(*link);
    // A month of other stations' records: enough that reading the partition costs
    // more than an index look-up, with serial numbers of the station's grammar.
    link->exec("INSERT INTO test_records (station, day_file, day, sirano, serino, hava, stored_at)"
               " SELECT 'FILL-' || n % 20, 'T' || to_char(d, 'DDMMYYYY') || 'K.tkv', d, n,"
               " 'T' || to_char(d, 'DDMMYYYY') || 'K' || to_char(d + n * interval '1 s', 'HH24MI') || 'V', n,"
               " d + n * interval '1 s'"
               " FROM generate_series(1, 150000) n, LATERAL (SELECT date '2026-03-01' + n % 28 AS d) x");
    int sirano = 0;
    for (const char* serial : kSerials)
      link->exec("INSERT INTO test_records (station, day_file, day, sirano, serino, stored_at)"
                 " VALUES ('PRESS-9', 'T09032026K.tkv', '2026-03-09', $1, $2, '2026-03-09 08:00')",
                 {QByteArray::number(++sirano), QByteArray(serial)});
    link->exec("ANALYZE test_records");
  }

  // The serial numbers of the records of PRESS-9, SIRANO 1, 2, ...
  static constexpr const char* kSerials[] = {
      "T09032026K%12V", "T09032026K_12V", "T09032026K\\12V", "T09032026Kx12V", "T09032026K\\\\2V",
      "T09032026Ki12V", "T09032026K\xC4\xB0" "12V",  // İ
      "T09032026KI12V", "T09032026K\xC4\xB1" "12V",  // ı
  };

  static QStringList found(const QString& prefix) {
    QStringList s;
    const QJsonObject a = plantweb::findPieces(*link, prefix);
    for (const QJsonValue& v : a.value("records").toArray())
      if (v.toObject().value("station").toString() == u"PRESS-9") s << QString::number(v.toObject().value("sirano").toInteger());
    s.sort();
    return s;
  }
  // Every node of a plan: "Node Type[ on Index Name][ of Relation Name][ where Index Cond]".
  static void walk(const QJsonObject& n, QStringList& nodes) {
    const QString index = n.value("Index Name").toString();
    const QString table = n.value("Relation Name").toString();
    const QString bound = n.value("Index Cond").toString();
    nodes << n.value("Node Type").toString() + (index.isEmpty() ? QString() : " on " + index) +
                 (table.isEmpty() ? QString() : " of " + table) + (bound.isEmpty() ? QString() : " where " + bound);
    for (const QJsonValue& c : n.value("Plans").toArray()) walk(c.toObject(), nodes);
  }
  // The nodes of the plans findPieces's statement is run by, those of the statements in a
  // function it calls included (auto_explain reports each as it runs).
  static QStringList plan(const QString& prefix) { return plan(plantweb::piecesQuery(prefix, plantweb::piecesPageSize(prefix))); }
  // With `first`, that statement runs before, in a transaction rolled back after.
  static QStringList plan(const plantweb::PiecesQuery& q, const char* first = nullptr) {
    PGconn* c = PQconnectdb(QStringLiteral("host=127.0.0.1 port=%1 dbname=turkish user=postgres").arg(pg->port()).toUtf8());
    std::vector<QByteArray> reports;
    PQsetNoticeProcessor(c, [](void* to, const char* m) { static_cast<std::vector<QByteArray>*>(to)->push_back(m); }, &reports);
    for (const char* setting : {"LOAD 'auto_explain'", "SET auto_explain.log_min_duration = 0",
                                "SET auto_explain.log_nested_statements = on", "SET auto_explain.log_level = notice",
                                "SET auto_explain.log_format = json"})
      PQclear(PQexec(c, setting));
    if (first) {
      PQclear(PQexec(c, "BEGIN"));
      PQclear(PQexec(c, first));
    }
    std::vector<const char*> values;
    for (const auto& p : q.params) values.push_back(p ? p->constData() : nullptr);
    PGresult* r = PQexecParams(c, q.sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    PQclear(r);
    if (first) PQclear(PQexec(c, "ROLLBACK"));
    PQfinish(c);
    QStringList nodes;
    for (const QByteArray& report : reports)
      if (const qsizetype at = report.indexOf('{'); at >= 0)
        walk(QJsonDocument::fromJson(report.mid(at)).object().value("Plan").toObject(), nodes);
    EXPECT_FALSE(nodes.isEmpty()) << "no plan reported";
    return nodes;
  }
  // The partitions' indexes that belong to one index of test_records.
  static QStringList partitionIndexes(const QByteArray& index) {
    const plantdb::PgResult r = link->exec(
        "SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid WHERE i.inhparent = $1::regclass",
        {index});
    QStringList names;
    for (int i = 0; i < r.rows(); ++i) names << QString::fromUtf8(r.value(i, 0));
    return names;
  }
  static bool reads(const QStringList& nodes, const QStringList& indexes) {
    for (const QString& n : nodes)
      for (const QString& i : indexes)
        if (n.contains(" on " + i + ' ') || n.endsWith(" on " + i)) return true;
    return false;
  }
  // Reads one of the indexes between bounds (not the whole index in its order).
  static bool readsBetween(const QStringList& nodes, const QStringList& indexes) {
    for (const QString& n : nodes)
      for (const QString& i : indexes)
        if (n.contains(" on " + i + ' ') && n.contains(" where ") && n.contains("~>=~")) return true;
    return false;
  }

  static void TearDownTestSuite() {
    link.reset();
    pg.reset();
  }

  static inline std::unique_ptr<PgServer> pg;
  static inline std::unique_ptr<plantdb::PgLink> link;
};

TEST_F(SerialPrefixIndexTest, TheDatabaseSortsAsTurkishDoesNotByBytes) {
  // The premise of the other tests: in this database's order 'a' comes before 'B'
  // (bytes put 'B' first), so an index in this order cannot bound a prefix.
  EXPECT_EQ(link->exec("SELECT 'a' < 'B'").value(0, 0), "t");
  EXPECT_EQ(link->exec("SELECT 'a' COLLATE \"C\" < 'B'").value(0, 0), "f");
}

TEST_F(SerialPrefixIndexTest, ABeginningMatchesByteForByte) {
  struct Case {
    const char* prefix;
    QStringList siranos;
  } cases[] = {
      {"T09032026K%", {"1"}},
      {"T09032026K%1", {"1"}},
      {"T09032026K_", {"2"}},
      {"T09032026K\\", {"3", "5"}},
      {"T09032026K\\1", {"3"}},
      {"T09032026K\\\\", {"5"}},
      {"T09032026Kx", {"4"}},
      {"T09032026Ki", {"6"}},
      {"T09032026K\xC4\xB0", {"7"}},
      {"T09032026KI", {"8"}},
      {"T09032026K\xC4\xB1", {"9"}},
      {"%", {}},
      {"_", {}},
      {"T09032026K%%", {}},
      {"T09032026KX", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(QString::fromUtf8(c.prefix)), c.siranos) << c.prefix;
}

TEST_F(SerialPrefixIndexTest, ThePlannerFindsABeginningThroughTheByteWiseIndex) {
  const QStringList prefixIndexes = partitionIndexes("test_records_serino_prefix");
  ASSERT_FALSE(prefixIndexes.isEmpty());
  // With a serial number's date the month's partition alone is looked into; without
  // one (too short to hold it) every partition is, by the plan the session keeps.
  for (const char* prefix : {"T09032026K%", "T09032026K\\1", "T09032026K\xC4\xB0", "T09032026K1234", "T09032026",
                             "T0903\xC4\xB0"}) {
    const QStringList nodes = plan(QString::fromUtf8(prefix));
    EXPECT_TRUE(readsBetween(nodes, prefixIndexes)) << prefix << ": " << nodes.join(", ").toStdString();
    EXPECT_FALSE(nodes.contains("Seq Scan of test_records_y2026m03")) << prefix << ": " << nodes.join(", ").toStdString();
  }
  // Without the date, by the plan the session keeps: its bounds are the function's
  // parameters, not the values of one call.
  EXPECT_TRUE(plan(QStringLiteral("T09032026")).filter(QRegularExpression("Index Scan .* where .*~>=~ \\$1")).size() > 0)
      << plan(QStringLiteral("T09032026")).join(", ").toStdString();
  // A beginning that spans minutes: the end of the page and the page below it, each
  // through the byte-wise index.
  const auto pageEnd = plantweb::pageEndQuery(QStringLiteral("T09032026K1"), 100);
  ASSERT_TRUE(pageEnd);
  for (const QStringList& nodes : {plan(*pageEnd), plan(plantweb::piecesQuery(QStringLiteral("T09032026K1"), 500, "T09032026K1235"))}) {
    EXPECT_TRUE(readsBetween(nodes, prefixIndexes)) << nodes.join(", ").toStdString();
    EXPECT_FALSE(nodes.contains("Seq Scan of test_records_y2026m03")) << nodes.join(", ").toStdString();
  }
  EXPECT_FALSE(plantweb::pageEndQuery(QStringLiteral("T09032026K1234"), 500));  // a whole minute: nothing to bound
  EXPECT_FALSE(plantweb::pageEndQuery(QStringLiteral("T09032026"), 100));       // no date: no minutes to read
  // Without it the same statement reads the month's partition whole: the index in the
  // database's collation does not serve a beginning, and the table is big enough that
  // the planner would not read it whole if it had a choice.
  const QStringList without =
      plan(plantweb::piecesQuery(QStringLiteral("T09032026"), 100), "DROP INDEX test_records_serino_prefix");
  EXPECT_TRUE(without.contains("Seq Scan of test_records_y2026m03")) << without.join(", ").toStdString();
  EXPECT_FALSE(reads(without, partitionIndexes("test_records_serino"))) << without.join(", ").toStdString();
}

}  // namespace
}  // namespace velta::test
