// What the station tells the plant database of its PLC link: up or down as the real link
// to a simulated PLC on loopback is, and since when (the steady clock's moment of the
// change), read from another thread while the ticks run.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "app/station.h"
#include "platform/itemserver/wire/sim/modbus_peer.h"
#include "tests/app/wire_station.h"

namespace velta::test {
namespace {

using namespace std::chrono_literals;

qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(PlcLinkState, FollowsTheRealLinkAndKeepsTheMomentOfEachChange) {
  PlcMemory memory(256, 256, 2000);
  const std::unique_ptr<PeerServer> peer = startPeer(memory, true);
  const int port = peer->port();
  WireStation ws(true, port);
  Station& station = ws.start();
  EXPECT_FALSE(station.plcLink().has_value());  // no tick yet

  // The plant forwarder's thread reads it all along; it must never see a torn state.
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop) {
      if (const auto l = station.plcLink()) {
        EXPECT_GT(l->sinceMs, 0);
        ++reads;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto tickUntil = [&](bool up) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      ws.tick();
      const auto l = station.plcLink();
      if (l && l->up == up) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };

  const qint64 beforeUp = steadyMs();
  ASSERT_TRUE(tickUntil(true));
  const Station::LinkView up = *station.plcLink();
  EXPECT_GE(up.sinceMs, beforeUp);
  EXPECT_LE(up.sinceMs, steadyMs());
  EXPECT_EQ(station.form().statusPanel(0), kConnectionUp);
  EXPECT_EQ(station.plcMachine(), PlcMachine::RealPlc);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(20ms);
    ws.tick();
  }
  EXPECT_EQ(station.plcLink()->sinceMs, up.sinceMs);  // still up: the moment stays

  // The PLC goes away.
  const qint64 stopped = steadyMs();
  peer->stop();
  ASSERT_TRUE(tickUntil(false));
  const Station::LinkView down = *station.plcLink();
  EXPECT_GE(down.sinceMs, stopped);
  EXPECT_EQ(station.form().statusPanel(0), kConnectionDown);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(20ms);
    ws.tick();
  }
  EXPECT_FALSE(station.plcLink()->up);
  EXPECT_EQ(station.plcLink()->sinceMs, down.sinceMs);

  // And comes back on its port.
  const qint64 restarted = steadyMs();
  peer->start(port);
  ASSERT_TRUE(tickUntil(true));
  EXPECT_GE(station.plcLink()->sinceMs, restarted);
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(ws.failures.isEmpty()) << ws.failures.join("; ").toStdString();
  ws.finish();
  peer->stop();
}

}  // namespace
}  // namespace velta::test
