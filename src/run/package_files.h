// What the runs of an add-on package share: the files they touch, the
// product's details as those files hold them, and the reading of add-ons.cfg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/update.h"

/// The files of the product's package in the simulator's folder and its own.
struct PackageFiles {
  std::string list;      // add-ons.cfg
  std::string library;   // scenery.cfg beside it
  std::string addOnXml;  // add-on.xml in the product folder
  std::string backup;    // add-ons_beforeinstall.cfg in the product folder
};

PackageFiles PackageFilesOf(const UpdateRequest& request);

/// Which of a Prepar3D version's package lists a file is.
enum class PackageListKind {
  kProgramData,  // shared by every user, beside scenery.cfg: the one ADD writes
  kRoaming,      // the user's %APPDATA% one, where the simulator records what it discovers
  kLocal,        // the user's %LOCALAPPDATA% one
};

/// One package list the simulator reads, and its one-time backup in the product folder.
struct PackageListPlace {
  PackageListKind kind = PackageListKind::kProgramData;
  std::string path;        // its add-ons.cfg
  std::string backupPath;  // add-ons_beforeinstall.cfg, .roaming.cfg or .local.cfg
};

/// The package lists that packageSimulator ("P3Dv4" to "P3Dv6") reads for the
/// library in libraryFolder, in lock order, with their backups in
/// productFolder: when libraryFolder is the one sim:/pkg: finds for that
/// version, its ProgramData, %APPDATA% and %LOCALAPPDATA% lists (those the
/// system can name); for any other folder, or no package simulator, the list
/// beside it alone. The ProgramData list is always the first, as
/// libraryFolder spells it.
std::vector<PackageListPlace> PackageListsOf(std::string_view packageSimulator,
                                             const std::string& libraryFolder,
                                             const std::string& productFolder);

/// The product as the package files hold it, in UTF-8.
struct PackageDetails {
  std::string title;
  std::string listed;  // the folder as PATH= holds it: as add-on.xml's Path
  std::string full;    // the folder as add-on.xml's Path holds it: a full path in NormalFolder's
                       // spelling
  std::vector<std::string> spellings;  // the folder as a list may name it: as given, as the
                                       // simulator reads it, and full
  int32_t layer = 0;                   // LAYER=<n> for add-on.xml; 0 without
};

/// The request's details for the package files; false, the reason told on
/// standard error, when they are no UTF-8, hold what XML cannot, or the
/// folder cannot be named as the simulator reads it.
bool TakePackageDetails(const UpdateRequest& request, PackageDetails* details);

/// add-ons.cfg as read under its lock.
struct ListFile {
  FileText read;        // the text, version and permissions; "" when it is not there
  bool exists = false;  // false: no add-ons.cfg yet
};

/// Reads the list under lock into *list: kFileOk (also when it is not there),
/// kFileChanged, or the code of a read that failed (its notice in *notice).
FileErrorCode ReadPackageListFile(const std::string& path, const EditLock& lock, ListFile* list,
                                  HeldNotice* notice);
