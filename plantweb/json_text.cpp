#include "plantweb/json_text.h"

namespace velta::plantweb {

void appendJsonString(QByteArray& out, QByteArrayView utf8) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // Runs of characters that need no escape are appended whole.
  qsizetype plain = 0;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(utf8.sliced(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(utf8.sliced(plain));
  out += '"';
}

void appendJsonNumber(QByteArray& out, QByteArrayView text) {
  // PostgreSQL writes "NaN", "Infinity" and "-Infinity"; every other output of a double
  // or an integer ("-0", "1e+20", "2.151") is a JSON number as it stands.
  if (text.isEmpty() || text.contains('N') || text.contains('I')) out += "null";
  else out.append(text);
}

}  // namespace velta::plantweb
