// A firmware image for the simulator only: the form a meter's maker ships (a 0xF000-byte
// program and the trailer 55 AA 55 AA), with contents that no meter could run, marked as such.
#pragma once

#include <cstdint>
#include <vector>

namespace tessun::sim {

// The same bytes at every call: the marker kSimTestImageMarker (ports.h), then a fixed
// pseudo-random fill, then the trailer. The program offers it to simulated meters only.
std::vector<uint8_t> SimTestFirmwareImage();

}  // namespace tessun::sim
