#include "plantdb/plant_setup.h"

#include "plantdb/central_schema.h"

namespace velta::plantdb {

namespace {

QByteArray dayText(const QDate& d) { return d.toString(Qt::ISODate).toLatin1(); }

void makeRoles(PgLink& link) {
  // CREATE ROLE has no IF NOT EXISTS; roles are the cluster's, shared by its databases.
  link.exec(
      "DO $$ BEGIN"
      " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velta_owner') THEN CREATE ROLE velta_owner NOLOGIN; END IF;"
      " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velta_station') THEN CREATE ROLE velta_station NOLOGIN; END IF;"
      " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velta_reader') THEN CREATE ROLE velta_reader NOLOGIN; END IF;"
      " IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velta_quality') THEN"
      "  CREATE ROLE velta_quality NOLOGIN IN ROLE velta_reader; END IF;"
      " END $$");
  if (link.exec("SELECT pg_has_role(current_user, 'velta_owner', 'MEMBER')").value(0, 0) != "t")
    link.exec("GRANT velta_owner TO CURRENT_USER");
  link.exec("GRANT USAGE, CREATE ON SCHEMA public TO velta_owner");
  link.exec("GRANT USAGE ON SCHEMA public TO velta_station, velta_reader");
}

// Tables made by the stations of an earlier version belong to a station's login: they
// become the owner role's, and that login loses what owning gave it.
void takeOwnership(PgLink& link) {
  PgResult r = link.exec(
      "SELECT quote_ident(c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
      " WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p')"
      " AND pg_get_userbyid(c.relowner) <> 'velta_owner'"
      " AND (c.relname IN ('plant_database', 'schema_version', 'test_records', 'stations',"
      "  'record_conflicts', 'file_restores')"
      "  OR c.oid IN (SELECT inhrelid FROM pg_inherits WHERE inhparent = to_regclass('public.test_records')))");
  for (int i = 0; i < r.rows(); ++i) link.exec("ALTER TABLE " + r.value(i, 0) + " OWNER TO velta_owner");
}

void grant(PgLink& link) {
  link.exec(
      "GRANT SELECT ON schema_version, plant_database, stations TO velta_station, velta_reader;"
      "GRANT SELECT, INSERT ON test_records, record_conflicts, file_restores TO velta_station;"
      "GRANT UPDATE (deleted_at) ON test_records TO velta_station;"
      "GRANT EXECUTE ON FUNCTION plantdb_claim_station(text, uuid, text) TO velta_station;"
      "GRANT SELECT ON test_records, record_conflicts, file_restores TO velta_reader;"
      // The quality view takes the hours it has brought up to date off the list.
      "GRANT SELECT, DELETE ON record_changes TO velta_quality;"
      "GRANT SELECT ON station_state TO velta_reader;"
      "GRANT EXECUTE ON FUNCTION plantdb_station_state(text, uuid, text, text, text, boolean, double precision,"
      " text, timestamp, double precision, date, bigint, bigint, double precision, bigint, text, double precision)"
      " TO velta_station;");
}

QByteArray recordColumns(PgLink& link) {
  return link.exec("SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute"
                   " WHERE attrelid = 'test_records'::regclass AND attnum > 0 AND NOT attisdropped")
      .value(0, 0);
}

// One month's partition. ATTACH takes only SHARE UPDATE EXCLUSIVE on test_records, so
// stations go on inserting; the default partition is locked for the move.
bool makeMonth(PgLink& link, const QDate& month, const QByteArray& columns, SetupReport& report) {
  const QString name = partitionName(month);
  if (link.exec("SELECT to_regclass($1) IS NOT NULL", {name.toLatin1()}).value(0, 0) == "t") return false;
  const QByteArray from = dayText(month), to = dayText(month.addMonths(1));
  const QByteArray table = name.toLatin1();
  link.exec("BEGIN");
  try {
    link.exec("CREATE TABLE " + table + " (LIKE test_records INCLUDING DEFAULTS INCLUDING CONSTRAINTS)");
    // The check lets ATTACH skip its own scan of the new table.
    link.exec("ALTER TABLE " + table + " ADD CONSTRAINT " + table + "_range CHECK (day >= '" + from +
              "' AND day < '" + to + "')");
    const PgResult moved = link.exec("WITH moved AS (DELETE FROM test_records_default WHERE day >= '" + from +
                                     "' AND day < '" + to + "' RETURNING " + columns + ") INSERT INTO " + table +
                                     " (" + columns + ") SELECT " + columns + " FROM moved");
    link.exec("ALTER TABLE test_records ATTACH PARTITION " + table + " FOR VALUES FROM ('" + from + "') TO ('" +
              to + "')");
    link.exec("ALTER TABLE " + table + " DROP CONSTRAINT " + table + "_range");
    link.exec("COMMIT");
    report.rowsMoved += moved.affected();
  } catch (...) {
    if (link.connected()) link.exec("ROLLBACK");
    throw;
  }
  report.partitionsMade << name;
  return true;
}

void makeMonthsAhead(PgLink& link, const QDate& today, int monthsAhead, SetupReport& report) {
  const QByteArray columns = recordColumns(link);
  const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
  for (int i = 0; i <= monthsAhead + 1; ++i) makeMonth(link, first.addMonths(i), columns, report);
}

int schemaVersion(PgLink& link) {
  if (link.exec("SELECT to_regclass('public.schema_version') IS NULL").value(0, 0) == "t") return 0;
  return int(link.exec("SELECT coalesce(max(version), 0) FROM schema_version").integer(0, 0));
}

}  // namespace

SetupReport setupDatabase(PgLink& admin, const QDate& today, int monthsAhead) {
  SetupReport report;
  report.versionBefore = schemaVersion(admin);
  makeRoles(admin);
  takeOwnership(admin);
  // What is made from here on belongs to the owner role, whoever the administrator is.
  admin.exec("SET ROLE velta_owner");
  try {
    ensureSchema(admin);
    grant(admin);
    makeMonthsAhead(admin, today, monthsAhead, report);
  } catch (...) {
    if (admin.connected()) admin.exec("RESET ROLE");
    throw;
  }
  admin.exec("RESET ROLE");
  report.versionAfter = schemaVersion(admin);
  return report;
}

SetupReport maintainPartitions(PgLink& admin, const QDate& today, int monthsAhead, int lockWaitMs) {
  SetupReport report;
  report.versionBefore = report.versionAfter = schemaVersion(admin);
  admin.exec("SET lock_timeout = " + QByteArray::number(lockWaitMs));
  admin.exec("SET ROLE velta_owner");
  try {
    makeMonthsAhead(admin, today, monthsAhead, report);
  } catch (...) {
    if (admin.connected()) {
      admin.exec("RESET ROLE");
      admin.exec("RESET lock_timeout");
    }
    throw;
  }
  admin.exec("RESET ROLE");
  admin.exec("RESET lock_timeout");
  return report;
}

}  // namespace velta::plantdb
