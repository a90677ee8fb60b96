#pragma once
// JSON text written directly, for answers of many records: building them as QJsonObject
// and serialising costs several times the query behind them (allocations per key and
// value). Strings arrive as UTF-8 and are escaped per RFC 8259 (quote, backslash and
// control characters); numbers arrive as PostgreSQL's text of a double or an integer.
#include <QByteArray>
#include <QByteArrayView>

namespace velta::plantweb {

// "text" with JSON's escapes.
void appendJsonString(QByteArray& out, QByteArrayView utf8);
// A number as PostgreSQL printed it (its shortest exact text); null for NaN and the
// infinities, which JSON has no number for.
void appendJsonNumber(QByteArray& out, QByteArrayView text);

}  // namespace velta::plantweb
