#include "plantdb/central_schema.h"

#include <vector>

#include "records/test_record.h"

namespace velta::plantdb {

namespace {

// The pg_advisory_xact_lock key of migrations.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(727001)";

QByteArray valueColumnsSql() {
  QByteArray sql;
  for (const QString& c : valueColumns()) sql += c.toLatin1() + " double precision, ";
  return sql;
}

// Step n brings version n-1 to n. Never change a step once released: add one.
const std::vector<QByteArray>& migrations() {
  static const std::vector<QByteArray> steps = {
      // 1: the records, partitioned by month; the identity of this database.
      "CREATE TABLE plant_database (id uuid PRIMARY KEY DEFAULT gen_random_uuid(),"
      " created_at timestamptz NOT NULL DEFAULT now());"
      "INSERT INTO plant_database DEFAULT VALUES;"
      "CREATE TABLE test_records (station text NOT NULL, day_file text NOT NULL, day date NOT NULL,"
      " sirano bigint NOT NULL, serino text, " + valueColumnsSql() +
      " stored_at timestamp, received_at timestamptz NOT NULL DEFAULT now(), deleted_at timestamptz,"
      " PRIMARY KEY (station, day_file, sirano, day)) PARTITION BY RANGE (day);"
      "CREATE INDEX test_records_serino ON test_records (serino);",
      // 2: a day's records of every station (the export) without reading the month whole.
      "CREATE INDEX test_records_day ON test_records (day, station);",
      // 3: stations no longer own or change the schema (the administrator's set-up
      // does); a record of a month without a partition lands in the default one; a
      // record whose key is held with other content is kept as a further version
      // (record_conflicts lists them); a daily file restored from an older copy is
      // noted (file_restores); each station name belongs to one station identity and
      // its login (stations), and a station's login sees and changes its own rows only.
      "ALTER TABLE test_records ADD COLUMN version integer NOT NULL DEFAULT 0;"
      "ALTER TABLE test_records DROP CONSTRAINT test_records_pkey;"
      "ALTER TABLE test_records ADD PRIMARY KEY (station, day_file, sirano, day, version);"
      "CREATE TABLE test_records_default PARTITION OF test_records DEFAULT;"
      "CREATE TABLE stations (name text PRIMARY KEY, identity uuid NOT NULL, host text NOT NULL DEFAULT '',"
      " login name NOT NULL DEFAULT session_user, claimed_at timestamptz NOT NULL DEFAULT now(),"
      " last_seen timestamptz NOT NULL DEFAULT now());"
      "CREATE TABLE record_conflicts (station text NOT NULL, day_file text NOT NULL, day date NOT NULL,"
      " sirano bigint NOT NULL, version integer NOT NULL, reason text NOT NULL,"
      " found_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (station, day_file, day, sirano, version));"
      "CREATE TABLE file_restores (station text NOT NULL, day_file text NOT NULL, day date NOT NULL,"
      " file_sirano bigint NOT NULL, server_sirano bigint NOT NULL, found_at timestamptz NOT NULL DEFAULT now(),"
      " PRIMARY KEY (station, day_file, day, server_sirano));"
      // Runs as its owner: a station's login may not write stations itself.
      "CREATE FUNCTION plantdb_claim_station(p_name text, p_identity uuid, p_host text)"
      " RETURNS TABLE (granted boolean, holder_host text) LANGUAGE plpgsql SECURITY DEFINER"
      " SET search_path = public, pg_temp AS $$"
      " DECLARE s stations%ROWTYPE;"
      " BEGIN"
      "  INSERT INTO stations (name, identity, host, login) VALUES (p_name, p_identity, p_host, session_user)"
      "   ON CONFLICT (name) DO NOTHING;"
      "  SELECT * INTO s FROM stations WHERE name = p_name FOR UPDATE;"
      "  IF s.identity = p_identity AND s.login = session_user THEN"
      "   UPDATE stations SET host = p_host, last_seen = now() WHERE name = p_name;"
      "   RETURN QUERY SELECT true, p_host;"
      "  ELSE"
      "   RETURN QUERY SELECT false, s.host;"
      "  END IF;"
      " END $$;"
      "REVOKE ALL ON FUNCTION plantdb_claim_station(text, uuid, text) FROM PUBLIC;"
      "ALTER TABLE test_records ENABLE ROW LEVEL SECURITY;"
      "ALTER TABLE record_conflicts ENABLE ROW LEVEL SECURITY;"
      "ALTER TABLE file_restores ENABLE ROW LEVEL SECURITY;"
      "CREATE POLICY own_station ON test_records TO velta_station"
      " USING (station IN (SELECT name FROM stations WHERE login = session_user))"
      " WITH CHECK (station IN (SELECT name FROM stations WHERE login = session_user));"
      "CREATE POLICY own_station ON record_conflicts TO velta_station"
      " USING (station IN (SELECT name FROM stations WHERE login = session_user))"
      " WITH CHECK (station IN (SELECT name FROM stations WHERE login = session_user));"
      "CREATE POLICY own_station ON file_restores TO velta_station"
      " USING (station IN (SELECT name FROM stations WHERE login = session_user))"
      " WITH CHECK (station IN (SELECT name FROM stations WHERE login = session_user));"
      "CREATE POLICY every_station ON test_records FOR SELECT TO velta_reader USING (true);"
      "CREATE POLICY every_station ON record_conflicts FOR SELECT TO velta_reader USING (true);"
      "CREATE POLICY every_station ON file_restores FOR SELECT TO velta_reader USING (true);",
      // 4: every change to the records notes the hours it touches (station and hour of
      // the stored time), in the same transaction as the change, so whoever keeps figures
      // per hour sees a change exactly when its rows become visible, whatever order the
      // stations' transactions commit in. Once per statement, not per row: a batch of
      // 10,000 records notes a handful of hours. A new version also notes the hours of
      // the versions it supersedes. The functions run as the owner: a station's login
      // writes no other table. Deleting rows (an archived month) notes nothing: figures
      // kept per hour outlive the raw rows.
      "CREATE TABLE record_changes (id bigserial PRIMARY KEY, station text NOT NULL, hour timestamp NOT NULL,"
      " noted_at timestamptz NOT NULL DEFAULT now());"
      "CREATE FUNCTION plantdb_note_inserted_hours() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"
      " SET search_path = public, pg_temp AS $$"
      " BEGIN"
      "  INSERT INTO record_changes (station, hour)"
      "   SELECT n.station, date_trunc('hour', n.stored_at) FROM new_rows n WHERE n.stored_at IS NOT NULL"
      "   UNION"
      "   SELECT o.station, date_trunc('hour', o.stored_at) FROM new_rows n JOIN test_records o"
      "    ON o.station = n.station AND o.day_file = n.day_file AND o.day = n.day AND o.sirano = n.sirano"
      "    AND o.version < n.version WHERE n.version > 0 AND o.stored_at IS NOT NULL;"
      "  RETURN NULL;"
      " END $$;"
      "CREATE FUNCTION plantdb_note_updated_hours() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"
      " SET search_path = public, pg_temp AS $$"
      " BEGIN"
      "  INSERT INTO record_changes (station, hour)"
      "   SELECT station, date_trunc('hour', stored_at) FROM new_rows WHERE stored_at IS NOT NULL"
      "   UNION SELECT station, date_trunc('hour', stored_at) FROM old_rows WHERE stored_at IS NOT NULL;"
      "  RETURN NULL;"
      " END $$;"
      "REVOKE ALL ON FUNCTION plantdb_note_inserted_hours() FROM PUBLIC;"
      "REVOKE ALL ON FUNCTION plantdb_note_updated_hours() FROM PUBLIC;"
      "CREATE TRIGGER note_inserted_hours AFTER INSERT ON test_records REFERENCING NEW TABLE AS new_rows"
      " FOR EACH STATEMENT EXECUTE FUNCTION plantdb_note_inserted_hours();"
      "CREATE TRIGGER note_updated_hours AFTER UPDATE ON test_records REFERENCING OLD TABLE AS old_rows"
      " NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION plantdb_note_updated_hours();",
      // 5: each station's state as its forwarder tells it about every 10 s, so a stopped
      // station can be told from a quiet one. Written only through the function below,
      // which takes the times from the database's clock: the station gives ages by its
      // own clock, never a time of day, so a station's wrong clock cannot make it look
      // alive. An age that is not known (NULL, negative) leaves its time NULL. A station's
      // login changes its own station's row only.
      "CREATE TABLE station_state (station text PRIMARY KEY REFERENCES stations (name) ON DELETE CASCADE,"
      " seen_at timestamptz NOT NULL, program_version text NOT NULL, host text NOT NULL,"
      " plc_machine text NOT NULL CHECK (plc_machine IN ('unknown', 'plc', 'simulated')),"
      " link_up boolean, link_since timestamptz,"
      " last_serial text, last_piece_at timestamp, last_piece_seen timestamptz,"
      " pieces_day date, pieces_today bigint NOT NULL, backlog bigint, oldest_unsent_since timestamptz,"
      " conflicts bigint NOT NULL, last_error text NOT NULL, last_error_at timestamptz);"
      "CREATE FUNCTION plantdb_station_state(p_name text, p_identity uuid, p_version text, p_host text,"
      " p_machine text, p_link_up boolean, p_link_for_s double precision, p_last_serial text,"
      " p_last_piece_at timestamp, p_last_piece_age_s double precision, p_pieces_day date, p_pieces_today bigint,"
      " p_backlog bigint, p_oldest_unsent_age_s double precision, p_conflicts bigint, p_last_error text,"
      " p_last_error_age_s double precision)"
      " RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$"
      " BEGIN"
      "  IF NOT EXISTS (SELECT FROM stations WHERE name = p_name AND identity = p_identity"
      "   AND login = session_user) THEN RETURN false; END IF;"
      "  INSERT INTO station_state AS s VALUES (p_name, now(), left(coalesce(p_version, ''), 100),"
      "   left(coalesce(p_host, ''), 255), p_machine, p_link_up,"
      "   CASE WHEN p_link_for_s >= 0 THEN now() - make_interval(secs => p_link_for_s) END, left(p_last_serial, 100), p_last_piece_at,"
      "   CASE WHEN p_last_piece_age_s >= 0 THEN now() - make_interval(secs => p_last_piece_age_s) END, p_pieces_day,"
      "   greatest(coalesce(p_pieces_today, 0), 0), p_backlog,"
      "   CASE WHEN p_oldest_unsent_age_s >= 0 THEN now() - make_interval(secs => p_oldest_unsent_age_s) END, greatest(coalesce(p_conflicts, 0), 0),"
      "   left(coalesce(p_last_error, ''), 2000), CASE WHEN p_last_error_age_s >= 0 THEN now() - make_interval(secs => p_last_error_age_s) END)"
      "  ON CONFLICT (station) DO UPDATE SET seen_at = EXCLUDED.seen_at, program_version = EXCLUDED.program_version,"
      "   host = EXCLUDED.host, plc_machine = EXCLUDED.plc_machine, link_up = EXCLUDED.link_up,"
      "   link_since = EXCLUDED.link_since, last_serial = EXCLUDED.last_serial,"
      "   last_piece_at = EXCLUDED.last_piece_at, last_piece_seen = EXCLUDED.last_piece_seen,"
      "   pieces_day = EXCLUDED.pieces_day, pieces_today = EXCLUDED.pieces_today, backlog = EXCLUDED.backlog,"
      "   oldest_unsent_since = EXCLUDED.oldest_unsent_since, conflicts = EXCLUDED.conflicts,"
      "   last_error = EXCLUDED.last_error, last_error_at = EXCLUDED.last_error_at;"
      "  RETURN true;"
      " END $$;"
      "REVOKE ALL ON FUNCTION plantdb_station_state(text, uuid, text, text, text, boolean, double precision, text,"
      " timestamp, double precision, date, bigint, bigint, double precision, bigint, text, double precision)"
      " FROM PUBLIC;",
      // 6: a serial number's beginning found through an index whatever the database's
      // collation: text_pattern_ops compares bytes, which is what a prefix needs (an index
      // in a language's collation serves only whole serial numbers).
      "CREATE INDEX test_records_serino_prefix ON test_records (serino text_pattern_ops);",
      // 7: the records whose serial number holds no time: few, and otherwise found only by
      // reading every record of their days.
      "CREATE INDEX test_records_untimed ON test_records (station, day) WHERE stored_at IS NULL;",
  };
  return steps;
}

}  // namespace

const QStringList& valueColumns() {
  static const QStringList columns = [] {
    QStringList c;
    for (int i = 0; i < kValueCount; ++i) c << valueColumnName(i);
    return c;
  }();
  return columns;
}

int latestSchemaVersion() { return int(migrations().size()); }

QString ensureSchema(PgLink& link) {
  link.exec("BEGIN");
  link.exec(kMigrationLock);
  link.exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
  PgResult v = link.exec("SELECT max(version) FROM schema_version");
  int version = v.isNull(0, 0) ? 0 : int(v.integer(0, 0));
  for (; version < latestSchemaVersion(); ++version) {
    link.exec(migrations()[size_t(version)]);
    link.exec("DELETE FROM schema_version");
    link.exec("INSERT INTO schema_version VALUES ($1)", {QByteArray::number(version + 1)});
  }
  PgResult id = link.exec("SELECT id FROM plant_database ORDER BY created_at LIMIT 1");
  link.exec("COMMIT");
  return id.rows() ? QString::fromLatin1(id.value(0, 0)) : QString();
}

QString partitionName(const QDate& day) {
  return QStringLiteral("test_records_y%1m%2").arg(day.year(), 4, 10, QLatin1Char('0')).arg(day.month(), 2, 10, QLatin1Char('0'));
}

SchemaCheck checkSchema(PgLink& link) {
  SchemaCheck c;
  PgResult v = link.exec("SELECT to_regclass('schema_version') IS NOT NULL");
  if (v.value(0, 0) == "t") {
    PgResult n = link.exec("SELECT coalesce(max(version), 0) FROM schema_version");
    c.version = int(n.integer(0, 0));
  }
  if (c.version < latestSchemaVersion())
    throw Error(c.version == 0
                    ? QStringLiteral("the plant database has no tables yet: its administrator runs \"velta-plantdb setup\"")
                    : QStringLiteral("the plant database's tables are of version %1, this station needs %2: its "
                                     "administrator runs \"velta-plantdb setup\"").arg(c.version).arg(latestSchemaVersion()));
  PgResult id = link.exec("SELECT id FROM plant_database ORDER BY created_at LIMIT 1");
  c.databaseId = id.rows() ? QString::fromLatin1(id.value(0, 0)) : QString();
  return c;
}

}  // namespace velta::plantdb
