// Statements a link keeps prepared, against a real PostgreSQL 15: each call answers for
// its own values, and a statement the session lost is prepared again, except inside a
// transaction, which it must not outlive.
#include <gtest/gtest.h>

#include "tests/plantdb/pg_server.h"

namespace velta::test {
namespace {

class PgLinkKeptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.connect();
    link.exec("CREATE TABLE kept_rows (id int PRIMARY KEY, name text)");
    link.exec("INSERT INTO kept_rows SELECT g, 'row ' || g FROM generate_series(1, 50) g");
  }
  // What the kept statement answers for one id: its name, or "" when there is none.
  QByteArray nameOf(int id) {
    const plantdb::PgResult r = link.execKept(kSql, {QByteArray::number(id)});
    return r.rows() ? r.value(0, 0) : QByteArray();
  }
  qint64 preparedHere() { return link.exec("SELECT count(*) FROM pg_prepared_statements").value(0, 0).toLongLong(); }

  static constexpr const char* kSql = "SELECT name FROM kept_rows WHERE id = $1::int";
  PgServer server{false};
  plantdb::PgLink link = server.admin();
};

TEST_F(PgLinkKeptTest, EachCallAnswersForItsOwnValuesFromOnePreparedStatement) {
  // Past PostgreSQL's five custom plans, when it may switch to the kept generic one.
  for (int round = 0; round < 3; ++round) {
    for (int id : {1, 7, 50, 51, 0, 23}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(nameOf(id), id >= 1 && id <= 50 ? "row " + QByteArray::number(id) : QByteArray());
    }
  }
  EXPECT_EQ(preparedHere(), 1);
}

TEST_F(PgLinkKeptTest, AStatementTheSessionLostIsPreparedAgain) {
  ASSERT_EQ(nameOf(3), "row 3");
  link.exec("DISCARD ALL");
  EXPECT_EQ(preparedHere(), 0);
  EXPECT_EQ(nameOf(4), "row 4");
  EXPECT_EQ(preparedHere(), 1);
  // A new connection knows none of the old one's statements.
  link.connect();
  EXPECT_EQ(nameOf(5), "row 5");
  EXPECT_EQ(preparedHere(), 1);
}

TEST_F(PgLinkKeptTest, AStatementWhoseColumnsAMigrationChangedIsPreparedAgain) {
  ASSERT_EQ(nameOf(3), "row 3");
  auto other = server.admin();
  other.connect();
  other.exec("ALTER TABLE kept_rows ALTER COLUMN name TYPE varchar(40)");
  other.exec("UPDATE kept_rows SET name = 'renamed ' || id WHERE id = 3");
  EXPECT_EQ(nameOf(3), "renamed 3");
  EXPECT_EQ(link.exec("SELECT count(*) FROM pg_prepared_statements").value(0, 0), "1");
}

TEST_F(PgLinkKeptTest, InsideATransactionALostStatementFailsRatherThanRunOutsideIt) {
  ASSERT_EQ(nameOf(3), "row 3");
  link.exec("BEGIN");
  link.exec("INSERT INTO kept_rows VALUES (100, 'in the transaction')");
  link.exec("DEALLOCATE ALL");
  try {
    nameOf(100);
    FAIL() << "the lost statement ran";
  } catch (const plantdb::PgError& e) {
    EXPECT_EQ(e.sqlState(), "26000");
    EXPECT_FALSE(e.connectionLost());
  }
  // The transaction was rolled back with the failure: its row is gone, the link goes on.
  EXPECT_EQ(link.exec("SELECT count(*) FROM kept_rows WHERE id = 100").value(0, 0), "0");
  EXPECT_EQ(nameOf(100), QByteArray());
  EXPECT_EQ(nameOf(6), "row 6");
}

TEST_F(PgLinkKeptTest, AFailingCallLeavesTheStatementUsable) {
  const QByteArray sql = "SELECT 10 / $1::int";
  EXPECT_EQ(link.execKept(sql, {"5"}).value(0, 0), "2");
  EXPECT_THROW(link.execKept(sql, {"0"}), plantdb::PgError);
  EXPECT_EQ(link.execKept(sql, {"2"}).value(0, 0), "5");
  // A text that does not prepare is refused each time, not remembered.
  EXPECT_THROW(link.execKept("SELECT nothing FROM no_such_table WHERE x = $1", {"1"}), plantdb::PgError);
  EXPECT_THROW(link.execKept("SELECT nothing FROM no_such_table WHERE x = $1", {"1"}), plantdb::PgError);
  EXPECT_EQ(preparedHere(), 1);
}

}  // namespace
}  // namespace velta::test
