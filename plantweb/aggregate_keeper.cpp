/*
 * Keeps the per-hour aggregates and the stored chart marks in step with the test records. Each
 * round runs in one transaction under an advisory lock. It gathers hours to redo from
 * record_changes and plantweb.hour_queue, which new product plans and baselines and the first fill
 * (one day at a time) feed. It recomputes those hours per station, re-judges their days and those
 * in mark_days with markDay, and last deletes the queue rows it took, so a failed round leaves
 * them queued. untilDone repeats rounds, waiting for the lock, until one reports nothing more.
 */
#include "plantweb/aggregate_keeper.h"

#include <map>
#include <set>

#include "plantweb/aggregate_store.h"
#include "plantweb/chart_builder.h"

namespace velta::plantweb {

namespace {

// The key for the transaction-level advisory lock, which lets only one round run at a time among
// connections that take it.
constexpr const char* kKeeperLock = "727102";
constexpr std::int64_t kDay = 86400;

// Rounds down to a multiple of 86400 for negative times too: t = -10 gives r = -10, so -10 - 86390
// = -86400.
std::int64_t floorDay(std::int64_t t) {
  const std::int64_t r = t % kDay;
  return t - (r < 0 ? r + kDay : r);
}

// A PostgreSQL array literal, e.g. {3,7,9}; an empty list gives {}, which matches no row.
QByteArray idList(const std::vector<qint64>& ids) {
  QByteArray out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + QByteArray::number(ids[i]);
  return out + "}";
}

}  // namespace

void AggregateKeeper::watchEngineersTables() {
  // The single state row is locked and read; only plan and baseline rows with larger ids are
  // treated as new.
  const plantdb::PgResult state = link_.exec("SELECT plan_seen, baselines_seen FROM plantweb.aggregate_state FOR UPDATE");
  const qint64 planSeen = state.integer(0, 0), baselinesSeen = state.integer(0, 1);
  // A word on a station's product re-assigns its hours from then until its next word.
  const plantdb::PgResult plan = link_.exec(
      "INSERT INTO plantweb.hour_queue (station, hour)"
      " SELECT DISTINCT a.station, a.hour FROM plantweb.product_plan p JOIN plantweb.hour_aggregates a"
      "  ON a.station = p.station AND a.hour >= date_trunc('hour', p.valid_from)"
      "  AND a.hour < coalesce((SELECT min(q.valid_from) FROM plantweb.product_plan q"
      "   WHERE q.station = p.station AND q.valid_from > p.valid_from), 'infinity')"
      " WHERE p.id > $1",
      {QByteArray::number(planSeen)});
  // A baseline re-judges the days from its start on.
  link_.exec(
      "INSERT INTO plantweb.mark_days (station, day)"
      " SELECT DISTINCT a.station, a.hour::date FROM plantweb.baselines b JOIN plantweb.hour_aggregates a"
      "  ON a.station = b.station AND a.quantity = b.quantity AND a.phase = b.phase"
      "  AND a.hour >= date_trunc('day', b.valid_from)"
      " WHERE b.id > $1",
      {QByteArray::number(baselinesSeen)});
  // greatest never lowers the marks, which move up to the largest ids now in the tables.
  link_.exec(
      "UPDATE plantweb.aggregate_state SET"
      " plan_seen = greatest(plan_seen, (SELECT coalesce(max(id), 0) FROM plantweb.product_plan)),"
      " baselines_seen = greatest(baselines_seen, (SELECT coalesce(max(id), 0) FROM plantweb.baselines))");
}

// Returns false once the fill is done. The first call only fixes the range of days. Each later
// call queues one day's station-hours, then steps on: with days 1 to 3, day 1 leaves next 2, and
// day 3 leaves next 4 > 3, so fill_done.
bool AggregateKeeper::fillOneDay() {
  const plantdb::PgResult s =
      link_.exec("SELECT fill_done, fill_next_day, fill_last_day FROM plantweb.aggregate_state");
  if (s.value(0, 0) == "t") return false;
  if (s.isNull(0, 1)) {
    // The records there were when the first fill began; later ones the trigger notes.
    link_.exec("UPDATE plantweb.aggregate_state SET fill_next_day = (SELECT min(day) FROM test_records),"
               " fill_last_day = (SELECT max(day) FROM test_records),"
               " fill_done = NOT EXISTS (SELECT 1 FROM test_records)");
    return true;
  }
  // Records without stored_at are not queued.
  link_.exec("INSERT INTO plantweb.hour_queue (station, hour) SELECT DISTINCT station, date_trunc('hour', stored_at)"
             " FROM test_records WHERE day = $1::date AND stored_at IS NOT NULL",
             {s.value(0, 1)});
  link_.exec("UPDATE plantweb.aggregate_state SET fill_next_day = fill_next_day + 1,"
             " fill_done = fill_next_day + 1 > fill_last_day");
  return true;
}

// Deletes the day's marks and writes them anew for each series with pieces that day, so a re-run
// gives the same rows.
void AggregateKeeper::markDay(const QString& station, std::int64_t dayStart) {
  const QByteArray day = wallClockAt(dayStart).date().toString(Qt::ISODate).toLatin1();
  link_.exec("DELETE FROM plantweb.chart_marks WHERE station = $1 AND day = $2::date", {station.toUtf8(), day});
  const plantdb::PgResult series = link_.exec(
      "SELECT DISTINCT product_id, quantity, phase FROM plantweb.hour_aggregates"
      " WHERE station = $1 AND hour >= $2::date AND hour < $2::date + 1 AND pieces > 0",
      {station.toUtf8(), day});
  for (int i = 0; i < series.rows(); ++i) {
    // The default chart of the series: X-bar and R, 5 pieces every 60 minutes, read once
    // and judged by both rule sets (the dispersion chart takes rule 1 under either).
    ChartQuery q;
    q.series.station = station;
    q.series.product = int(series.integer(i, 0));
    q.series.quantity = *spc::quantityFromName(series.value(i, 1).toStdString());
    q.series.phase = int(series.integer(i, 2));
    q.series.from = dayStart;
    q.series.to = dayStart + kDay;
    q.rules = spc::RuleSet::WesternElectric;
    const ChartResult c = computeChart(link_, q, ChartSource::Aggregates);
    // One resolution step divided by the subgroup size gives the step of a subgroup mean in the
    // zones.
    const double step = spc::resolutionOf(q.series.quantity) / q.plan.n;
    std::vector<std::vector<std::pair<bool, int>>> nelson(c.points.size());
    // Nelson rules are applied to each limits run alone, on only the points inside it; index maps
    // a run's point back to its place in c.points.
    for (const LimitsRun& run : c.limits) {
      std::vector<double> location;
      std::vector<std::size_t> index;
      for (std::size_t k = 0; k < c.points.size(); ++k)
        if (c.points[k].point.time >= run.from && c.points[k].point.time < run.to) {
          location.push_back(c.points[k].point.location);
          index.push_back(k);
        }
      const spc::Limits& l = run.limits;
      for (const spc::Mark& m :
           spc::applyRules(location, spc::Zones{l.centre, l.sigmaPlotted, l.ucl, l.lcl, step}, spc::RuleSet::Nelson))
        nelson[index[m.point]].push_back({false, m.rule});
    }
    for (std::size_t k = 0; k < c.points.size(); ++k) {
      const ChartPointOut& p = c.points[k];
      // The baseline of the run covering the point; it stays null when that run has none.
      std::optional<QByteArray> baseline;
      for (const LimitsRun& run : c.limits)
        if (p.point.time >= run.from && p.point.time < run.to && run.baseline)
          baseline = QByteArray::number(qint64(*run.baseline));
      std::vector<std::pair<const char*, std::pair<bool, int>>> marks;
      // Every Western Electric mark is stored as "we", and each dispersion mark is copied to
      // "nelson" as well.
      for (const auto& m : p.marks) {
        marks.push_back({"we", m});
        if (m.first) marks.push_back({"nelson", m});
      }
      for (const auto& m : nelson[k]) marks.push_back({"nelson", m});
      for (const auto& [rules, mark] : marks)
        link_.exec("INSERT INTO plantweb.chart_marks (station, product_id, quantity, phase, day, rules, chart,"
                   " point_time, rule, baseline_id) VALUES ($1, $2, $3, $4, $5::date, $6, $7, $8::timestamp, $9, $10)",
                   {station.toUtf8(), series.value(i, 0), series.value(i, 1), series.value(i, 2), day,
                    QByteArray(rules), mark.first ? "dispersion" : "location", timestampText(p.point.time),
                    QByteArray::number(mark.second), baseline});
    }
  }
}

KeeperRound AggregateKeeper::round(bool wait) {
  KeeperRound r;
  // With wait false a busy lock returns at once, leaving ran false and nothing done.
  plantdb::inTransaction(link_, [&] {
    if (wait) {
      link_.exec(QByteArray("SELECT pg_advisory_xact_lock(") + kKeeperLock + ")");
    } else if (link_.exec(QByteArray("SELECT pg_try_advisory_xact_lock(") + kKeeperLock + ")").value(0, 0) != "t") {
      return;
    }
    r.ran = true;
    watchEngineersTables();
    const QByteArray limit = QByteArray::number(hoursPerRound_);
    const plantdb::PgResult changes = link_.exec(
        "SELECT id, station, extract(epoch FROM hour)::bigint FROM record_changes ORDER BY id LIMIT " + limit);
    const plantdb::PgResult queued = link_.exec(
        "SELECT id, station, extract(epoch FROM hour)::bigint FROM plantweb.hour_queue ORDER BY id LIMIT " + limit);
    // The first fill adds a day only when the lists are empty, so they stay short.
    const bool filled = changes.rows() == 0 && queued.rows() == 0 && fillOneDay();
    // The set merges an hour that appears in both lists, so each station-hour is recomputed once.
    std::set<std::pair<QString, std::int64_t>> hours;
    std::vector<qint64> changeIds, queueIds;
    for (int i = 0; i < changes.rows(); ++i) {
      changeIds.push_back(changes.integer(i, 0));
      hours.insert({QString::fromUtf8(changes.value(i, 1)), changes.integer(i, 2)});
    }
    for (int i = 0; i < queued.rows(); ++i) {
      queueIds.push_back(queued.integer(i, 0));
      hours.insert({QString::fromUtf8(queued.value(i, 1)), queued.integer(i, 2)});
    }
    std::set<std::pair<QString, std::int64_t>> days;
    std::map<QString, std::vector<std::int64_t>> hoursOf;
    for (const auto& [station, hour] : hours) {
      hoursOf[station].push_back(hour);
      days.insert({station, floorDay(hour)});
    }
    for (const auto& [station, stationHours] : hoursOf) recomputeHours(link_, station, stationHours, productPlan(link_, station));
    const plantdb::PgResult markDays = link_.exec(
        "SELECT id, station, extract(epoch FROM day::timestamp)::bigint FROM plantweb.mark_days ORDER BY id LIMIT 100");
    std::vector<qint64> markIds;
    for (int i = 0; i < markDays.rows(); ++i) {
      markIds.push_back(markDays.integer(i, 0));
      days.insert({QString::fromUtf8(markDays.value(i, 1)), markDays.integer(i, 2)});
    }
    for (const auto& [station, day] : days) markDay(station, day);
    link_.exec("DELETE FROM record_changes WHERE id = ANY($1::bigint[])", {idList(changeIds)});
    link_.exec("DELETE FROM plantweb.hour_queue WHERE id = ANY($1::bigint[])", {idList(queueIds)});
    link_.exec("DELETE FROM plantweb.mark_days WHERE id = ANY($1::bigint[])", {idList(markIds)});
    r.hours = std::int64_t(hours.size());
    r.days = std::int64_t(days.size());
    const bool filling = link_.exec("SELECT NOT fill_done FROM plantweb.aggregate_state").value(0, 0) == "t";
    // True when a list hit its limit, the fill goes on or just stepped, or any work was done, so a
    // round with work is always followed by one more.
    r.more = changes.rows() == hoursPerRound_ || queued.rows() == hoursPerRound_ || markDays.rows() == 100 ||
             filling || filled || !hours.empty() || !markIds.empty();
  });
  return r;
}

// Each round waits for the lock; the counts add up over all rounds, and the loop ends at the first
// round that reports no more work.
KeeperRound AggregateKeeper::untilDone() {
  KeeperRound total;
  for (;;) {
    const KeeperRound r = round(true);
    total.ran = true;
    total.hours += r.hours;
    total.days += r.days;
    if (!r.more) return total;
  }
}

}  // namespace velta::plantweb
