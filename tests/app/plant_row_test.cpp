// The station's row in the plant database against the real PLC link: the real station on
// the real item server over Modbus TCP to a simulated PLC on loopback, its forwarder
// asking it through the program's probe, a real PostgreSQL. The row says the link is up
// while the PLC answers and down, from about the moment it went, once it stopped.
#include <gtest/gtest.h>

#include "app/station_probe.h"
#include "plantdb/plant_forwarder.h"
#include "plantdb/start_plant_forwarding.h"
#include "platform/itemserver/wire/sim/modbus_peer.h"
#include "tests/app/wire_station.h"
#include "tests/plantdb/pg_server.h"

namespace velta::test {
namespace {

using namespace std::chrono_literals;

TEST(PlantRow, TellsTheRealLinkOfTheStation) {
  PgServer server;
  server.query("CREATE ROLE press_1 LOGIN IN ROLE velta_station");
  PlcMemory memory(256, 256, 2000);
  const std::unique_ptr<PeerServer> peer = startPeer(memory, true);
  WireStation ws(true, peer->port());
  Station& station = ws.start();

  plantdb::PlantConfig config;
  config.connection = QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=press_1").arg(server.port());
  config.station = QStringLiteral("PRESS-1");
  plantdb::ForwarderSettings s = plantdb::stationForwarderSettings(DriveMap(ws.root.path()), config);
  s.idleMs = 50;
  s.stateSink = [](const QString&) {};
  plantdb::PlantForwarder forwarder(s);
  forwarder.setStationProbe([&station] { return plantSnapshotOf(station); });
  forwarder.start();

  const auto row = [&](const QByteArray& expr) {
    if (server.query("SELECT to_regclass('station_state') IS NULL").value(0, 0) == "t") return QByteArray();
    const plantdb::PgResult r = server.query("SELECT " + expr + " FROM station_state WHERE station = 'PRESS-1'");
    return r.rows() == 1 && !r.isNull(0, 0) ? r.value(0, 0) : QByteArray();
  };
  // Ticks go on while the row is looked at, as the station's timer would.
  const auto tickUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      ws.tick();
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };

  ASSERT_TRUE(tickUntil([&] { return row("link_up::text") == "true"; }));
  EXPECT_EQ(row("plc_machine"), "plc");
  EXPECT_EQ(station.form().statusPanel(0), kConnectionUp);

  peer->stop();
  const QByteArray stoppedAt = server.query("SELECT now()::text").value(0, 0);
  ASSERT_TRUE(tickUntil([&] { return row("link_up::text") == "false"; }));
  EXPECT_EQ(station.form().statusPanel(0), kConnectionDown);
  // Down since about the PLC's going (the station's timeout and a tick after it).
  const double since = row("extract(epoch FROM link_since - '" + stoppedAt + "'::timestamptz)").toDouble();
  EXPECT_GE(since, -1.0);
  EXPECT_LE(since, 5.0);

  forwarder.setStationProbe({});
  forwarder.stop();
  EXPECT_TRUE(ws.failures.isEmpty()) << ws.failures.join("; ").toStdString();
  ws.finish();
}

}  // namespace
}  // namespace velta::test
