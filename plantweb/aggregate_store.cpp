/*
 * Rebuilds a station's hour aggregates from its raw test records and reads one series' hours back
 * for a chart. recomputeHours groups the asked hours by local day and reads each day's newest
 * record versions in one query. It then deletes the asked hours' rows, assigns products from the
 * plan and hands each hour's rows to writeHour. writeHour runs aggregateHour once per phase and
 * quantity and writes all resulting rows in one multi-row INSERT. loadHourAggregates builds its
 * SELECT from the requested parts and parses arrays from PostgreSQL's array text.
 */
#include "plantweb/aggregate_store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "plantdb/central_schema.h"

namespace velta::plantweb {

namespace {

// The order here is the order of the four quantities within each phase of the records' value
// columns: writeHour finds a value at column 2 + (phase - 1) * 4 + index, so phase 2's Width is
// column 2 + 4 + 2 = 8.
constexpr spc::Quantity kQuantities[] = {spc::Quantity::AirPressure, spc::Quantity::Load, spc::Quantity::Width,
                                         spc::Quantity::Length};

// NaN is written as PostgreSQL's float text for it, and 17 significant digits make the text read
// back as the same double.
QByteArray number(double x) {
  if (std::isnan(x)) return "NaN";
  return QByteArray::number(x, 'g', 17);
}

// Joins the elements' texts as a PostgreSQL array literal: {1,2,3}, and {} for an empty vector.
template <class T, class F>
QByteArray arrayText(const std::vector<T>& v, F text) {
  QByteArray out = "{";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    out += text(v[i]);
  }
  return out + "}";
}

QByteArray intArray(const std::vector<std::int64_t>& v) {
  return arrayText(v, [](std::int64_t x) { return QByteArray::number(qint64(x)); });
}
QByteArray doubleArray(const std::vector<double>& v) { return arrayText(v, number); }

// PostgreSQL's text form of a one-dimensional array of numbers.
std::vector<double> parseDoubles(const QByteArray& text) {
  std::vector<double> out;
  // Drops the first and last characters, the braces, so {} gives an empty vector; elements are
  // split at commas with no quoting or nesting.
  const QByteArray inner = text.mid(1, text.size() - 2);
  if (inner.isEmpty()) return out;
  for (const QByteArray& part : inner.split(',')) {
    if (part == "NaN") out.push_back(std::numeric_limits<double>::quiet_NaN());
    else out.push_back(part.toDouble());
  }
  return out;
}
std::vector<std::int64_t> parseInts(const QByteArray& text) {
  std::vector<std::int64_t> out;
  const QByteArray inner = text.mid(1, text.size() - 2);
  if (inner.isEmpty()) return out;
  // An element that is not an integer reads as 0, since toLongLong gives 0 when conversion fails.
  for (const QByteArray& part : inner.split(',')) out.push_back(part.toLongLong());
  return out;
}

}  // namespace

// Whole seconds with no zone, as PostgreSQL's timestamp-without-time-zone text.
QByteArray timestampText(std::int64_t localSeconds) {
  return wallClockAt(localSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

namespace {

// Writes the aggregates of one hour from `rows` (indexes into `r`, in test order).
void writeHour(plantdb::PgLink& link, const QString& station, std::int64_t hour, const plantdb::PgResult& r,
               const std::vector<int>& rows, const std::vector<spc::Observation>& times) {
  // An hour with no rows gets no INSERT, so after recomputeHours deletes it, it keeps no row at
  // all.
  if (rows.empty()) return;
  QByteArray sql =
      "INSERT INTO plantweb.hour_aggregates (station, product_id, quantity, phase, hour, pieces, empty, deleted,"
      " mean, m2, min_value, max_value, first_value, last_value, mr_count, mr_sum, mr_max, hist_steps_per_bin,"
      " hist_first_bin, hist_counts, head_starts, head_lengths, head_values, sub_count, sub_empty, sub_sum_mean,"
      " sub_min_mean, sub_max_mean, sub_sum_r, sub_min_r, sub_max_r, sub_sum_s, sub_min_s, sub_max_s) VALUES ";
  // $1 and $2 are shared by every VALUES row, which repeat the station and the hour; each row's
  // own 32 values are numbered from $3 on, so the second row's product is $35.
  plantdb::PgParams params{station.toUtf8(), timestampText(hour)};
  bool firstRow = true;
  // Each phase and quantity is aggregated separately over the same rows, each pass giving one row
  // per product that aggregateHour returns.
  for (int phase = 1; phase <= 4; ++phase) {
    for (int qi = 0; qi < 4; ++qi) {
      const spc::Quantity q = kQuantities[qi];
      const int column = 2 + (phase - 1) * 4 + qi;
      // A null value becomes NaN rather than leaving the piece out, so the pieces stay aligned
      // with the rows and their test order.
      std::vector<HourPiece> pieces(rows.size());
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const int i = rows[k];
        HourPiece& p = pieces[k];
        p.time = times[std::size_t(i)].time;
        p.product = times[std::size_t(i)].product;
        p.deleted = r.value(i, 1) == "t";
        p.value = r.isNull(i, column) ? std::numeric_limits<double>::quiet_NaN() : r.value(i, column).toDouble();
      }
      for (const auto& [product, a] : aggregateHour(hour, pieces, spc::resolutionOf(q))) {
        std::vector<std::int64_t> starts, lengths, subCount(kMaxEveryPieceN + 1, 0), subEmpty(kMaxEveryPieceN + 1, 0);
        std::vector<double> heads;
        // Runs are flattened into three arrays: starts as seconds after the hour, their lengths,
        // and all values end to end; runs at 10:05 with 3 values and 10:40 with 2 give starts
        // {300,2400}, lengths {3,2} and 5 values.
        for (const HeadRun& h : a.heads) {
          starts.push_back(h.start - hour);
          lengths.push_back(std::int64_t(h.values.size()));
          heads.insert(heads.end(), h.values.begin(), h.values.end());
        }
        std::vector<double> sums[9];
        for (auto& v : sums) v.assign(kMaxEveryPieceN + 1, 0);
        for (int n = 2; n <= kMaxEveryPieceN; ++n) {
          const EveryPieceStats& e = a.everyPiece[std::size_t(n)];
          subCount[std::size_t(n)] = e.count;
          subEmpty[std::size_t(n)] = e.leftOutEmpty;
          const double v[9] = {e.sumMean, e.minMean, e.maxMean, e.sumRange, e.minRange, e.maxRange, e.sumSd, e.minSd, e.maxSd};
          for (int k = 0; k < 9; ++k) sums[k][std::size_t(n)] = v[k];
        }
        // PostgreSQL arrays count from 1: index n holds size n (1 unused).
        subCount.erase(subCount.begin());
        subEmpty.erase(subEmpty.begin());
        for (auto& v : sums) v.erase(v.begin());
        // An hour with no counted pieces has no mean, extremes, first or last, so these go as
        // NULL; loadHourAggregates reads them only when pieces is above 0.
        const bool any = a.moments.count > 0;
        const std::optional<QByteArray> none;
        auto opt = [&](double x) { return any ? std::optional<QByteArray>(number(x)) : none; };
        const plantdb::PgParams row{
            QByteArray::number(product), QByteArray(spc::quantityName(q)), QByteArray::number(phase),
            QByteArray::number(qint64(a.moments.count)), QByteArray::number(qint64(a.empty)),
            QByteArray::number(qint64(a.deleted)), opt(a.moments.mean), opt(a.moments.m2), opt(a.min), opt(a.max),
            opt(a.first), opt(a.last), QByteArray::number(qint64(a.mrCount)), number(a.mrSum), number(a.mrMax),
            QByteArray::number(qint64(a.histogram.stepsPerBin)), QByteArray::number(qint64(a.histogram.firstBin)),
            intArray(a.histogram.counts), intArray(starts), intArray(lengths), doubleArray(heads), intArray(subCount),
            intArray(subEmpty), doubleArray(sums[0]), doubleArray(sums[1]), doubleArray(sums[2]),
            doubleArray(sums[3]), doubleArray(sums[4]), doubleArray(sums[5]), doubleArray(sums[6]),
            doubleArray(sums[7]), doubleArray(sums[8])};
        sql += firstRow ? "(" : ", (";
        firstRow = false;
        sql += "$1";
        for (std::size_t k = 0; k < row.size(); ++k) {
          // Each value takes the next free number, counted from the parameters already pushed, so
          // numbering runs on across rows.
          const QByteArray ref = "$" + QByteArray::number(qint64(params.size() + 1));
          params.push_back(row[k]);
          // The hour goes between the phase and the counts.
          sql += (k == 3 ? ", $2::timestamp, " : ", ") + ref;
        }
        sql += ")";
      }
    }
  }
  if (!firstRow) link.exec(sql, params);
}

}  // namespace

void recomputeHours(plantdb::PgLink& link, const QString& station, std::vector<std::int64_t> hours,
                    const std::vector<spc::ProductPeriod>& plan) {
  // Sorting and removing repeats makes each day's hours one contiguous run, so the loop below
  // handles each day once.
  std::sort(hours.begin(), hours.end());
  hours.erase(std::unique(hours.begin(), hours.end()), hours.end());
  const QByteArray columns2 = plantdb::valueColumns().join(QStringLiteral(", v.")).toLatin1();
  for (std::size_t at = 0; at < hours.size();) {
    // The hours asked for of one day are read in one statement: a first fill asks for
    // whole days, and each statement reads the station's three days.
    const QDate day = wallClockAt(hours[at]).date();
    // end stops at the first hour of a later local day; from and to cover the first to the last
    // asked hour of the day, so asked 10:00 and 12:00 give 10:00 to 13:00 and read 11:00's records
    // too.
    std::size_t end = at;
    while (end < hours.size() && wallClockAt(hours[end]).date() == day) ++end;
    const std::int64_t from = hours[at], to = hours[end - 1] + kHourSeconds;
    // The newest version of each key that has a version in the stretch, kept when that
    // newest version lies in the stretch. The keys come from the station's three days (the
    // day a record's file carries may differ from its minute by one) and each newest
    // version by the primary key, one look-up a key, so the cost follows the stretch, not
    // the table, and no plan can turn it into a scan.
    const plantdb::PgResult r = link.exec(
        "SELECT extract(epoch FROM v.stored_at)::bigint, v.deleted_at IS NOT NULL, v." + columns2 +
            " FROM (SELECT DISTINCT h.day, h.day_file, h.sirano FROM test_records h"
            "  WHERE h.station = $1 AND h.day BETWEEN $2::date - 1 AND $2::date + 1"
            "  AND h.stored_at >= $3::timestamp AND h.stored_at < $4::timestamp) k"
            " CROSS JOIN LATERAL (SELECT * FROM test_records t WHERE t.station = $1 AND t.day_file = k.day_file"
            "  AND t.sirano = k.sirano AND t.day = k.day ORDER BY t.version DESC LIMIT 1) v"
            " WHERE v.stored_at >= $3::timestamp AND v.stored_at < $4::timestamp"
            " ORDER BY k.day, k.day_file, k.sirano",
        {station.toUtf8(), day.toString(Qt::ISODate).toLatin1(), timestampText(from), timestampText(to)});
    // The hours go as a PostgreSQL timestamp array, each quoted because its text holds a space.
    QByteArray hourList = "{";
    for (std::size_t k = at; k < end; ++k) hourList += (k > at ? ",\"" : "\"") + timestampText(hours[k]) + "\"";
    // Deleting first means each asked hour holds only what writeHour writes now, and an hour whose
    // records are all gone keeps no row.
    link.exec("DELETE FROM plantweb.hour_aggregates WHERE station = $1 AND hour = ANY($2::timestamp[])",
              {station.toUtf8(), hourList + "}"});
    // Only the times are needed for assignProducts, which fills each observation's product from
    // the plan.
    std::vector<spc::Observation> times(std::size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) times[std::size_t(i)].time = r.integer(i, 0);
    spc::assignProducts(times, plan);
    // Each hour's pieces in test order; an hour not asked for is left as it is.
    std::map<std::int64_t, std::vector<int>> byHour;
    // Every asked hour gets an entry, even an empty one; records in unasked hours inside the
    // stretch (11:00 above) find no entry and are dropped, so those hours' kept aggregates stay
    // untouched.
    for (std::size_t k = at; k < end; ++k) byHour[hours[k]];
    for (int i = 0; i < r.rows(); ++i) {
      const auto h = byHour.find(floorHour(times[std::size_t(i)].time));
      if (h != byHour.end()) h->second.push_back(i);
    }
    for (const auto& [hour, rows] : byHour) writeHour(link, station, hour, r, rows, times);
    at = end;
  }
  // Runs once per call, even with no hours, starting a new station at 1 and otherwise adding 1.
  link.exec("INSERT INTO plantweb.aggregate_generations VALUES ($1, 1) ON CONFLICT (station)"
            " DO UPDATE SET generation = plantweb.aggregate_generations.generation + 1",
            {station.toUtf8()});
}

std::vector<HourAggregate> loadHourAggregates(plantdb::PgLink& link, const SeriesKey& key, int product,
                                              std::int64_t fromLocal, std::int64_t toLocal, AggregateParts parts) {
  // Any everyPieceN outside 2..kMaxEveryPieceN other than kEverySize, 0 included, reads no
  // subgroup columns.
  const bool one = parts.everyPieceN >= 2 && parts.everyPieceN <= kMaxEveryPieceN;
  const bool all = parts.everyPieceN == AggregateParts::kEverySize;
  static const char* const kSums[] = {"sub_count", "sub_empty", "sub_sum_mean", "sub_min_mean", "sub_max_mean", "sub_sum_r",
                                      "sub_min_r", "sub_max_r", "sub_sum_s", "sub_min_s", "sub_max_s"};
  QByteArray sql = "SELECT extract(epoch FROM hour)::bigint, pieces, empty, deleted, mean, m2, min_value, max_value,"
                   " first_value, last_value, mr_count, mr_sum, mr_max";
  // The 13 fixed columns are 0..12; each optional part's first column is noted as the SQL grows,
  // so the parsing below stays in step with what was asked for.
  int column = 13;
  const int sumsColumn = column;
  if (one || all) {
    // PostgreSQL's arrays count from 1 and hold size n at index n - 1.
    const QByteArray index = one ? "[" + QByteArray::number(parts.everyPieceN - 1) + "]" : QByteArray();
    for (const char* c : kSums) sql += ", " + QByteArray(c) + index;
    column += 11;
  }
  const int histogramColumn = column;
  if (parts.histogram) {
    sql += ", hist_steps_per_bin, hist_first_bin, hist_counts";
    column += 3;
  }
  const int headColumn = column;
  if (parts.heads) {
    // Most hours hold one run: its first values are cut out by the database.
    const QByteArray n = QByteArray::number(std::clamp(parts.headValues, 0, kHeadLength));
    sql += ", head_starts, head_lengths, CASE WHEN cardinality(head_starts) = 1 THEN head_values[1:" + n +
           "] ELSE head_values END";
  }
  sql += " FROM plantweb.hour_aggregates WHERE station = $1 AND quantity = $2 AND phase = $3 AND product_id = $4"
         " AND hour >= $5::timestamp AND hour < $6::timestamp ORDER BY hour";
  const plantdb::PgResult r =
      link.exec(sql, {key.station.toUtf8(), QByteArray(spc::quantityName(key.quantity)), QByteArray::number(key.phase),
                      QByteArray::number(product), timestampText(fromLocal), timestampText(toLocal)});
  auto number = [&](int row, int col) { return r.isNull(row, col) ? 0.0 : r.value(row, col).toDouble(); };
  std::vector<HourAggregate> out;
  out.reserve(std::size_t(r.rows()));
  for (int i = 0; i < r.rows(); ++i) {
    HourAggregate a;
    a.hour = r.integer(i, 0);
    a.moments.count = r.integer(i, 1);
    a.empty = r.integer(i, 2);
    a.deleted = r.integer(i, 3);
    // These are NULL for an hour with no counted pieces, so they keep their defaults then.
    if (a.moments.count > 0) {
      a.moments.mean = r.value(i, 4).toDouble();
      a.moments.m2 = r.value(i, 5).toDouble();
      a.min = r.value(i, 6).toDouble();
      a.max = r.value(i, 7).toDouble();
      a.first = r.value(i, 8).toDouble();
      a.last = r.value(i, 9).toDouble();
    }
    a.mrCount = r.integer(i, 10);
    a.mrSum = r.value(i, 11).toDouble();
    a.mrMax = r.value(i, 12).toDouble();
    if (one && !r.isNull(i, sumsColumn)) {
      EveryPieceStats& e = a.everyPiece[std::size_t(parts.everyPieceN)];
      e.count = r.integer(i, sumsColumn);
      e.leftOutEmpty = r.isNull(i, sumsColumn + 1) ? 0 : r.integer(i, sumsColumn + 1);
      double* v[9] = {&e.sumMean, &e.minMean, &e.maxMean, &e.sumRange, &e.minRange, &e.maxRange, &e.sumSd, &e.minSd, &e.maxSd};
      for (int k = 0; k < 9; ++k) *v[k] = number(i, sumsColumn + 2 + k);
    }
    if (all) {
      const std::vector<std::int64_t> count = parseInts(r.value(i, sumsColumn)), empty = parseInts(r.value(i, sumsColumn + 1));
      std::vector<double> v[9];
      for (int k = 0; k < 9; ++k) v[k] = parseDoubles(r.value(i, sumsColumn + 2 + k));
      // Sizes beyond the stored count array keep their defaults; a shorter empty array gives 0,
      // and shorter sum arrays leave the sums unset while count and leftOutEmpty are kept.
      for (int n = 2; n <= kMaxEveryPieceN && std::size_t(n - 1) < count.size(); ++n) {
        const std::size_t j = std::size_t(n - 1);
        EveryPieceStats& e = a.everyPiece[std::size_t(n)];
        e.count = count[j];
        e.leftOutEmpty = j < empty.size() ? empty[j] : 0;
        if (v[0].size() <= j) continue;
        e.sumMean = v[0][j], e.minMean = v[1][j], e.maxMean = v[2][j];
        e.sumRange = v[3][j], e.minRange = v[4][j], e.maxRange = v[5][j];
        e.sumSd = v[6][j], e.minSd = v[7][j], e.maxSd = v[8][j];
      }
    }
    if (parts.histogram) {
      a.histogram.stepsPerBin = r.integer(i, histogramColumn);
      a.histogram.firstBin = r.integer(i, histogramColumn + 1);
      a.histogram.counts = parseInts(r.value(i, histogramColumn + 2));
    }
    if (parts.heads) {
      const std::vector<std::int64_t> starts = parseInts(r.value(i, headColumn)),
                                      lengths = parseInts(r.value(i, headColumn + 1));
      const std::vector<double> values = parseDoubles(r.value(i, headColumn + 2));
      std::size_t at = 0;
      // at walks the flat values across runs, so it passes every value of a run even past
      // headValues. With headValues 5 and one run of 8 the database sends 5 and at < values.size()
      // ends the run there; with runs of 8 and 3 all 11 come, the first keeps 5 and the second
      // starts at value 8.
      for (std::size_t k = 0; k < starts.size() && k < lengths.size(); ++k) {
        HeadRun h;
        h.start = a.hour + starts[k];
        for (std::int64_t m = 0; m < lengths[k] && at < values.size(); ++m, ++at)
          if (m < parts.headValues) h.values.push_back(values[at]);
        a.heads.push_back(std::move(h));
      }
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace velta::plantweb
