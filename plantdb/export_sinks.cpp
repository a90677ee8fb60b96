#include "plantdb/export_sinks.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

#include "platform/error.h"

namespace velta::plantdb {

namespace {

void refuseExisting(const QString& path, const QString& what) {
  if (QFile::exists(path)) throw Error(QStringLiteral("%1 \"%2\" exists already; it is not replaced").arg(what, path));
}

class WorkbookSink : public ExportSink {
 public:
  WorkbookSink(const QString& path, const QString& sheetName, const QStringList& headings, std::vector<bool> numbers)
      : path_(path), sheetName_(sheetName), numbers_(std::move(numbers)) {
    refuseExisting(path, QStringLiteral("workbook"));
    for (const QString& h : headings) headings_.push_back(h.toUtf8());
    // Constant memory: each row goes to a temporary file once the next begins. The
    // temporary files go beside the workbook (a /tmp in memory would hold them all).
    tmpDir_ = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpDir_.data();
    const QByteArray file = QFile::encodeName(path);
    wb_ = workbook_new_opt(file.constData(), &options);
    if (!wb_) throw Error(QStringLiteral("workbook \"%1\" cannot be made").arg(path));
    addSheet();
  }
  ~WorkbookSink() override {
    if (wb_) lxw_workbook_free(wb_);  // not finished: no file is written
  }

  void row(const std::vector<std::optional<QByteArray>>& cells) override {
    if (next_ == kSheetRows) addSheet();
    for (size_t c = 0; c < cells.size(); ++c) {
      if (!cells[c]) continue;
      const auto col = lxw_col_t(c);
      const double v = numbers_[c] ? cells[c]->toDouble() : 0;
      // A workbook has no NaN or infinity: those stay words.
      const lxw_error e = numbers_[c] && std::isfinite(v) ? worksheet_write_number(ws_, next_, col, v, nullptr)
                                                           : worksheet_write_string(ws_, next_, col, cells[c]->constData(), nullptr);
      check(e);
    }
    ++next_;
  }

  void finish() override {
    lxw_workbook* wb = wb_;
    wb_ = nullptr;
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
      QFile::remove(path_);
      throw Error(QStringLiteral("workbook \"%1\" cannot be written: %2").arg(path_, QString::fromUtf8(lxw_strerror(e))));
    }
  }

  int parts() const override { return sheets_; }

 private:
  void addSheet() {
    ++sheets_;
    const QByteArray name =
        (sheets_ == 1 ? sheetName_ : QStringLiteral("%1 (%2)").arg(sheetName_).arg(sheets_)).toUtf8();
    ws_ = workbook_add_worksheet(wb_, name.constData());
    if (!ws_) throw Error(QStringLiteral("workbook \"%1\": sheet %2 cannot be added").arg(path_).arg(sheets_));
    for (size_t c = 0; c < headings_.size(); ++c) check(worksheet_write_string(ws_, 0, lxw_col_t(c), headings_[c].constData(), nullptr));
    next_ = 1;
  }
  void check(lxw_error e) const {
    if (e != LXW_NO_ERROR)
      throw Error(QStringLiteral("workbook \"%1\" cannot be written: %2").arg(path_, QString::fromUtf8(lxw_strerror(e))));
  }

  QString path_, sheetName_;
  std::vector<QByteArray> headings_;
  std::vector<bool> numbers_;
  QByteArray tmpDir_;
  lxw_workbook* wb_ = nullptr;
  lxw_worksheet* ws_ = nullptr;
  lxw_row_t next_ = 0;
  int sheets_ = 0;
};

// CSV lines gathered and handed on in pieces of about 256 KiB.
class CsvLines : public ExportSink {
 public:
  CsvLines(const QStringList& headings, std::vector<bool> numbers, CsvDialect dialect)
      : numbers_(std::move(numbers)), dialect_(dialect) {
    // The byte order mark tells spreadsheet programs the text is UTF-8.
    line_ = "\xEF\xBB\xBF";
    for (qsizetype c = 0; c < headings.size(); ++c) {
      if (c) line_ += dialect_.separator;
      line_ += csvField(headings[c].toUtf8(), false);
    }
    line_ += "\r\n";
  }

  void row(const std::vector<std::optional<QByteArray>>& cells) override {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c) line_ += dialect_.separator;
      if (!cells[c]) continue;
      if (numbers_[c] && dialect_.decimalSeparator != '.') {
        QByteArray number = *cells[c];
        line_ += number.replace('.', dialect_.decimalSeparator);
      } else {
        line_ += csvField(*cells[c], numbers_[c]);
      }
    }
    line_ += "\r\n";
    if (line_.size() > 256 * 1024) flush();
  }

  int parts() const override { return 1; }

 protected:
  void flush() {
    if (!line_.isEmpty()) put(line_);
    line_.clear();
  }
  virtual void put(const QByteArray& bytes) = 0;

 private:
  std::vector<bool> numbers_;
  CsvDialect dialect_;
  QByteArray line_;
};

class CsvSink : public CsvLines {
 public:
  CsvSink(const QString& path, const QStringList& headings, std::vector<bool> numbers)
      : CsvLines(headings, std::move(numbers), kCsvEnglish), file_(path) {
    refuseExisting(path, QStringLiteral("file"));
    if (!file_.open(QIODevice::WriteOnly))
      throw Error(QStringLiteral("file \"%1\" cannot be made: %2").arg(path, file_.errorString()));
    flush();
  }

  void finish() override {
    flush();
    if (!file_.commit()) throw Error(QStringLiteral("file \"%1\" cannot be written: %2").arg(file_.fileName(), file_.errorString()));
  }

 private:
  void put(const QByteArray& bytes) override {
    if (file_.write(bytes) != bytes.size())
      throw Error(QStringLiteral("file \"%1\" cannot be written: %2").arg(file_.fileName(), file_.errorString()));
  }

  QSaveFile file_;
};

class CsvStreamSink : public CsvLines {
 public:
  CsvStreamSink(std::function<bool(const QByteArray&)> write, const QStringList& headings, std::vector<bool> numbers,
                CsvDialect dialect)
      : CsvLines(headings, std::move(numbers), dialect), write_(std::move(write)) {}
  void finish() override { flush(); }

 private:
  void put(const QByteArray& bytes) override {
    if (!write_(bytes)) throw Error(QStringLiteral("the CSV's reader went away"));
  }
  std::function<bool(const QByteArray&)> write_;
};

}  // namespace

std::unique_ptr<ExportSink> makeWorkbookSink(const QString& path, const QString& sheetName,
                                             const QStringList& headings, const std::vector<bool>& numberColumns) {
  return std::make_unique<WorkbookSink>(path, sheetName, headings, numberColumns);
}

std::unique_ptr<ExportSink> makeCsvSink(const QString& path, const QStringList& headings,
                                        const std::vector<bool>& numberColumns) {
  return std::make_unique<CsvSink>(path, headings, numberColumns);
}

std::unique_ptr<ExportSink> makeCsvStreamSink(std::function<bool(const QByteArray&)> write, const QStringList& headings,
                                              const std::vector<bool>& numberColumns, CsvDialect dialect) {
  return std::make_unique<CsvStreamSink>(std::move(write), headings, numberColumns, dialect);
}

QByteArray csvField(QByteArrayView utf8, bool number) {
  if (number) return utf8.toByteArray();
  QByteArray out;
  out.reserve(utf8.size() + 3);
  out += '"';
  if (!utf8.isEmpty()) {
    const char first = utf8.front();
    if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r') out += '\'';
  }
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace velta::plantdb
