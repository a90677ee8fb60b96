// Fuzz target: what the web server reads from a request before trusting it (the session
// cookie, X-Forwarded-For, a static file's path, a serial number's beginning, account
// names, passwords, JSON bodies). Properties:
//   - nothing crashes, and a refusal is always a RequestError with status 400;
//   - a session token taken is 43 characters of base64url;
//   - the client address is the peer or one of the addresses the header lists;
//   - a static path taken has only plain names: none empty, none starting with "."
//     (so never ".."), no backslash, no control character;
//   - a serial beginning or account name taken is trimmed, within its length and free of
//     control characters.
#include <QJsonObject>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plantweb/chart_parsing.h"
#include "plantweb/limits_parsing.h"
#include "plantweb/record_parsing.h"
#include "plantweb/request_error.h"
#include "plantweb/request_parsing.h"
#include "plantweb/tolerance_csv.h"
#include "tests/fuzz/fuzz_input.h"

namespace velta::plantweb {
namespace {

using fuzz::broken;

template <class F>
void refusedWith400(F f, const char* what) {
  try {
    f();
  } catch (const RequestError& e) {
    if (e.status() != 400) broken(what, e.text());
  }
}

bool noControl(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return true;
}
bool plainText(const QString& s) { return noControl(s) && s == s.trimmed(); }

void check(const QByteArray& text) {
  const QByteArray token = sessionTokenFromCookies(text);
  if (!token.isEmpty()) {
    if (token.size() != 43) broken("token length", QString::fromLatin1(token));
    for (const char c : token)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) broken("token character");
  }

  const QString peer = QStringLiteral("10.0.0.1");
  const QString client = clientAddress(peer, text, {peer, QStringLiteral("10.0.0.2")});
  if (client != peer && !QString::fromLatin1(text).contains(client)) broken("client not from the header", client);

  if (const std::optional<QString> path = staticRelativePath(text)) {
    for (const QString& name : path->split(u'/')) {
      if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'\\') || !noControl(name))
        broken("static path name", *path);
    }
  }

  refusedWith400([&] {
    const QString s = serialPrefix(text);
    if (s.isEmpty() || s.size() > 32 || !plainText(s)) broken("serial", s);
  }, "serial refusal");
  refusedWith400([&] {
    const QString n = accountName(QString::fromUtf8(text));
    if (n.isEmpty() || n.size() > 64 || !plainText(n)) broken("account name", n);
  }, "name refusal");
  refusedWith400([&] {
    const QByteArray p = newPassword(QString::fromUtf8(text));
    if (p.size() < 10 || p.size() > 1024) broken("password length");
  }, "password refusal");
  refusedWith400([&] {
    const QJsonObject o = jsonObjectBody(text);
    for (const char* key : {"name", "password", "role"})
      refusedWith400([&] { (void)textMember(o, key); }, "member refusal");
  }, "body refusal");

  const QString utf8 = QString::fromUtf8(text);
  refusedWith400([&] {
    const std::int64_t t = localTimeParam(utf8, "from");
    if (localTimeText(t) != utf8) broken("time round trip", utf8);
  }, "time refusal");
  refusedWith400([&] { (void)quantityParam(utf8); }, "quantity refusal");
  refusedWith400([&] {
    const int p = phaseParam(utf8);
    if (p < 1 || p > 4) broken("phase");
  }, "phase refusal");
  refusedWith400([&] {
    for (const QString& n : {productName(utf8), stationName(utf8)})
      if (n.isEmpty() || n.size() > 64 || !plainText(n)) broken("product or station name", n);
  }, "name refusal");
  refusedWith400([&] {
    for (const QString& n : stationList(utf8, 20))
      if (n.isEmpty() || n.size() > 64 || !plainText(n)) broken("station list name", n);
  }, "station list refusal");
  refusedWith400([&] {
    const QStringList parts = utf8.split(u'|');
    const ChartChoice c = chartChoice(parts.value(0), parts.value(1), parts.value(2), parts.value(3));
    if (!spc::subgroupSizeFits(c.kind, c.plan.n) || c.plan.everyMinutes < 1) broken("chart choice");
  }, "chart refusal");
  refusedWith400([&] {
    const QJsonObject o = jsonObjectBody(text);
    for (const char* key : {"lsl", "usl", "target", "n", "phase", "record"}) {
      refusedWith400([&] {
        if (auto v = finiteMember(o, key); v && !std::isfinite(*v)) broken("finite member");
      }, "number refusal");
      refusedWith400([&] { (void)memberAsText(o, key); }, "member text refusal");
      refusedWith400([&] { (void)phaseMember(o); }, "phase member refusal");
      refusedWith400([&] {
        const LeftOutRecord r = recordMember(o.value(QLatin1String(key)), true);
        if (!r.day.isValid() || r.dayFile.isEmpty() || r.sirano < 0) broken("record member");
      }, "record refusal");
    }
  }, "limits body refusal");
  refusedWith400([&] {
    const ToleranceCsv csv = parseToleranceCsv(text);
    int last = 1;
    for (const ToleranceRow& r : csv.rows) {
      if (r.line <= last) broken("row lines out of order");
      last = r.line;
      if (r.product.isEmpty() || r.product.size() > 64 || !plainText(r.product)) broken("csv product", r.product);
      if (!r.station.isEmpty() && (r.station.size() > 64 || !plainText(r.station))) broken("csv station", r.station);
      if (r.phase < 1 || r.phase > 4) broken("csv phase");
      for (const auto& v : {r.lsl, r.usl, r.target})
        if (v && !std::isfinite(*v)) broken("csv number");
      if (r.lsl && r.usl && !(*r.lsl < *r.usl)) broken("csv limits order");
    }
    for (const RowRefusal& r : csv.refused)
      if (r.line < 2 || r.reason.isEmpty()) broken("csv refusal line");
    if (csv.rows.size() + csv.refused.size() > size_t(kMaxToleranceCsvRows)) broken("csv rows bound");
  }, "csv refusal");
  refusedWith400([&] {
    const QString n = recordName(text, "station");
    if (n.isEmpty() || n.size() > 64 || !noControl(n)) broken("record name", n);
  }, "record name refusal");
  refusedWith400([&] {
    const QDate d = isoDay(text, "day");
    if (!d.isValid() || d.toString(Qt::ISODate).toLatin1() != text) broken("day", QString::fromLatin1(text));
  }, "day refusal");
  refusedWith400([&] {
    const std::optional<qint64> n = wholeNumber(text, "limit", 1, 1000);
    if (n && (*n < 1 || *n > 1000)) broken("number range");
    if (!n && !text.isEmpty()) broken("number from text");
  }, "number refusal");
  refusedWith400([&] {
    const RecordKey key = decodeCursor(text);
    if (!(decodeCursor(encodeCursor(key)) == key)) broken("cursor round trip");
  }, "cursor refusal");
  refusedWith400([&] { (void)exportFormat(text); }, "format refusal");
  refusedWith400([&] { (void)exportLanguage(text); }, "language refusal");
  const char* const keys[] = {"station", "product", "quantity", "phase", "from", "to", "chart", "n", "every", "rules", "width"};
  for (const char* fuzzed : keys) {
    refusedWith400([&] {
      const ParamLookup p = [&](const char* name) -> QByteArray {
        if (std::strcmp(name, fuzzed) == 0) return text;
        if (std::strcmp(name, "station") == 0) return "PRESS-1";
        if (std::strcmp(name, "quantity") == 0) return "load";
        if (std::strcmp(name, "phase") == 0) return "2";
        return {};
      };
      const ChartQuery q = chartQuery(p, 1773014400);
      if (!plainText(q.series.station) || q.series.station.isEmpty()) broken("chart station", q.series.station);
      if (q.series.phase < 1 || q.series.phase > 4) broken("chart phase");
      if (q.series.to <= q.series.from) broken("chart period");
      if (!spc::subgroupSizeFits(q.kind, q.plan.n)) broken("chart subgroup size");
      if (q.width < 1 || q.width > kMaxChartWidth) broken("chart width");
      if (!q.plan.everyPiece && (q.plan.everyMinutes < 1 || q.plan.everyMinutes > 1440)) broken("chart plan");
    }, "chart refusal");
  }
  refusedWith400([&] { (void)dayStart(text, 0); }, "day refusal");

  const QString expected = expectedOrigin({}, false, text);
  if (!expected.isEmpty() && !expected.startsWith(QLatin1String("http://"))) broken("origin scheme", expected);
  if (originAllowed(text, QString())) broken("an origin matched nothing");
}

}  // namespace
}  // namespace velta::plantweb

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velta::plantweb::check(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
