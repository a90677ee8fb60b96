#pragma once
// What the station tells the plant forwarder of its PLC: the machine behind the items,
// whether the link is up and for how long. Reads only what the station keeps for any
// thread (atomics), so the forwarder's thread never waits for a tick. The station must
// outlive every call: the probe is taken from the forwarder before the station goes.
#include "app/station.h"
#include "plantdb/station_state.h"

namespace velta {

plantdb::StationSnapshot plantSnapshotOf(const Station& station);

}  // namespace velta
