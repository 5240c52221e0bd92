// The one editing run: load the library, back it up once, add or remove the
// product's section, write the library back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/placement.h"
#include "platform/platform.h"
#include "run/library_files.h"
#include "run/notices.h"

/// What an editing run is asked to do, as the command line gave it.
struct UpdateRequest {
  std::string libraryFolder;  // the folder that holds scenery.cfg
  std::string mode;           // "ADD", "REMOVE" or "STATUS", in any letter case
  std::string productFolder;
  std::string productTitle;
  Placement placement;     // ADD: where the new section goes in the layer order
  bool readsUtf8 = false;  // the library's simulator reads it as UTF-8, ASCII alone included
  // "P3Dv4" to "P3Dv6" when the library is that simulator's, which also reads add-on
  // packages from add-ons.cfg beside it; "" otherwise.
  std::string packageSimulator;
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
/// edit locks are released. Every file of the library that the simulator reads
/// (FindLibraryFiles: a pending NewScenery.cfg, the VirtualStore copies) is
/// edited alike: all are decided before any is written, and an addition that
/// one of them refuses is written to none.
UpdateOutcome UpdateSceneryLibrary(const UpdateRequest& request);

/// The file an editing run edits, and the other file of its simulator whose
/// edit lock it holds beside: scenery.cfg and add-ons.cfg, always in that
/// order, so that runs on either take turns and none waits on another.
struct EditedFile {
  std::string path;           // the file edited
  std::string backupPath;     // its one-time backup in the product folder
  std::string kind;           // what messages call it: "library", "package list"
  std::string companionPath;  // "" when no other file is locked
  bool companionFirst = false;  // the companion is locked before the file
};

/// The edit locks that one attempt holds.
struct EditLocks {
  EditLock file;
  EditLock companion;  // none held without a companion
};

/// One attempt at an edit: kFileChanged when another program changed a file
/// during it (the attempt then wrote nothing), so that it is made again.
/// A failure's notice goes into *notice, which is shown once the locks are released.
using EditAttempt = std::function<FileErrorCode(const EditLocks& locks, HeldNotice* notice)>;

/// Makes attempt under the edit locks of file, again while another program
/// keeps changing a file, at most a few times; the first attempt finds the
/// file and its backup's folder tidied of what killed runs left. False, the
/// reason told on standard error or in the notice, when the attempt could not
/// be made.
bool EditUnderLock(const EditedFile& file, const EditAttempt& attempt);

/// One attempt at an edit of several files, with the locks of each, in their order.
using EditAttemptOnAll =
    std::function<FileErrorCode(const std::vector<EditLocks>& locks, HeldNotice* notice)>;

/// EditUnderLock of several files at once: the locks are taken in the order of files, and
/// the attempt is made again while another program keeps changing any of them.
bool EditAllUnderLock(const std::vector<EditedFile>& files, const EditAttemptOnAll& attempt);

/// ReadWholeFile of the file that lock holds, when it holds one: kFileChanged
/// when another file has taken its place since the lock was taken.
FileText ReadLockedFile(std::string_view path, const EditLock& lock, size_t spareCapacity);

/// Puts back the library at libraryPath when a replace of it that was ended in
/// the middle left it under another name beside it, or removes such a copy
/// when the library is there; tells on standard error what became of a copy
/// that is not removed. True when the library was put back.
bool RecoverReplacedLibrary(const std::string& libraryPath);

/// Tells on standard error, for each file of the library but scenery.cfg, why
/// it is read in the library's place, each sentence followed by whatIsDone.
void TellOtherLibraryFiles(const LibraryFiles& files, std::string_view whatIsDone);

/// The sentence that tells that pendingPath, FS2004's NewScenery.cfg, takes
/// the place of the library at libraryPath when the simulator next starts.
std::string PendingLibraryMessage(std::string_view libraryPath, std::string_view pendingPath);

/// The sentence that tells that the library at libraryPath has a copy in the
/// user's VirtualStore, storeCopy, which the simulator reads.
std::string VirtualStoreMessage(std::string_view libraryPath, std::string_view storeCopy);
