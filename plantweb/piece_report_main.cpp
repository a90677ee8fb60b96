// velta-piece-report --layout FILE --work DIR: the station's PDF report of one record,
// for the plant web server, which runs it as a child process with a time and memory
// limit. The record comes on standard input as JSON, {"serial": text or null,
// "values": [16 numbers as text, or null]} in the daily file's order (HAVA .. BOY3);
// the PDF goes to standard output. DIR is an empty folder the run may fill (the caller
// removes it). Exit 0 with the PDF; otherwise exit 1 (the record cannot be printed: the
// reason on standard error's one line) or 2 (wrong use), with nothing on standard output.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "output/piece_report.h"
#include "platform/error.h"

namespace {

using namespace velta;

constexpr qint64 kMaxInput = 64 * 1024;

int fail(int code, const QString& why) {
  QString line = why;
  line.replace(u'\n', u' ').replace(u'\r', u' ');
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  return code;
}

TestRecord readRecord(const QByteArray& json) {
  QJsonParseError e{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
  if (e.error != QJsonParseError::NoError || !doc.isObject()) throw Error(QStringLiteral("the record is no JSON object"));
  const QJsonObject o = doc.object();
  TestRecord r;
  const QJsonValue serial = o.value(QStringLiteral("serial"));
  if (serial.isString()) r.serino = serial.toString();
  else if (!serial.isNull()) throw Error(QStringLiteral("\"serial\" is text or null"));
  const QJsonArray values = o.value(QStringLiteral("values")).toArray();
  if (values.size() != kValueCount) throw Error(QStringLiteral("\"values\" needs %1 entries").arg(kValueCount));
  for (int i = 0; i < kValueCount; ++i) {
    const QJsonValue v = values[i];
    if (v.isNull()) continue;
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    if (!v.isString() || !ok) throw Error(QStringLiteral("value %1 is no number").arg(i + 1));
    r.values[size_t(i)] = d;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Never a window, whatever the environment says.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  const qsizetype layoutAt = args.indexOf(QStringLiteral("--layout")), workAt = args.indexOf(QStringLiteral("--work"));
  if (args.size() != 5 || layoutAt < 0 || workAt < 0 || layoutAt + 1 >= args.size() || workAt + 1 >= args.size())
    return fail(2, QStringLiteral("usage: velta-piece-report --layout FILE --work DIR < record.json > report.pdf"));
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return fail(2, QStringLiteral("standard input cannot be read"));
  const QByteArray json = in.read(kMaxInput + 1);
  if (json.size() > kMaxInput) return fail(2, QStringLiteral("the record is larger than 64 KiB"));
  try {
    const QByteArray pdf = StationReportPdf(readRecord(json), args[layoutAt + 1], args[workAt + 1]);
    for (qsizetype done = 0; done < pdf.size();) {
      const ssize_t n = ::write(STDOUT_FILENO, pdf.constData() + done, size_t(pdf.size() - done));
      if (n <= 0) return fail(1, QStringLiteral("the PDF cannot be written to standard output"));
      done += n;
    }
    return 0;
  } catch (const std::exception& e) {
    return fail(1, exceptionText(e));
  }
}
