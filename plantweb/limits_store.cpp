/*
 * Database side of the limits routes: products, each station's product plan, tolerance limits and
 * the tolerance periods a chart is drawn with. Writes run inside `plantdb::inTransaction`, and
 * each one writes its audit entry in that same transaction. Local wall-clock times go in as
 * 'YYYY-MM-DD HH:MM:SS' text cast to `timestamp` and come back through `to_char`, while set/made
 * times come back as UTC with a "Z". Tolerance words are only ever inserted, each with a
 * `valid_from`. `tolerancePeriods` replays them in order, letting a station's own word override
 * the word for all stations.
 */
#include "plantweb/limits_store.h"

#include <algorithm>
#include <map>

#include "plantweb/limits_parsing.h"
#include "plantweb/request_error.h"

namespace velta::plantweb {

using plantdb::PgLink;
using plantdb::PgResult;

namespace {

QByteArray utf8(const QString& s) { return s.toUtf8(); }
// Empty text is sent as SQL NULL, so an empty station means "all stations" and an empty filter
// means "no filter".
std::optional<QByteArray> orNull(const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QByteArray>(s.toUtf8()); }
std::optional<QByteArray> orNull(const std::optional<double>& v) {
  // Seventeen significant digits write the double back exactly, so a limit read back equals the
  // one sent.
  return v ? std::optional<QByteArray>(QByteArray::number(*v, 'g', 17)) : std::nullopt;
}
// Product id 0 stands for "no product" and is sent as NULL.
std::optional<QByteArray> productParam(qint64 id) { return id ? std::optional<QByteArray>(QByteArray::number(id)) : std::nullopt; }
// Turns local seconds into 'YYYY-MM-DD HH:MM:SS', which `::timestamp` accepts. Latin-1 suffices
// because the text holds only digits and separators.
QByteArray timestampParam(std::int64_t local) { return localTimeText(local, true).replace(u'T', u' ').toLatin1(); }

QJsonValue text(const PgResult& r, int row, int col) {
  // A SQL NULL becomes JSON null rather than an empty string.
  return r.isNull(row, col) ? QJsonValue() : QJsonValue(QString::fromUtf8(r.value(row, col)));
}
QJsonValue number(const PgResult& r, int row, int col) {
  return r.isNull(row, col) ? QJsonValue() : QJsonValue(r.value(row, col).toDouble());
}
std::optional<double> optionalNumber(const PgResult& r, int row, int col) {
  return r.isNull(row, col) ? std::nullopt : std::optional<double>(r.value(row, col).toDouble());
}

// Local wall-clock times go out as 'YYYY-MM-DDTHH:MM', the database's clock in UTC.
constexpr char kLocalMinute[] = "'YYYY-MM-DD\"T\"HH24:MI'";
constexpr char kUtc[] = "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'";
// Formats a `timestamp` column as it is stored, with no zone conversion, so the stations' wall
// clock comes back unchanged.
QByteArray localOf(const char* column) { return QByteArray("to_char(") + column + ", " + kLocalMinute + ")"; }
// Converts the column with AT TIME ZONE 'UTC' before formatting and ends the text with "Z".
QByteArray utcOf(const char* column) { return QByteArray("to_char(") + column + " AT TIME ZONE 'UTC', " + kUtc + ")"; }

// Detail text of the audit entry. A missing value shows as "-", and a word with neither limit
// reads "withdrawn from" its time.
QString limitsText(const ToleranceWord& w) {
  auto n = [](const std::optional<double>& v) { return v ? QString::number(*v, 'g', 17) : QStringLiteral("-"); };
  if (!w.lsl && !w.usl) return QStringLiteral("withdrawn from %1").arg(localTimeText(w.validFrom));
  return QStringLiteral("lsl %1 usl %2 target %3 from %4").arg(n(w.lsl), n(w.usl), n(w.target), localTimeText(w.validFrom));
}

// Subject of the audit entry, e.g. "(no product) <quantity> phase 2 all stations" for a word with
// no product and no station.
QString seriesText(const ToleranceWord& w) {
  return QStringLiteral("%1 %2 phase %3 %4")
      .arg(w.product.isEmpty() ? QStringLiteral("(no product)") : w.product, QLatin1String(spc::quantityName(w.quantity)))
      .arg(w.phase)
      .arg(w.station.isEmpty() ? QStringLiteral("all stations") : w.station);
}

// Inserts one word and audits it without opening a transaction, so callers must already be inside
// one. Returns the new row's id.
qint64 insertWord(PgLink& link, const ToleranceWord& w, qint64 product, const Actor& by) {
  const PgResult r = link.exec(
      "INSERT INTO plantweb.tolerance_limits (product_id, station, quantity, phase, lsl, usl, target, valid_from, set_by, source)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8::timestamp, $9, $10) RETURNING id",
      {productParam(product), orNull(w.station), QByteArray(spc::quantityName(w.quantity)), QByteArray::number(w.phase),
       orNull(w.lsl), orNull(w.usl), orNull(w.target), timestampParam(w.validFrom), utf8(by.name), utf8(w.source)});
  audit(link, by, QStringLiteral("tolerance limits set"), seriesText(w), limitsText(w));
  return r.integer(0, 0);
}

// The first eight columns shared by the listing and the read-back. Callers append valid_from,
// set_by, set_at and source as columns 8 to 11, the indexes `limitRow` reads, so the trailing ", "
// and this order must stay.
const char kLimitColumns[] =
    "l.id, p.name, l.station, l.quantity, l.phase, l.lsl, l.usl, l.target, ";

QJsonObject limitRow(const PgResult& r, int i) {
  return QJsonObject{{QStringLiteral("id"), r.integer(i, 0)},
                     {QStringLiteral("product"), text(r, i, 1)},
                     {QStringLiteral("station"), text(r, i, 2)},
                     {QStringLiteral("quantity"), text(r, i, 3)},
                     {QStringLiteral("phase"), int(r.integer(i, 4))},
                     {QStringLiteral("lsl"), number(r, i, 5)},
                     {QStringLiteral("usl"), number(r, i, 6)},
                     {QStringLiteral("target"), number(r, i, 7)},
                     {QStringLiteral("withdrawn"), r.isNull(i, 5) && r.isNull(i, 6)},
                     {QStringLiteral("validFrom"), text(r, i, 8)},
                     {QStringLiteral("setBy"), text(r, i, 9)},
                     {QStringLiteral("setAt"), text(r, i, 10)},
                     {QStringLiteral("source"), text(r, i, 11)}};
}

}  // namespace

qint64 productId(PgLink& link, const QString& name) {
  // An empty name returns 0 (no product) without a query. A name not in the table is a 400, never
  // a silent 0.
  if (name.isEmpty()) return 0;
  const PgResult r = link.exec("SELECT id FROM plantweb.products WHERE name = $1", {utf8(name)});
  if (r.rows() == 0) throw RequestError(400, QStringLiteral("no product is named \"%1\"").arg(name));
  return r.integer(0, 0);
}

void requireStation(PgLink& link, const QString& station) {
  // A station is known only if the records table holds at least one row of it. The EXISTS boolean
  // arrives as the text "t" or "f".
  const PgResult r = link.exec("SELECT EXISTS (SELECT 1 FROM test_records WHERE station = $1)", {utf8(station)});
  if (r.value(0, 0) != "t") throw RequestError(400, QStringLiteral("the plant database holds no records of station \"%1\"").arg(station));
}

// Lists every product ordered by name, with id breaking ties.
QJsonArray listProducts(PgLink& link) {
  const PgResult r = link.exec("SELECT id, name, description, made_by, " + utcOf("made_at") +
                               " FROM plantweb.products ORDER BY name, id");
  QJsonArray out;
  for (int i = 0; i < r.rows(); ++i)
    out.append(QJsonObject{{QStringLiteral("id"), r.integer(i, 0)},
                           {QStringLiteral("name"), text(r, i, 1)},
                           {QStringLiteral("description"), text(r, i, 2)},
                           {QStringLiteral("madeBy"), text(r, i, 3)},
                           {QStringLiteral("madeAt"), text(r, i, 4)}});
  return out;
}

QJsonObject addProduct(PgLink& link, const QString& name, const QString& description, const Actor& by) {
  qint64 id = 0;
  plantdb::inTransaction(link, [&] {
    // `ON CONFLICT (name) DO NOTHING ... RETURNING id` returns no row when the name is taken,
    // which becomes 409. The throw comes before `audit`, so no audit entry is written for it.
    const PgResult r = link.exec(
        "INSERT INTO plantweb.products (name, description, made_by) VALUES ($1, $2, $3)"
        " ON CONFLICT (name) DO NOTHING RETURNING id",
        {utf8(name), utf8(description), utf8(by.name)});
    if (r.rows() == 0) throw RequestError(409, QStringLiteral("a product named \"%1\" exists").arg(name));
    id = r.integer(0, 0);
    audit(link, by, QStringLiteral("product added"), name, description);
  });
  return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("description"), description}};
}

QJsonArray listProductPlan(PgLink& link, const QString& station) {
  // The LEFT JOIN keeps plan entries with no product, which come back with product null.
  const PgResult r = link.exec("SELECT pp.id, pp.station, p.name, " + localOf("pp.valid_from") + ", pp.set_by, " +
                                   utcOf("pp.set_at") + ", pp.reason FROM plantweb.product_plan pp"
                                   " LEFT JOIN plantweb.products p ON p.id = pp.product_id"
                                   " WHERE $1::text IS NULL OR pp.station = $1 ORDER BY pp.station, pp.valid_from, pp.id",
                               {orNull(station)});
  QJsonArray out;
  for (int i = 0; i < r.rows(); ++i)
    out.append(QJsonObject{{QStringLiteral("id"), r.integer(i, 0)},
                           {QStringLiteral("station"), text(r, i, 1)},
                           {QStringLiteral("product"), text(r, i, 2)},
                           {QStringLiteral("validFrom"), text(r, i, 3)},
                           {QStringLiteral("setBy"), text(r, i, 4)},
                           {QStringLiteral("setAt"), text(r, i, 5)},
                           {QStringLiteral("reason"), text(r, i, 6)}});
  return out;
}

QJsonObject setProductPlan(PgLink& link, const QString& station, const QString& product, std::int64_t validFrom,
                           const QString& reason, const Actor& by) {
  qint64 id = 0;
  plantdb::inTransaction(link, [&] {
    // The station is checked and the product resolved inside the transaction, before the insert,
    // so an unknown one stops with 400 and nothing is written.
    requireStation(link, station);
    const qint64 pid = productId(link, product);
    const PgResult r = link.exec(
        "INSERT INTO plantweb.product_plan (station, product_id, valid_from, set_by, reason)"
        " VALUES ($1, $2, $3::timestamp, $4, $5) RETURNING id",
        {utf8(station), productParam(pid), timestampParam(validFrom), utf8(by.name), utf8(reason)});
    id = r.integer(0, 0);
    audit(link, by, QStringLiteral("product plan set"), station,
          QStringLiteral("%1 from %2").arg(product.isEmpty() ? QStringLiteral("no named product") : product,
                                           localTimeText(validFrom)));
  });
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("station"), station},
                     {QStringLiteral("product"), product.isEmpty() ? QJsonValue() : QJsonValue(product)},
                     {QStringLiteral("validFrom"), localTimeText(validFrom)}};
}

QJsonArray listToleranceLimits(PgLink& link, const ToleranceFilter& f) {
  std::optional<QByteArray> product;
  // The product filter is resolved to an id first, so an unknown product is a 400 instead of an
  // empty list.
  if (f.product) product = QByteArray::number(productId(link, *f.product));
  const PgResult r = link.exec(
      QByteArray("SELECT ") + kLimitColumns + localOf("l.valid_from") + ", l.set_by, " + utcOf("l.set_at") +
          ", l.source FROM plantweb.tolerance_limits l LEFT JOIN plantweb.products p ON p.id = l.product_id"
          " WHERE ($1::bigint IS NULL OR l.product_id = $1) AND ($2::text IS NULL OR l.station = $2 OR l.station IS NULL)"
          " AND ($3::text IS NULL OR l.quantity = $3) AND ($4::smallint IS NULL OR l.phase = $4)"
          " ORDER BY l.valid_from, l.id",
      {product, f.station ? std::optional<QByteArray>(f.station->toUtf8()) : std::nullopt,
       f.quantity ? std::optional<QByteArray>(spc::quantityName(*f.quantity)) : std::nullopt,
       f.phase ? std::optional<QByteArray>(QByteArray::number(*f.phase)) : std::nullopt});
  QJsonArray out;
  for (int i = 0; i < r.rows(); ++i) out.append(limitRow(r, i));
  return out;
}

QJsonObject setToleranceLimits(PgLink& link, const ToleranceWord& word, const Actor& by) {
  // Inconsistent limits are refused before the transaction opens, so they never reach the
  // database.
  checkTolerance(word.lsl, word.usl, word.target);
  qint64 id = 0;
  plantdb::inTransaction(link, [&] {
    const qint64 product = productId(link, word.product);
    if (!word.station.isEmpty()) requireStation(link, word.station);
    id = insertWord(link, word, product, by);
  });
  // The stored row is read back after the commit with the listing's columns, so the answer has the
  // same form as `listToleranceLimits` rows.
  const PgResult r = link.exec(QByteArray("SELECT ") + kLimitColumns + localOf("l.valid_from") + ", l.set_by, " +
                                   utcOf("l.set_at") + ", l.source FROM plantweb.tolerance_limits l"
                                   " LEFT JOIN plantweb.products p ON p.id = l.product_id WHERE l.id = $1",
                               {QByteArray::number(id)});
  return limitRow(r, 0);
}

// Imports all or nothing. Every row is checked first, and any refusal, including those from
// parsing, leaves the transaction without inserts. Product ids and station checks are cached per
// name in the maps, so each distinct name is queried once.
ToleranceImport importToleranceLimits(PgLink& link, const ToleranceCsv& file, const QString& fileName, const Actor& by) {
  ToleranceImport out;
  out.refused = file.refused;
  plantdb::inTransaction(link, [&] {
    std::map<QString, qint64> products;
    std::map<QString, bool> stations;
    std::vector<std::pair<ToleranceWord, qint64>> words;
    for (const ToleranceRow& row : file.rows) {
      if (!products.count(row.product)) {
        const PgResult r = link.exec("SELECT id FROM plantweb.products WHERE name = $1", {utf8(row.product)});
        // 0 is cached for a name with no product, so later rows with that name are refused without
        // another query. A row must name a known product.
        products[row.product] = r.rows() ? r.integer(0, 0) : 0;
      }
      if (!products[row.product]) {
        out.refused.push_back({row.line, QStringLiteral("no product is named \"%1\"").arg(row.product)});
        continue;
      }
      // A row with no station is a word for all stations and needs no check.
      if (!row.station.isEmpty()) {
        if (!stations.count(row.station)) {
          const PgResult r = link.exec("SELECT EXISTS (SELECT 1 FROM test_records WHERE station = $1)", {utf8(row.station)});
          stations[row.station] = r.value(0, 0) == "t";
        }
        if (!stations[row.station]) {
          out.refused.push_back({row.line, QStringLiteral("the plant database holds no records of station \"%1\"").arg(row.station)});
          continue;
        }
      }
      const QString source = (QStringLiteral("csv ") + fileName).trimmed() + QStringLiteral(" line %1").arg(row.line);
      words.push_back({ToleranceWord{row.product, row.station, row.quantity, row.phase, row.lsl, row.usl, row.target,
                                     row.validFrom, source},
                       products[row.product]});
    }
    if (!out.refused.empty()) return;  // nothing written yet: the COMMIT ends an empty transaction
    // Each row gets its own audit entry through `insertWord`, plus one summary entry for the whole
    // import.
    for (const auto& [w, product] : words) insertWord(link, w, product, by);
    audit(link, by, QStringLiteral("tolerance limits imported"), fileName,
          QStringLiteral("%1 rows (%2)").arg(words.size()).arg(file.language));
    out.imported = int(words.size());
  });
  // Parse refusals and database refusals are merged here, and sorting by line lets the route quote
  // the first refused line with `front()`.
  std::sort(out.refused.begin(), out.refused.end(), [](const RowRefusal& a, const RowRefusal& b) { return a.line < b.line; });
  return out;
}

// Returns the tolerance periods from `from` on. The first starts at `from`, and each later one
// starts where the limits in force change. Words before `from` are fetched too (only `< to` is
// required), so the limits already holding at `from` are known. Product 0 sends NULL, which IS NOT
// DISTINCT FROM matches to the words without a product.
std::vector<spc::TolerancePeriod> tolerancePeriods(PgLink& link, const QString& station, qint64 product,
                                                   spc::Quantity quantity, int phase, std::int64_t from, std::int64_t to) {
  const PgResult r = link.exec(
      "SELECT l.station IS NOT NULL, extract(epoch FROM l.valid_from)::bigint, l.lsl, l.usl, l.target"
      " FROM plantweb.tolerance_limits l WHERE l.quantity = $1 AND l.phase = $2"
      " AND l.product_id IS NOT DISTINCT FROM $3::bigint AND (l.station = $4 OR l.station IS NULL)"
      " AND l.valid_from < $5::timestamp ORDER BY l.valid_from, l.id",
      {QByteArray(spc::quantityName(quantity)), QByteArray::number(phase), productParam(product), utf8(station),
       timestampParam(to)});
  // The station's own word and the word for every station, each as last said; the
  // station's own holds while it has limits.
  std::optional<spc::ToleranceLimits> own, all;
  // The station's own word holds while it has at least one limit. A withdrawn own word falls back
  // to the all-stations word, and if that is absent or withdrawn too, no limits hold.
  auto inForce = [&]() -> spc::ToleranceLimits {
    if (own && (own->lsl || own->usl)) return *own;
    if (all && (all->lsl || all->usl)) return *all;
    return {};
  };
  auto same = [](const spc::ToleranceLimits& a, const spc::ToleranceLimits& b) {
    // Compares the optionals, so a missing limit equals only another missing limit.
    return a.lsl == b.lsl && a.usl == b.usl && a.target == b.target;
  };
  // Starts with a period at `from` without limits, to be replaced if a word holds at or before
  // `from`.
  std::vector<spc::TolerancePeriod> out{{from, {}}};
  for (int i = 0; i < r.rows();) {
    const std::int64_t at = r.integer(i, 1);
    // Words sharing one `valid_from` are applied together in id order, with the later one winning,
    // and only the combined result is compared.
    for (; i < r.rows() && r.integer(i, 1) == at; ++i) {
      const spc::ToleranceLimits l{optionalNumber(r, i, 2), optionalNumber(r, i, 3), optionalNumber(r, i, 4)};
      (r.value(i, 0) == "t" ? own : all) = l;
    }
    const spc::ToleranceLimits now = inForce();
    // Words at or before `from` only change the first period. For example, an own word at 06:00
    // with lsl 1 and usl 2 and from 08:00 give one period at 08:00 with limits 1 and 2.
    if (at <= from) {
      out.front().limits = now;
    } else if (!same(out.back().limits, now)) {
      out.push_back({at, now});
    }
  }
  return out;
}

}  // namespace velta::plantweb
