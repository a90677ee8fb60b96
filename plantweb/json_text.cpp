#include "plantweb/json_text.h"

namespace velta::plantweb {

void appendJsonString(QByteArray& out, const QByteArray& utf8) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void appendJsonNumber(QByteArray& out, const QByteArray& text) {
  // PostgreSQL writes "NaN", "Infinity" and "-Infinity"; every other output of a double
  // or an integer ("-0", "1e+20", "2.151") is a JSON number as it stands.
  if (text.isEmpty() || text.contains('N') || text.contains('I')) out += "null";
  else out += text;
}

}  // namespace velta::plantweb
