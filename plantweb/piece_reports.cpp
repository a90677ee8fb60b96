/*
 * Makes a record's PDF by handing its serial and values as compact JSON to a helper program and
 * taking the PDF from the helper's output. pdf first checks the layout setting and builds the
 * input, then takes a turn from acquire. acquire lets at most children_ runs go at once and waits
 * up to maxWait_ for one, and the Turn guard gives the turn back through release on every way out.
 * Each run gets a fresh scratch folder, time and memory limits and a reduced environment, and each
 * kind of ending maps to its own RequestError.
 */
#include "plantweb/piece_reports.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

#include "plantdb/copy_text.h"
#include "plantweb/child_process.h"
#include "plantweb/request_error.h"

namespace velta::plantweb {

namespace {

QString besideThisProgram(const QString& name) {
  // /proc/self/exe is resolved to its real path, so a symlinked launch still finds the helper
  // beside the actual executable.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QFileInfo(self).absolutePath() + u'/' + name;
}

// What the child gets of the server's environment: where it finds its libraries, fonts
// and scratch space, and its language; never the rest (PGPASSWORD, say).
QStringList childEnvironment(const QString& runtimeDir) {
  // offscreen lets the child's Qt draw without a display, and its runtime folder is the run's own
  // scratch folder.
  QStringList env{QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_RUNTIME_DIR=") + runtimeDir};
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "LC_CTYPE", "TZ", "TMPDIR", "FONTCONFIG_FILE",
                           "FONTCONFIG_PATH", "QT_PLUGIN_PATH", "LD_LIBRARY_PATH"}) {
    if (qEnvironmentVariableIsSet(name))
      env << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
  }
  return env;
}

// A whole PDF: its header first and its end-of-file mark within the last bytes.
bool wholePdf(const QByteArray& b) {
  // Looking for %%EOF only in the last 1024 bytes keeps the test cheap on a large PDF while still
  // catching output cut short.
  return b.startsWith("%PDF-") && b.right(1024).contains("%%EOF");
}

// The child says why it failed on its last line (Qt may have warned before it).
QString lastLine(const QByteArray& text) {
  QString s = QString::fromUtf8(text).trimmed();
  const qsizetype nl = s.lastIndexOf(u'\n');
  // Example: "QFont warning\nlayout not found\n" is trimmed and gives "layout not found"; the
  // result is capped at 300 characters for the error text.
  if (nl >= 0) s = s.mid(nl + 1);
  return s.left(300);
}

}  // namespace

PieceReports::PieceReports(const WebConfig& config, std::chrono::milliseconds maxWait)
    : layout_(config.reportLayout),
      program_(config.reportProgram.isEmpty() ? besideThisProgram(QStringLiteral("velta-piece-report"))
                                              : config.reportProgram),
      timeoutS_(config.reportTimeoutS),
      memoryMb_(config.reportMemoryMb),
      children_(config.reportChildren),
      maxWait_(maxWait) {}

bool PieceReports::acquire() {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the mutex, so a turn freed before the wait began is still seen.
  // The result is false after maxWait_ passes with no free turn.
  if (!freed_.wait_for(lock, maxWait_, [&] { return running_ < children_; })) return false;
  ++running_;
  return true;
}

void PieceReports::release() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  // Notifies after unlocking so the woken waiter can take the mutex at once; one waiter is woken
  // per freed turn.
  freed_.notify_one();
}

QByteArray PieceReports::pdf(const TestRecord& record) {
  // Configuration is checked and input built before acquire, so these 503 answers never take a
  // turn.
  if (layout_.isEmpty())
    throw RequestError(503, QStringLiteral("no report layout is set up on this server (report-layout)"));
  if (!QFileInfo(layout_).isReadable())
    throw RequestError(503, QStringLiteral("the report layout file of this server cannot be read"));

  // Values go as PostgreSQL's exact texts, so the child reads back every bit.
  QJsonArray values;
  for (const auto& v : record.values) {
    // A missing value stays a JSON null in its place, so index i in the child's array is still the
    // record's value i.
    if (!v) {
      values.append(QJsonValue::Null);
      continue;
    }
    QByteArray text;
    plantdb::appendDouble(text, *v);
    values.append(QString::fromLatin1(text));
  }
  const QByteArray input =
      QJsonDocument(QJsonObject{{QStringLiteral("serial"), record.serino ? QJsonValue(*record.serino) : QJsonValue()},
                                {QStringLiteral("values"), values}})
          .toJson(QJsonDocument::Compact);

  if (!acquire())
    throw RequestError(503, QStringLiteral("too many reports are being made at once; try again in a moment"));
  // Releases the turn on return and on every throw below, so a failed run never keeps its slot.
  struct Turn {
    PieceReports* owner;
    ~Turn() { owner->release(); }
  } turn{this};

  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velta-piece-report-XXXXXX"));
  if (!work.isValid()) throw RequestError(500, QStringLiteral("no scratch folder for the report can be made"));
  ChildLimits limits;
  limits.timeoutMs = timeoutS_ * 1000;
  // Megabytes become bytes: 512 becomes 536,870,912.
  limits.memoryBytes = qint64(memoryMb_) << 20;
  const ChildRun run = runChild(program_, {QStringLiteral("--layout"), layout_, QStringLiteral("--work"), work.path() + QStringLiteral("/station")},
                                input, limits, childEnvironment(work.path()));
  const QString why = lastLine(run.err);
  switch (run.end) {
    case ChildRun::End::NotStarted:
      // The start failure's details go only to the server's log; the client gets a general
      // message.
      std::fprintf(stderr, "velta-plant-web: report program: %s\n", run.err.constData());
      throw RequestError(503, QStringLiteral("the report program cannot be started on this server"));
    case ChildRun::End::TimedOut:
      throw RequestError(503, QStringLiteral("the report took longer than %1 s and was stopped").arg(timeoutS_));
    case ChildRun::End::OutputTooLarge:
      throw RequestError(500, QStringLiteral("the report grew beyond %1 MiB and was stopped").arg(limits.maxOutputBytes >> 20));
    case ChildRun::End::Signalled:
      throw RequestError(500, QStringLiteral("the report program ended abnormally (signal %1; a layout beyond the "
                                             "memory limit of %2 MiB ends so)%3")
                                  .arg(run.signal).arg(memoryMb_).arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    case ChildRun::End::Exited:
      break;
  }
  if (run.exitCode != 0)
    throw RequestError(500, QStringLiteral("the report could not be made: %1")
                                .arg(why.isEmpty() ? QStringLiteral("exit status %1").arg(run.exitCode) : why));
  if (!wholePdf(run.out)) throw RequestError(500, QStringLiteral("the report program gave no whole PDF"));
  return run.out;
}

}  // namespace velta::plantweb
