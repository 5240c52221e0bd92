// The one editing run: load the library, back it up once, add or remove the
// product's section, write the library back.
#pragma once

#include <cstdint>
#include <string>

#include "library/registration.h"

struct LibraryEdit {
  std::string libraryText;    // the whole of scenery.cfg
  bool backupMade = false;    // this run wrote scenery_beforeinstall.cfg
  bool noBackupTold = false;  // the missing product folder, and so no backup, has been told
  RegistrationState registration = RegistrationState::NotRegistered;
  int32_t entryPosition = 0;  // where the product's folder line stands; 0 when not found
  std::string report;         // the addition report; empty otherwise
};

/// Edits the library that runState names and returns the addition report (or
/// "" when nothing was added); sets runState.exitStatus to 98 on a conflict and
/// to 1 when the library cannot be read or written.
std::string UpdateSceneryLibrary();
