/*
 * Memoizes answers by key within a byte budget, evicting least recently used. A key's entry is
 * placed unready while its maker runs outside the lock, and other callers wait on made_ until
 * keep() marks it ready or it is erased.
 */
#include "plantweb/answer_cache.h"

namespace velta::plantweb {

QByteArray AnswerCache::answer(const QByteArray& key, const std::function<QByteArray()>& make) {
  if (maxBytes_ == 0) return make();
  std::unique_lock lock(m_);
  // A loop, because a woken waiter may find the entry gone and then makes the answer itself.
  for (;;) {
    auto it = entries_.find(key);
    if (it == entries_.end()) break;
    if (it->second.ready) {
      uses_.splice(uses_.begin(), uses_, it->second.use);
      ++hits_;
      return it->second.value;
    }
    made_.wait(lock);  // another caller is making it; it is kept or given up when we wake
  }
  entries_.emplace(key, Entry{});
  lock.unlock();
  QByteArray value;
  try {
    value = make();
  } catch (...) {
    lock.lock();
    entries_.erase(key);
    made_.notify_all();
    throw;
  }
  lock.lock();
  keep(key, value);
  made_.notify_all();
  return value;
}

void AnswerCache::keep(const QByteArray& key, QByteArray value) {
  if (std::size_t(value.size()) > maxBytes_) {
    // Too big to keep: the waiters make their own.
    entries_.erase(key);
    return;
  }
  bytes_ += std::size_t(value.size());
  // The new key's unready entry is not yet in uses_, so it is never evicted here.
  while (bytes_ > maxBytes_ && !uses_.empty()) {
    auto old = entries_.find(uses_.back());
    bytes_ -= std::size_t(old->second.value.size());
    entries_.erase(old);
    uses_.pop_back();
  }
  Entry& e = entries_[key];
  e.value = std::move(value);
  e.ready = true;
  uses_.push_front(key);
  e.use = uses_.begin();
}

std::size_t AnswerCache::bytes() const {
  std::lock_guard lock(m_);
  return bytes_;
}

std::int64_t AnswerCache::hits() const {
  std::lock_guard lock(m_);
  return hits_;
}

}  // namespace velta::plantweb
