#pragma once
// Finished answers of costly read-only routes (charts), kept in memory. The caller's key
// names the request and the state of what the answer is made from (a token read from the
// database before the answer is made), so changed data makes a new key and the old answer
// simply ages out. One answer per key is made at a time: callers asking for a key that is
// being made wait for it instead of making it again.
// Size: the answers' bytes, at most maxBytes (the least recently used go first; 0 keeps
// nothing). Thread-safe.
#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>

namespace velta::plantweb {

class AnswerCache {
 public:
  explicit AnswerCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // The kept answer for `key`, or the one `make` makes on the calling thread. An exception
  // from `make` reaches its caller; whoever waited for that key then makes it itself.
  QByteArray answer(const QByteArray& key, const std::function<QByteArray()>& make);

  bool keeps() const { return maxBytes_ > 0; }
  std::size_t bytes() const;
  std::int64_t hits() const;

 private:
  struct Entry {
    QByteArray value;
    bool ready = false;
    std::list<QByteArray>::iterator use;  // in uses_ once ready
  };
  void keep(const QByteArray& key, QByteArray value);  // under m_

  const std::size_t maxBytes_;
  mutable std::mutex m_;
  std::condition_variable made_;
  std::map<QByteArray, Entry> entries_;
  std::list<QByteArray> uses_;  // ready keys, most recently used first
  std::size_t bytes_ = 0;
  std::int64_t hits_ = 0;
};

}  // namespace velta::plantweb
