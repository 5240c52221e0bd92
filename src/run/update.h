// The one editing run: load the library, back it up once, add or remove the
// product's section, write the library back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/placement.h"

/// What an editing run is asked to do, as the command line gave it.
struct UpdateRequest {
  std::string libraryFolder;  // the folder that holds scenery.cfg
  std::string mode;           // "ADD", "REMOVE" or "STATUS", in any letter case
  std::string productFolder;
  std::string productTitle;
  Placement placement;     // ADD: where the new section goes in the layer order
  bool readsUtf8 = false;  // the library's simulator reads it as UTF-8, ASCII alone included
};

/// How an editing run ended.
struct UpdateOutcome {
  int32_t exitStatus = 0;  // 0, 98 on a conflict, 1 when the library cannot be read or written
  // The addition report; "" when nothing was added. The tool prints it nowhere: run control
  // keeps it as the run's last status, and tests read what the addition did from it.
  std::string report;
};

/// Edits the library that request names: the product's section added or
/// removed, the backup made once, every reason for a status other than 0 told
/// on standard error or in a notice, which is shown only once the library's
/// edit lock is released. Where Windows keeps a copy of the library for
/// virtualized programs (VirtualStoreCopy), that copy is edited too, first.
UpdateOutcome UpdateSceneryLibrary(const UpdateRequest& request);

/// Puts back the library at libraryPath when a replace of it that was ended in
/// the middle left it under another name beside it, or removes such a copy
/// when the library is there; tells on standard error what became of a copy
/// that is not removed. True when the library was put back.
bool RecoverReplacedLibrary(const std::string& libraryPath);

/// The sentence that tells that the library at libraryPath has a copy in the
/// user's VirtualStore, storeCopy, which the simulator reads.
std::string VirtualStoreMessage(std::string_view libraryPath, std::string_view storeCopy);
