// CHECK and REPAIR of a scenery library: its findings printed one a line, and
// the sections whose folders are gone cut out under the edit lock.
#pragma once

#include <cstdint>
#include <string>

/// What a health run is asked to look at.
struct HealthRequest {
  std::string libraryFolder;  // the folder that holds scenery.cfg
  std::string simulator;      // the simulator "sim:<name>" named; "" for a folder
  bool repair = false;        // REPAIR: cut what the findings mark as repairable
};

/// CHECK: prints each finding of the library (and of the copy the simulator
/// reads in its place, where Windows keeps one), writing nothing; 0 when
/// nothing was found, 2 when findings were printed, 1 when a file could not
/// be read or its state cannot be told (why, on standard error).
/// REPAIR: cuts the sections whose folders are gone, a copy of each file kept
/// beside it before its first change, and prints one "removed" line a cut;
/// 0 when done or nothing was to do, 1 when not done.
int32_t CheckLibraryHealth(const HealthRequest& request);
