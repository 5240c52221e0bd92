// A wine prefix for the tests of the Linux build, in which simulators' paths
// are named as a simulator under wine reads them.
#pragma once

#include <optional>
#include <string>

#include "testing/temp_folder.h"

/// On Linux, a wine prefix in a scratch folder that WINEPREFIX names while
/// the object lives, with the drive letters of a fresh one: C: its drive_c and
/// Z: the root folder, so that SimulatorPath names every Linux folder. On
/// Windows nothing: a path is the simulator's as it stands.
class ScratchWinePrefix {
 public:
  ScratchWinePrefix();
  ~ScratchWinePrefix();
  ScratchWinePrefix(const ScratchWinePrefix&) = delete;
  ScratchWinePrefix& operator=(const ScratchWinePrefix&) = delete;

  /// Gives the prefix the known folders of a fresh one (C:\\ProgramData and the
  /// user pilot's AppData, Local AppData and Documents), as its registry names
  /// them. On Windows nothing: the system's own are there.
  void NameKnownFolders();

 private:
  TempFolder folder_;
  std::optional<std::string> saved_;
};
