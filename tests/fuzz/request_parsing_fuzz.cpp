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
#include <cstdint>

#include "plantweb/record_parsing.h"
#include "plantweb/request_error.h"
#include "plantweb/request_parsing.h"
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
