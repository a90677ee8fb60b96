/*
 * Registers the HTTP routes for products, product plans, tolerance limits, baselines and notes,
 * and turns each request's query or JSON body into checked values before calling the store
 * functions. Reads go through `reading` with a viewer's right and always answer 200. Writes go
 * through `writing` with an engineer's right, an Actor for the audit and a status fixed per route.
 * Both take a database link from `c.links` and run inside `c.guarded`. The CSV import is
 * registered on its own because its answer is either 200 with a count or 400 with a list of
 * refused rows.
 */
#include "plantweb/limits_routes.h"

#include <httplib.h>

#include <QJsonArray>

#include "plantweb/baseline_store.h"
#include "plantweb/limits_parsing.h"
#include "plantweb/limits_store.h"
#include "plantweb/notes.h"
#include "plantweb/request_error.h"
#include "plantweb/request_parsing.h"
#include "plantweb/tolerance_csv.h"

namespace velta::plantweb {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Reads the raw bytes `param` returns for the query parameter as UTF-8.
QString text(const httplib::Request& req, const char* name) { return QString::fromUtf8(param(req, name)); }

// Reads the whole request body as one JSON object through `jsonObjectBody`.
QJsonObject body(const httplib::Request& req) { return jsonObjectBody(QByteArray::fromStdString(req.body)); }

// An optional name: absent, null or empty means none.
QString optionalName(const QJsonObject& o, const char* key, QString (*parse)(const QString&)) {
  // `memberAsText` already yields empty for absent or null, and trimming first makes a blank text
  // such as "  " count as no name too. Only a non-blank text reaches `parse`.
  const QString t = memberAsText(o, key).trimmed();
  return t.isEmpty() ? QString() : parse(t);
}

// An absent query parameter means no filter. A present but empty one such as `?station=` still
// goes to `parse`, whose 1-to-64-character rule refuses it rather than treating it as "all".
std::optional<QString> filterName(const httplib::Request& req, const char* name, QString (*parse)(const QString&)) {
  if (!req.has_param(name)) return std::nullopt;
  return parse(text(req, name));
}

// A series needs a station, quantity and phase. The product is the only optional part, and its
// empty QString stands for "no named product".
SeriesChoice seriesMember(const QJsonObject& o) {
  SeriesChoice s;
  s.station = stationName(memberAsText(o, "station"));
  s.product = optionalName(o, "product", productName);
  s.quantity = quantityParam(memberAsText(o, "quantity"));
  s.phase = phaseMember(o);
  return s;
}

ChartChoice chartMember(const QJsonObject& o) {
  // Absent chart members arrive as empty texts, which `chartChoice` fills with its defaults, e.g.
  // `{}` gives xbar-r with n 5 every 60 minutes.
  return chartChoice(memberAsText(o, "chart"), memberAsText(o, "n"), memberAsText(o, "every"), memberAsText(o, "everyPiece"));
}

// The member's key doubles as the parameter name in `localTimeParam`'s error text.
std::int64_t timeMember(const QJsonObject& o, const char* key) { return localTimeParam(memberAsText(o, key), key); }

// Reads with a viewer's right; writes with an engineer's, the role checked before the
// body is read, so a viewer is told 403 whatever it sent.
void reading(httplib::Server& s, RouteContext& c, const char* path,
             std::function<QJsonObject(const httplib::Request&, plantdb::PgLink&)> answer) {
  // `c` is captured by reference, so the RouteContext must outlive the server; `answer` is copied
  // into the handler.
  s.Get(path, [&c, answer](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      // The link is taken before the sign-in check because `signedIn` needs the database to look
      // up the account.
      auto link = c.links.take();
      c.signedIn(req, *link, Role::Viewer);
      sendJson(res, 200, answer(req, *link));
    });
  });
}

void writing(httplib::Server& s, RouteContext& c, const char* path, int status,
             std::function<QJsonObject(const httplib::Request&, plantdb::PgLink&, const Actor&)> answer) {
  s.Post(path, [&c, status, answer](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] {
      auto link = c.links.take();
      const Account a = c.signedIn(req, *link, Role::Engineer);
      // The answer runs only after the engineer check has passed, and the Actor built from the
      // account and request is what the store writes into its audit entries.
      sendJson(res, status, answer(req, *link, c.actor(a, req)));
    });
  });
}

// Does what `writing` does by hand: engineer sign-in first, then the body, which here is CSV text,
// not JSON.
void importLimits(RouteContext& c, const httplib::Request& req, httplib::Response& res) {
  auto link = c.links.take();
  const Account a = c.signedIn(req, *link, Role::Engineer);
  // The file name may be empty. It only labels the audit entry and each row's source.
  const QString file = freeText(text(req, "file"), "file", 200, true);
  // Rows refused while parsing stay in `csv.refused`. `importToleranceLimits` adds its own
  // refusals to them and sorts all of them by line.
  const ToleranceCsv csv = parseToleranceCsv(QByteArray::fromStdString(req.body));
  const ToleranceImport done = importToleranceLimits(*link, csv, file, c.actor(a, req));
  // Any refused row, from parsing or from the database checks, means the store inserted nothing,
  // so the client gets 400 and every reason.
  if (!done.refused.empty()) {
    QJsonArray refused;
    for (const RowRefusal& r : done.refused)
      refused.append(QJsonObject{{QStringLiteral("line"), r.line}, {QStringLiteral("reason"), r.reason}});
    // The total counts parsed and unparsed rows. For example, 10 parsed rows, 2 refused at parse
    // and 1 more with an unknown product gives "3 of 12 rows refused". Because the list is sorted,
    // `front()` is the earliest line.
    QJsonObject answer{{QStringLiteral("error"), QStringLiteral("%1 of %2 rows refused (first on line %3); nothing was imported")
                                                     .arg(done.refused.size())
                                                     .arg(csv.rows.size() + csv.refused.size())
                                                     .arg(done.refused.front().line)},
                       {QStringLiteral("refused"), refused}};
    sendJson(res, 400, answer);
    return;
  }
  sendJson(res, 200, QJsonObject{{QStringLiteral("imported"), done.imported}, {QStringLiteral("language"), csv.language}});
}

}  // namespace

void addLimitsRoutes(httplib::Server& s, RouteContext& c) {
  reading(s, c, "/api/products", [](const httplib::Request&, plantdb::PgLink& link) {
    return QJsonObject{{QStringLiteral("products"), listProducts(link)}};
  });
  // Answers 201 with the new product. The description may be empty, with at most 500 characters.
  writing(s, c, "/api/products", 201, [](const httplib::Request& req, plantdb::PgLink& link, const Actor& by) {
    const QJsonObject b = body(req);
    return addProduct(link, productName(memberAsText(b, "name")), freeText(memberAsText(b, "description"), "description", 500, true), by);
  });

  reading(s, c, "/api/product-plan", [](const httplib::Request& req, plantdb::PgLink& link) {
    const std::optional<QString> station = filterName(req, "station", stationName);
    // No filter becomes an empty QString, which `listProductPlan` sends as NULL, meaning every
    // station.
    return QJsonObject{{QStringLiteral("plan"), listProductPlan(link, station.value_or(QString()))}};
  });
  writing(s, c, "/api/product-plan", 201, [](const httplib::Request& req, plantdb::PgLink& link, const Actor& by) {
    const QJsonObject b = body(req);
    // An absent or blank product plans "no named product" for the station from `validFrom`.
    return setProductPlan(link, stationName(memberAsText(b, "station")), optionalName(b, "product", productName),
                          timeMember(b, "validFrom"), freeText(memberAsText(b, "reason"), "reason", 500, true), by);
  });

  reading(s, c, "/api/tolerance-limits", [](const httplib::Request& req, plantdb::PgLink& link) {
    ToleranceFilter f;
    f.product = filterName(req, "product", productName);
    f.station = filterName(req, "station", stationName);
    // Each filter is applied only when its parameter is present; absent ones stay unset in the
    // ToleranceFilter.
    if (req.has_param("quantity")) f.quantity = quantityParam(text(req, "quantity"));
    if (req.has_param("phase")) f.phase = phaseParam(text(req, "phase"));
    return QJsonObject{{QStringLiteral("limits"), listToleranceLimits(link, f)}};
  });
  writing(s, c, "/api/tolerance-limits", 201, [](const httplib::Request& req, plantdb::PgLink& link, const Actor& by) {
    const QJsonObject b = body(req);
    ToleranceWord w;
    w.product = optionalName(b, "product", productName);
    // A blank station makes the word hold for all stations. A blank product gives product id 0 in
    // the store, i.e. no product.
    w.station = optionalName(b, "station", stationName);
    w.quantity = quantityParam(memberAsText(b, "quantity"));
    w.phase = phaseMember(b);
    // lsl, usl and target may each be absent. Both limits absent is a withdrawal, which
    // `setToleranceLimits` checks with `checkTolerance`.
    w.lsl = finiteMember(b, "lsl");
    w.usl = finiteMember(b, "usl");
    w.target = finiteMember(b, "target");
    w.validFrom = timeMember(b, "validFrom");
    return setToleranceLimits(link, w, by);
  });
  // Not wrapped by `writing`, because `importLimits` chooses between a 200 and a 400 answer
  // itself.
  s.Post("/api/tolerance-limits/import", [&c](const httplib::Request& req, httplib::Response& res) {
    c.guarded(res, [&] { importLimits(c, req, res); });
  });

  reading(s, c, "/api/baselines", [](const httplib::Request& req, plantdb::PgLink& link) {
    std::optional<spc::Quantity> quantity;
    std::optional<int> phase;
    if (req.has_param("quantity")) quantity = quantityParam(text(req, "quantity"));
    if (req.has_param("phase")) phase = phaseParam(text(req, "phase"));
    return QJsonObject{{QStringLiteral("baselines"), listBaselines(link, filterName(req, "station", stationName),
                                                                   filterName(req, "product", productName), quantity, phase)}};
  });
  writing(s, c, "/api/baselines", 201, [](const httplib::Request& req, plantdb::PgLink& link, const Actor& by) {
    const QJsonObject b = body(req);
    BaselineRequest q;
    q.series = seriesMember(b);
    q.chart = chartMember(b);
    q.from = timeMember(b, "from");
    q.to = timeMember(b, "to");
    q.validFrom = timeMember(b, "validFrom");
    q.reason = freeText(memberAsText(b, "reason"), "reason", 500, true);
    // `leftOut` may be absent or null, meaning no points left out. Any other non-array value is
    // refused here instead of being read as an empty list.
    const QJsonValue leftOut = b.value(QLatin1String("leftOut"));
    if (!leftOut.isUndefined() && !leftOut.isNull() && !leftOut.isArray())
      throw RequestError(400, QStringLiteral("leftOut is a list of records, each with its reason"));
    // For an absent or null member, `toArray()` yields an empty array, so the loop below adds
    // nothing.
    const QJsonArray points = leftOut.toArray();
    if (points.size() > 1000) throw RequestError(400, QStringLiteral("at most 1000 points left out"));
    // Each left-out point must carry its own reason (`withReason` true).
    for (const QJsonValue v : points) q.leftOut.push_back(recordMember(v, true));
    return saveBaseline(link, q, by);
  });
  // Withdrawing a baseline names the series and chart like saving one, but carries no period or
  // left-out points.
  writing(s, c, "/api/baselines/withdraw", 201, [](const httplib::Request& req, plantdb::PgLink& link, const Actor& by) {
    const QJsonObject b = body(req);
    return withdrawBaseline(link, seriesMember(b), chartMember(b), timeMember(b, "validFrom"),
                            freeText(memberAsText(b, "reason"), "reason", 500, true), by);
  });

  reading(s, c, "/api/notes", [](const httplib::Request& req, plantdb::PgLink& link) {
    // Every notes parameter is required; `localTimeParam` refuses an empty or absent time.
    const std::int64_t from = localTimeParam(text(req, "from"), "from");
    const std::int64_t to = localTimeParam(text(req, "to"), "to");
    // A period of zero length is refused, e.g. from and to both at 08:00.
    if (to <= from) throw RequestError(400, QStringLiteral("the period must end after it starts"));
    return listNotes(link, stationName(text(req, "station")), quantityParam(text(req, "quantity")),
                     phaseParam(text(req, "phase")), from, to);
  });
  writing(s, c, "/api/notes", 201, [](const httplib::Request& req, plantdb::PgLink& link, const Actor& by) {
    const QJsonObject b = body(req);
    NoteRequest n;
    n.series = seriesMember(b);
    n.pointTime = timeMember(b, "time");
    const QJsonValue record = b.value(QLatin1String("record"));
    // The record is optional for a note and, unlike a left-out point, carries no reason.
    if (!record.isUndefined() && !record.isNull()) n.record = recordMember(record, false);
    // The note's text must not be empty and holds at most 2000 characters.
    n.text = freeText(memberAsText(b, "text"), "text", 2000, false);
    return addNote(link, n, by);
  });
}

}  // namespace velta::plantweb
