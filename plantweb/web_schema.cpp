#include "plantweb/web_schema.h"

#include <QRegularExpression>
#include <vector>

#include "platform/error.h"

namespace velta::plantweb {

namespace {

constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(727101)";

// Step n brings version n-1 to n. Never change a step once released: add one.
const std::vector<QByteArray>& steps() {
  static const std::vector<QByteArray> s = {
      // 1: accounts, sessions (only a token's hash) and the audit trail.
      "CREATE TABLE plantweb.accounts (id bigserial PRIMARY KEY, name text NOT NULL UNIQUE,"
      " role text NOT NULL CHECK (role IN ('viewer', 'engineer', 'admin')),"
      " password_hash text NOT NULL, created_at timestamptz NOT NULL DEFAULT now(),"
      " changed_at timestamptz NOT NULL DEFAULT now());"
      "CREATE TABLE plantweb.sessions (token_hash bytea PRIMARY KEY,"
      " account_id bigint NOT NULL REFERENCES plantweb.accounts ON DELETE CASCADE,"
      " created_at timestamptz NOT NULL DEFAULT now(), last_seen timestamptz NOT NULL DEFAULT now(),"
      " client text);"
      "CREATE INDEX sessions_account ON plantweb.sessions (account_id);"
      "CREATE TABLE plantweb.audit (id bigserial PRIMARY KEY, at timestamptz NOT NULL DEFAULT now(),"
      " actor text, client text, action text NOT NULL, subject text, detail text);"
      "CREATE INDEX audit_at ON plantweb.audit (at);",
      // 2: what engineers say about the records: products and which station tests which
      // from when on, tolerance limits, baselines (frozen control limits) and notes on
      // points. Rows are never changed or deleted: a newer row holds from its valid_from
      // on, and a withdrawal is a row of its own, so every earlier word stays readable with
      // who said it and when. Times of the records' clock (valid_from, periods, points)
      // are the stations' local wall clock, like test_records.stored_at.
      "CREATE TABLE plantweb.products (id bigserial PRIMARY KEY, name text NOT NULL UNIQUE,"
      " description text NOT NULL DEFAULT '', made_by text NOT NULL, made_at timestamptz NOT NULL DEFAULT now());"
      // product_id NULL: from valid_from on the station tests no named product.
      "CREATE TABLE plantweb.product_plan (id bigserial PRIMARY KEY, station text NOT NULL,"
      " product_id bigint REFERENCES plantweb.products, valid_from timestamp NOT NULL,"
      " set_by text NOT NULL, set_at timestamptz NOT NULL DEFAULT now(), reason text NOT NULL DEFAULT '');"
      "CREATE INDEX product_plan_station ON plantweb.product_plan (station, valid_from, id);"
      // station NULL: for every station; product_id NULL: for a station's records without a
      // named product. Both limits NULL withdraws the limits from valid_from on.
      "CREATE TABLE plantweb.tolerance_limits (id bigserial PRIMARY KEY, product_id bigint REFERENCES plantweb.products,"
      " station text, quantity text NOT NULL CHECK (quantity IN ('air', 'load', 'width', 'length')),"
      " phase smallint NOT NULL CHECK (phase BETWEEN 1 AND 4), lsl double precision, usl double precision,"
      " target double precision, valid_from timestamp NOT NULL, set_by text NOT NULL,"
      " set_at timestamptz NOT NULL DEFAULT now(), source text NOT NULL DEFAULT '',"
      " CHECK (lsl IS NULL OR usl IS NULL OR lsl < usl));"
      "CREATE INDEX tolerance_limits_series ON plantweb.tolerance_limits (quantity, phase, product_id, valid_from);"
      // A baseline: the period and plan its limits were computed from, the points left out
      // with their causes ([{"time": "...", "firstRow": .., "reason": ".."}]), and the frozen
      // limits (location centre/ucl/lcl, dispersion centre/ucl/lcl, sigma_within and how it
      // was estimated). withdrawn: from valid_from on, no baseline (trial limits again).
      "CREATE TABLE plantweb.baselines (id bigserial PRIMARY KEY, station text NOT NULL,"
      " product_id bigint REFERENCES plantweb.products,"
      " quantity text NOT NULL CHECK (quantity IN ('air', 'load', 'width', 'length')),"
      " phase smallint NOT NULL CHECK (phase BETWEEN 1 AND 4),"
      " chart text NOT NULL CHECK (chart IN ('imr', 'xbar-r', 'xbar-s')), subgroup_size smallint NOT NULL,"
      " every_minutes integer NOT NULL, every_piece boolean NOT NULL DEFAULT false,"
      " period_from timestamp NOT NULL, period_to timestamp NOT NULL, left_out jsonb NOT NULL DEFAULT '[]',"
      " centre double precision, ucl double precision, lcl double precision,"
      " dispersion_centre double precision, dispersion_ucl double precision, dispersion_lcl double precision,"
      " sigma_within double precision, sigma_method text NOT NULL DEFAULT '', points integer NOT NULL DEFAULT 0,"
      " withdrawn boolean NOT NULL DEFAULT false, valid_from timestamp NOT NULL,"
      " made_by text NOT NULL, made_at timestamptz NOT NULL DEFAULT now(), reason text NOT NULL DEFAULT '');"
      "CREATE INDEX baselines_series ON plantweb.baselines (station, quantity, phase, product_id, valid_from);"
      // A note (an assignable cause) on a point of a chart: the series and the point's time,
      // and the record it starts at when the point is a piece or a subgroup.
      "CREATE TABLE plantweb.notes (id bigserial PRIMARY KEY, station text NOT NULL,"
      " quantity text NOT NULL CHECK (quantity IN ('air', 'load', 'width', 'length')),"
      " phase smallint NOT NULL CHECK (phase BETWEEN 1 AND 4), product_id bigint REFERENCES plantweb.products,"
      " point_time timestamp NOT NULL, day_file text, day date, sirano bigint, text text NOT NULL,"
      " written_by text NOT NULL, written_at timestamptz NOT NULL DEFAULT now());"
      "CREATE INDEX notes_series ON plantweb.notes (station, quantity, phase, point_time);",
      // 3: figures per hour of each series, kept as records arrive (plantweb/hour_aggregate.h
      // says what each holds), kept for good when raw months are archived. product_id 0:
      // no named product. The every-piece subgroups' arrays are indexed by the size n
      // (2..10; index 1 unused). hour_queue: hours to bring up to date that the records' own
      // list (record_changes) does not name (a new product plan, the first fill after an
      // upgrade); mark_days: days whose kept marks a new baseline changes. chart_marks: the
      // rule marks of each series' default chart (X-bar and R, 5 pieces every 60 minutes),
      // day by day, against the baseline in force (baseline_id) or that day's trial limits
      // (NULL), per rule set. aggregate_state: what the keeper has seen of the engineers'
      // tables (their rows are only ever added, so the largest id tells what is new) and how
      // far the first fill has come.
      "CREATE TABLE plantweb.hour_aggregates (station text NOT NULL, product_id bigint NOT NULL,"
      " quantity text NOT NULL, phase smallint NOT NULL, hour timestamp NOT NULL,"
      " pieces integer NOT NULL, empty integer NOT NULL, deleted integer NOT NULL,"
      " mean double precision, m2 double precision, min_value double precision, max_value double precision,"
      " first_value double precision, last_value double precision,"
      " mr_count integer NOT NULL, mr_sum double precision NOT NULL, mr_max double precision NOT NULL,"
      " hist_steps_per_bin bigint NOT NULL, hist_first_bin bigint NOT NULL, hist_counts integer[] NOT NULL,"
      " head_starts integer[] NOT NULL, head_lengths integer[] NOT NULL, head_values double precision[] NOT NULL,"
      " sub_count integer[] NOT NULL, sub_empty integer[] NOT NULL,"
      " sub_sum_mean double precision[] NOT NULL, sub_min_mean double precision[] NOT NULL,"
      " sub_max_mean double precision[] NOT NULL, sub_sum_r double precision[] NOT NULL,"
      " sub_min_r double precision[] NOT NULL, sub_max_r double precision[] NOT NULL,"
      " sub_sum_s double precision[] NOT NULL, sub_min_s double precision[] NOT NULL,"
      " sub_max_s double precision[] NOT NULL,"
      " PRIMARY KEY (station, quantity, phase, product_id, hour));"
      "CREATE INDEX hour_aggregates_hour ON plantweb.hour_aggregates (station, hour);"
      "CREATE TABLE plantweb.hour_queue (id bigserial PRIMARY KEY, station text NOT NULL, hour timestamp NOT NULL);"
      "CREATE TABLE plantweb.mark_days (id bigserial PRIMARY KEY, station text NOT NULL, day date NOT NULL);"
      "CREATE TABLE plantweb.chart_marks (station text NOT NULL, product_id bigint NOT NULL,"
      " quantity text NOT NULL, phase smallint NOT NULL, day date NOT NULL, rules text NOT NULL,"
      " chart text NOT NULL CHECK (chart IN ('location', 'dispersion')), point_time timestamp NOT NULL,"
      " rule smallint NOT NULL, baseline_id bigint, found_at timestamptz NOT NULL DEFAULT now());"
      "CREATE INDEX chart_marks_day ON plantweb.chart_marks (station, day);"
      "CREATE INDEX chart_marks_time ON plantweb.chart_marks (point_time);"
      "CREATE TABLE plantweb.aggregate_state (plan_seen bigint NOT NULL, baselines_seen bigint NOT NULL,"
      " fill_next_day date, fill_last_day date, fill_done boolean NOT NULL);"
      "INSERT INTO plantweb.aggregate_state VALUES (0, 0, NULL, NULL, false);",
      // 4: a count per station moved on by every recomputation of its hours, in the same
      // transaction: a server keeps finished charts while it stands still.
      "CREATE TABLE plantweb.aggregate_generations (station text PRIMARY KEY, generation bigint NOT NULL);",
      // 5: the first records whose serial numbers begin so, in the prefix index's byte order,
      // for a beginning without a date (every month's partition is looked into). Its plan is
      // made once a session and kept (generic): planning it anew over every partition cost
      // more than reading the page. The range [prefix, below) lets that plan use the index.
      "CREATE FUNCTION plantweb.records_first_by_serial(prefix text, below text, page bigint)"
      " RETURNS TABLE (station text, day_file text, day date, sirano bigint, serino text, stored_at timestamp,"
      " deleted_at timestamp, version integer,"
      " hava double precision, pres double precision, en double precision, boy double precision,"
      " hava1 double precision, pres1 double precision, en1 double precision, boy1 double precision,"
      " hava2 double precision, pres2 double precision, en2 double precision, boy2 double precision,"
      " hava3 double precision, pres3 double precision, en3 double precision, boy3 double precision)"
      " LANGUAGE plpgsql STABLE SET search_path = public, pg_temp SET plan_cache_mode = force_generic_plan AS $$"
      "BEGIN"
      " RETURN QUERY SELECT r.station, r.day_file, r.day, r.sirano, r.serino, r.stored_at,"
      "  r.deleted_at AT TIME ZONE 'UTC', r.version, r.hava, r.pres, r.en, r.boy, r.hava1, r.pres1, r.en1, r.boy1,"
      "  r.hava2, r.pres2, r.en2, r.boy2, r.hava3, r.pres3, r.en3, r.boy3"
      "  FROM test_records r WHERE r.serino ~>=~ prefix AND r.serino ~<~ below AND starts_with(r.serino, prefix)"
      "  ORDER BY r.serino USING ~<~, r.stored_at, r.station, r.day, r.sirano, r.version LIMIT page;"
      " END $$;",
  };
  return s;
}

}  // namespace

int latestWebSchemaVersion() { return int(steps().size()); }

int webSchemaVersion(plantdb::PgLink& link) {
  plantdb::PgResult exists = link.exec("SELECT to_regclass('plantweb.schema_version') IS NOT NULL");
  if (exists.value(0, 0) != "t") return 0;
  plantdb::PgResult v = link.exec("SELECT max(version) FROM plantweb.schema_version");
  return v.isNull(0, 0) ? 0 : int(v.integer(0, 0));
}

int migrateWebSchema(plantdb::PgLink& link, const QString& webRole) {
  static const QRegularExpression roleName(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
  if (!webRole.isEmpty() && !roleName.match(webRole).hasMatch())
    throw Error(QStringLiteral("\"%1\" is no role name (lower-case letters, digits, \"_\")").arg(webRole));
  int before = 0;
  plantdb::inTransaction(link, [&] {
    link.exec(kMigrationLock);
    link.exec("CREATE SCHEMA IF NOT EXISTS plantweb");
    link.exec("CREATE TABLE IF NOT EXISTS plantweb.schema_version (version integer NOT NULL)");
    before = webSchemaVersion(link);
    if (before > latestWebSchemaVersion())
      throw Error(QStringLiteral("the web schema is at version %1, newer than this program's %2")
                      .arg(before).arg(latestWebSchemaVersion()));
    for (int version = before; version < latestWebSchemaVersion(); ++version) {
      link.exec(steps()[size_t(version)]);
      link.exec("DELETE FROM plantweb.schema_version");
      link.exec("INSERT INTO plantweb.schema_version VALUES ($1)", {QByteArray::number(version + 1)});
    }
    if (!webRole.isEmpty()) {
      // The role name was checked against a plain identifier's grammar above; GRANT
      // takes no parameters.
      const QByteArray r = webRole.toLatin1();
      link.exec("GRANT USAGE ON SCHEMA plantweb TO " + r);
      link.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA plantweb TO " + r);
      link.exec("GRANT USAGE ON ALL SEQUENCES IN SCHEMA plantweb TO " + r);
      link.exec("REVOKE ALL ON plantweb.schema_version FROM " + r);
      link.exec("GRANT SELECT ON plantweb.schema_version TO " + r);
      // The records: through the plant database's role for the quality view where its
      // set-up made one (row-level security lets that role read every station's rows);
      // on a database without it, a plain right to read.
      plantdb::PgResult quality = link.exec("SELECT 1 FROM pg_roles WHERE rolname = 'velta_quality'");
      plantdb::PgResult records = link.exec("SELECT to_regclass('test_records') IS NOT NULL");
      if (quality.rows() > 0)
        link.exec("GRANT velta_quality TO " + r);
      else if (records.value(0, 0) == "t")
        link.exec("GRANT SELECT ON test_records TO " + r);
      // The hours the records' trigger noted, taken off once the aggregates hold them.
      if (quality.rows() == 0 && link.exec("SELECT to_regclass('record_changes') IS NOT NULL").value(0, 0) == "t")
        link.exec("GRANT SELECT, DELETE ON record_changes TO " + r);
    }
  });
  return before;
}

}  // namespace velta::plantweb
