// A year of one series drawn from the hour aggregates: 8,760 hours of a station testing
// 800 pieces an hour (7 million values), the default chart (X-bar and R, 5 every 60
// minutes, WE rules) and every piece (I-MR), reduced to 1,000 buckets, as GET /api/chart
// answers it. Goal: well under the server's 5-second statement limit, never reading raw
// rows (the series has none here: only its aggregates).
#include <benchmark/benchmark.h>

#include <QJsonArray>

#include "plantweb/chart_json.h"
#include "plantweb/series_source.h"
#include "plantweb/web_schema.h"
#include "tests/plantdb/pg_server.h"

namespace {

using namespace velta;

void fillYear(plantdb::PgLink& link) {
  // Heads of 25 values and hourly sums around 100 kg; the numbers only need to be
  // plausible, the shape is what costs.
  link.exec(
      "INSERT INTO plantweb.hour_aggregates SELECT 'YEAR-1', 0, 'load', 2, h, 800, 0, 0,"
      " 100 + random() * 0.01, 0.05, 99.98, 100.02, 100, 100, 799, 8, 0.04, 1, 99980,"
      " array_fill(20, ARRAY[40]), ARRAY[0], ARRAY[25],"
      " ARRAY(SELECT 100 + round((random() * 0.04)::numeric, 3)::float8 FROM generate_series(1, 25) WHERE h IS NOT NULL),"
      " array_fill(400, ARRAY[10]), array_fill(0, ARRAY[10]), array_fill(40000.0, ARRAY[10]),"
      " array_fill(99.99, ARRAY[10]), array_fill(100.01, ARRAY[10]), array_fill(8.0, ARRAY[10]),"
      " array_fill(0.0, ARRAY[10]), array_fill(0.04, ARRAY[10]), array_fill(4.0, ARRAY[10]),"
      " array_fill(0.0, ARRAY[10]), array_fill(0.02, ARRAY[10])"
      " FROM generate_series('2025-03-01'::timestamp, '2026-02-28 23:00', interval '1 hour') h");
}

void BM_YearChart(benchmark::State& state) {
  test::PgServer server;
  auto link = server.admin();
  link.connect();
  plantweb::migrateWebSchema(link, QString());
  fillYear(link);
  link.exec("ANALYZE plantweb.hour_aggregates");
  plantweb::ChartQuery q;
  q.series.station = QStringLiteral("YEAR-1");
  q.series.quantity = spc::Quantity::Load;
  q.series.phase = 2;
  q.series.from = plantweb::localSeconds(QDateTime(QDate(2025, 3, 1), QTime(0, 0)));
  q.series.to = plantweb::localSeconds(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
  if (state.range(0) == 1) {
    q.kind = spc::ChartKind::IndividualsMR;
    q.plan.n = 1;
    q.plan.everyPiece = true;
  }
  std::size_t buckets = 0;
  for (auto _ : state) {
    const QJsonObject c = plantweb::chartJson(link, q);
    buckets = std::size_t(c["buckets"].toArray().size());
    if (c["source"].toString() != u"aggregates" || buckets == 0 || buckets > 1000) {
      state.SkipWithError("not a bucketed answer from the aggregates");
      break;
    }
  }
  state.counters["buckets"] = double(buckets);
}
BENCHMARK(BM_YearChart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
