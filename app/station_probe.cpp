#include "app/station_probe.h"

#include <algorithm>
#include <chrono>

namespace velta {

plantdb::StationSnapshot plantSnapshotOf(const Station& station) {
  plantdb::StationSnapshot s;
  switch (station.plcMachine()) {
    case PlcMachine::RealPlc: s.machine = plantdb::StationSnapshot::Machine::Plc; break;
    case PlcMachine::Simulated: s.machine = plantdb::StationSnapshot::Machine::Simulated; break;
    case PlcMachine::Unknown: break;
  }
  if (const auto link = station.plcLink()) {
    s.linkUp = link->up;
    const qint64 now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    s.linkForMs = std::max<qint64>(0, now - link->sinceMs);
  }
  return s;
}

}  // namespace velta
