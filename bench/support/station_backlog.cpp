#include "bench/support/station_backlog.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <cstdio>

#include "platform/tablestore/dataset.h"
#include "records/daily_file.h"

namespace velta::bench {

QString makeBacklog(const QString& root, int files, int records, const BacklogMaker& make) {
  const QString data = root + "/D/rododezuz/data";
  QDir().mkpath(data);
  QDir().mkpath(root + "/D/rododezuz/sistem");
  for (int f = 0; f < files; ++f) {
    const QString day = QStringLiteral("%1").arg(f + 1, 2, 10, QChar(u'0')) + QStringLiteral("032026");
    const QString name = "T" + day + "K.tkv";
    Dataset::createTable(data, name, DailyFileFields(), DailyFileIndex());
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(data + '/' + name).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO records VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?3, ?4, ?5, ?6, ?3, ?4, ?5, ?6, ?3, ?4, ?5, ?6)",
                       -1, &st, nullptr);
    for (int n = 1; n <= records; ++n) {
      const BacklogRecord r = make(day, n);
      sqlite3_bind_int(st, 1, n);
      sqlite3_bind_text(st, 2, r.serial.constData(), int(r.serial.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, r.air);
      sqlite3_bind_double(st, 4, r.load);
      sqlite3_bind_double(st, 5, r.width);
      sqlite3_bind_double(st, 6, r.length);
      if (sqlite3_step(st) != SQLITE_DONE) std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::fprintf(stderr, "commit: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
  }
  return data;
}

QByteArray serialAt(const QString& day, int minute) {
  return QStringLiteral("T%1K%2%3V").arg(day).arg(minute / 60, 2, 10, QChar(u'0')).arg(minute % 60, 2, 10, QChar(u'0')).toLatin1();
}

}  // namespace velta::bench
