// One product, one registration: Prepar3D v4 to v6 load a product folder
// that scenery.cfg or add-ons.cfg names, so an addition to either file first
// looks for the folder in the other, read under its edit lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/edit_outcome.h"
#include "platform/platform.h"
#include "run/update.h"

/// The message of pkg:<simulator> ADD, and of sim:<simulator> ADD's refusal,
/// for a product folder that lies in discoveryFolder, where the simulator takes
/// it as a package by its add-on.xml alone.
std::string DiscoveredMessage(std::string_view simulator, std::string_view productFolder,
                              std::string_view discoveryFolder);

/// The spellings of the product folder that the simulator's files may name
/// it by: as given, and as the simulator reads it (SimulatorPath), when that differs.
std::vector<std::string> FolderSpellings(std::string_view productFolder);

/// What one of the simulator's files tells of the product folder.
struct OtherFileLook {
  FileErrorCode code = kFileOk;  // kFileChanged: another file took the locked one's place;
                                 // any other but kFileOk: it could not be read (a notice)
  bool registers = false;        // it names one of the folder's spellings
  uint32_t permissions = 0666;   // the file's, when it was read
  std::string text;              // LookInPackageList: the list as read
};

/// Looks for the folder in a "Local=" line of the simulator's scenery.cfg,
/// read in the encoding the simulator reads it in (UTF-8, ASCII alone included);
/// a read that failed leaves its notice in *notice.
OtherFileLook LookInLibrary(const std::string& libraryPath, const EditLock& lock,
                            const std::vector<std::string>& folders, HeldNotice* notice);

/// Looks for the folder as the PATH of a package in the simulator's
/// add-ons.cfg; a list that is not there names nothing. A read that failed
/// leaves its notice in *notice.
OtherFileLook LookInPackageList(const std::string& listPath, const EditLock& lock,
                                const std::vector<std::string>& folders, HeldNotice* notice);

/// A package list of the simulator and the edit lock it is read under.
struct LockedList {
  std::string path;
  const EditLock* lock = nullptr;
};

/// For an addition to the scenery.cfg of a simulator that reads add-on
/// packages, with the locks of its package lists (PackageListsOf): makes
/// outcome a 98, with its message, when the folder is a package in any of
/// them or, for the three lists of the library sim:/pkg: finds, when it lies
/// in a folder the simulator discovers packages in and holds an add-on.xml.
/// kFileOk, or the code of a read that failed (its notice in *notice) or
/// of a file that changed; *listRead names the list that read so.
FileErrorCode RefuseRegisteredPackage(const UpdateRequest& request, const std::string& libraryPath,
                                      const std::vector<LockedList>& lists, EditOutcome* outcome,
                                      HeldNotice* notice, std::string* listRead);
