// The kept answers on their own: one making per key however many ask at once, a failed
// making leaves the key to the next caller, the least recently used go first, 0 keeps none.
#include "plantweb/answer_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velta::plantweb {
namespace {

TEST(AnswerCache, CallersAskingForAKeyBeingMadeWaitForItInsteadOfMakingItAgain) {
  AnswerCache cache(1 << 20);
  std::atomic<int> made{0}, started{0};
  std::vector<QByteArray> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      ++started;
      got[std::size_t(i)] = cache.answer("chart", [&] {
        ++made;
        // Long enough for the others to arrive while it is being made.
        while (started < 8) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return QByteArray("answer");
      });
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made, 1);
  for (const QByteArray& g : got) EXPECT_EQ(g, QByteArray("answer"));
  EXPECT_EQ(cache.hits(), 7);
}

TEST(AnswerCache, AFailedMakingReachesItsCallerAndTheNextCallerMakesTheKey) {
  AnswerCache cache(1 << 20);
  EXPECT_THROW(cache.answer("chart", []() -> QByteArray { throw std::runtime_error("database gone"); }),
               std::runtime_error);
  int made = 0;
  EXPECT_EQ(cache.answer("chart", [&] { ++made; return QByteArray("second"); }), QByteArray("second"));
  EXPECT_EQ(cache.answer("chart", [&] { ++made; return QByteArray("third"); }), QByteArray("second"));
  EXPECT_EQ(made, 1);
}

TEST(AnswerCache, TheLeastRecentlyUsedAnswersGoFirstToStayWithinTheBytes) {
  AnswerCache cache(10);
  std::vector<std::string> made;
  auto ask = [&](const char* key) {
    return cache.answer(key, [&] { made.push_back(key); return QByteArray(4, key[0]); });
  };
  ask("a");
  ask("b");
  ask("a");  // kept; a is now used more recently than b
  ask("c");  // 12 bytes: b goes
  ask("a");
  ask("b");  // made again; c, used least recently, goes
  ask("a");
  ask("c");
  EXPECT_EQ(made, (std::vector<std::string>{"a", "b", "c", "b", "c"}));
  EXPECT_LE(cache.bytes(), 10u);
  // An answer larger than the whole cache is answered, never kept.
  int big = 0;
  cache.answer("big", [&] { ++big; return QByteArray(11, 'x'); });
  cache.answer("big", [&] { ++big; return QByteArray(11, 'x'); });
  EXPECT_EQ(big, 2);
}

TEST(AnswerCache, NoBytesKeepNothing) {
  AnswerCache cache(0);
  int made = 0;
  for (int i = 0; i < 3; ++i) cache.answer("chart", [&] { ++made; return QByteArray("x"); });
  EXPECT_EQ(made, 3);
}

}  // namespace
}  // namespace velta::plantweb
