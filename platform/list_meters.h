// "tessun --list-meters": one discovery, one line per meter found, no window, no lock.
#pragma once

namespace tessun {

// Prints "ADDRESSTEXT<TAB>display name" per meter and returns 0; when discovery posts a notice
// (no radio, no meter) prints its text on standard error and returns 1.
int RunListMeters(int argc, char** argv);

}  // namespace tessun
