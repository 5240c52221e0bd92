#include "run/update.h"

#include <utility>

#include "library/add_entry.h"
#include "library/edit_outcome.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/one_registration.h"
#include "run/place_section.h"
#include "run/product_details.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

// How often a run edits a library that another program keeps changing under it.
constexpr int kMostEditAttempts = 5;

bool IsAddition(const UpdateRequest& request) {
  return CompareText(UpperText(request.mode), "ADD") == 0;
}

// The working values of one run, carried from one edit attempt to the next.
struct LibraryEdit {
  std::string libraryText;    // the whole of scenery.cfg
  bool backupMade = false;    // this run wrote scenery_beforeinstall.cfg
  bool noBackupTold = false;  // the missing product folder, and so no backup, has been told
  UpdateOutcome outcome;
};

// One read-edit-write of the library, under lock, into *edit (whose backup
// fields carry over from an earlier attempt), a failure's notice into *notice;
// kFileChanged when another program changed the library between the lock, the
// read and the write, which then wrote nothing.
FileErrorCode EditLibrary(const UpdateRequest& request, const std::string& libraryPath,
                          const std::string& backupPath, const EditLocks& locks,
                          LibraryEdit* editInOut, HeldNotice* notice) {
  LibraryEdit& edit = *editInOut;
  // Room for the section an addition appends (ReadWholeFile says why).
  FileText read = ReadLockedFile(
      libraryPath, locks.file, AreaEntryLengthLimit(request.productTitle, request.productFolder));
  if (read.code == kFileChanged) return kFileChanged;
  // A library that could not be read has no text: writing that back, or
  // backing it up, would destroy the library.
  if (read.code != kFileOk) {
    HoldOpenFailure(notice, libraryPath, read.code);
    edit.outcome.exitStatus = 1;
    return read.code;
  }
  const FileVersion readVersion = read.version;
  edit.libraryText = std::move(read.text);
  const size_t loadedLength = edit.libraryText.size();

  // Nothing, not even the backup, is written for details the library cannot hold.
  // The library is searched and written with these bytes; messages keep the arguments.
  ProductBytes product;
  if (!EncodeProductDetails(request, libraryPath, edit.libraryText, &product)) {
    edit.outcome.exitStatus = 1;
    return kFileRefused;
  }
  const std::string& title = product.title;
  const std::string& folder = product.folder;

  const Registration found = CheckRegistration(edit.libraryText, title, folder);
  const LibraryScan scan = ScanLibrary(edit.libraryText, found.entryPosition, {title, folder});
  EditOutcome outcome =
      DecideEdit({IsAddition(request), libraryPath, request.productTitle, request.productFolder},
                 edit.libraryText, found, scan);
  if (IsAddition(request) && outcome.exitStatus == 0 && !request.packageSimulator.empty()) {
    const FileErrorCode looked =
        RefuseRegisteredPackage(request, libraryPath, locks.companion, &outcome, notice);
    if (looked != kFileOk) {
      edit.outcome.exitStatus = 1;
      return looked;
    }
  }
  edit.outcome.exitStatus = outcome.exitStatus;

  // A placement that cannot be made refuses the whole addition, so that a mistyped one
  // never ends with the product on top and status 0.
  SectionPlace place{scan.highestLayer + 1, {}};
  if (IsAddition(request) && request.placement.kind != PlacementKind::kTop &&
      !PlaceSection(request, libraryPath, edit.libraryText, product.encoding, outcome, scan,
                    &place)) {
    edit.outcome.exitStatus = 1;
    return kFileRefused;
  }

  // A file that is no scenery library is not copied anywhere: it may be any file that a
  // link led to. Anything at the backup's path, readable or not, is an earlier backup.
  if (!EditIsSkipped(scan) && !AnythingAtPath(backupPath)) {
    edit.backupMade = WriteNewFile(backupPath, edit.libraryText, read.permissions) == kFileOk;
    // Told once, however often the edit is made again.
    if (!edit.backupMade && !edit.noBackupTold && !AnythingAtPath(request.productFolder)) {
      WriteStandardError(MissingProductFolderMessage(libraryPath, request.productFolder));
      edit.noBackupTold = true;
    }
  }

  if (outcome.action == EditAction::kAppend) {
    ApplyLayerShift(edit.libraryText, place.moves);
    edit.outcome.report = AppendAreaEntry(edit.libraryText, scan.highestArea + 1, place.layer,
                                          title, folder, edit.backupMade);
  } else if (outcome.action == EditAction::kCut) {
    RemoveAreaEntry(edit.libraryText, scan.sectionStart, scan.sectionEnd);
  }

  // Both edits change the length (an addition appends; a cut puts CR LF in the
  // place of at least a head and a folder line), so an equal length means the
  // file already holds these bytes.
  if (edit.libraryText.size() != loadedLength) {
    const FileErrorCode writeError = ReplaceWholeFile(libraryPath, edit.libraryText, readVersion);
    if (writeError == kFileChanged) return writeError;
    if (writeError != kFileOk) {
      HoldWriteFailure(notice, libraryPath, writeError);
      edit.outcome = UpdateOutcome{1, ""};
      return writeError;
    }
  }
  // Told only once the library holds what the message says.
  if (!outcome.message.empty()) WriteStandardError(outcome.message);
  return kFileOk;
}

// Tells what became of the copies that interrupted rewrites in place left; false when
// the library is left half rewritten, and so must not be edited.
bool ReportLeftoverCopies(const std::string& libraryPath) {
  bool editable = true;
  for (const LeftoverCopy& copy : FinishInterruptedRewrites(libraryPath)) {
    switch (copy.fate) {
      case LeftoverCopyFate::kFinished:
        break;
      case LeftoverCopyFate::kChangedSince:
        WriteStandardError(copy.path + " held what a run of sceneryreg that was ended in the " +
                           "middle needed to finish rewriting " + libraryPath + ", but the " +
                           "library has been changed since: the record was not applied, and " +
                           "has been removed.\r\n");
        break;
      case LeftoverCopyFate::kNotTrusted:
        WriteStandardError(copy.path + " is no record of an unfinished rewrite that this user " +
                           "made alone, so it is not applied to " + libraryPath +
                           "; it is left as it is.\r\n");
        break;
      case LeftoverCopyFate::kCannotFinish:
        WriteStandardError(libraryPath + " was left partly rewritten by a run of sceneryreg " +
                           "that was ended in the middle, and the rewrite cannot be finished " +
                           "now; what it needs is kept in " + copy.path +
                           ". The library has not been changed.\r\n");
        editable = false;
        break;
    }
  }
  return editable;
}

// Takes the edit lock of path into *lock; false, and told, when another run kept it.
bool TakeLock(const std::string& path, const EditedFile& file, EditLock* lock) {
  const FileErrorCode taken = LockForEditing(path, lock);
  if (taken == kFileOk) return true;
  if (taken == kFileLockFailed) {
    WriteStandardError("The system refused the edit lock of " + path + " for another reason " +
                       "than another run's hold (a volume that takes no byte-range locks); " +
                       "the " + file.kind + " has not been changed.\r\n");
    return false;
  }
  WriteStandardError("Another run of sceneryreg kept " + path + " locked for " +
                     IntegerText(kEditLockWaitMilliseconds / 1000) + " seconds; the " +
                     file.kind + " has not been changed.\r\n");
  return false;
}

// The whole editing run on one copy of the library, at libraryPath; *noBackupTold carries
// from one copy to the next.
UpdateOutcome UpdateLibraryFile(const UpdateRequest& request, const std::string& libraryPath,
                                const std::string& backupPath, bool* noBackupTold) {
  EditedFile file{libraryPath, backupPath, "library", "", false};
  // An addition looks in add-ons.cfg beside the library, under its lock, for the same product.
  if (IsAddition(request) && !request.packageSimulator.empty())
    file.companionPath = request.libraryFolder + std::string(FolderSeparator()) + "add-ons.cfg";

  LibraryEdit edit;
  edit.noBackupTold = *noBackupTold;
  const bool made = EditUnderLock(file, [&](const EditLocks& locks, HeldNotice* notice) {
    edit.outcome = UpdateOutcome();
    return EditLibrary(request, libraryPath, backupPath, locks, &edit, notice);
  });
  *noBackupTold = edit.noBackupTold;
  return made ? edit.outcome : UpdateOutcome{1, ""};
}

// The status that tells the truth of two edits: 1 when either was not done, else 98 when
// either met a conflict.
int32_t StatusOfBoth(int32_t one, int32_t other) {
  if (one == 1 || other == 1) return 1;
  return one != 0 ? one : other;
}

}  // namespace

bool EditUnderLock(const EditedFile& file, const EditAttempt& attempt) {
  // A program that takes no lock (the simulator, an editor) may change the
  // file while it is edited: the edit is then made again on the new content,
  // under the lock of the file that is there then.
  FileErrorCode outcome = kFileChanged;
  HeldNotice notice;
  for (int round = 0; round < kMostEditAttempts && outcome == kFileChanged; ++round) {
    // Runs of this tool on one file take turns, so that none overwrites another's change.
    EditLocks locks;
    const bool companion = !file.companionPath.empty();
    const auto lockCompanion = [&] { return TakeLock(file.companionPath, file, &locks.companion); };
    const auto lockBoth = [&] {
      return (!companion || !file.companionFirst || lockCompanion()) &&
             TakeLock(file.path, file, &locks.file) &&
             (!companion || file.companionFirst || lockCompanion());
    };
    if (!lockBoth()) return false;
    if (round == 0) {
      // Recovery looks first at what an unfinished replace left: a file it put back is
      // locked before anything else is done, and tidying never takes a copy that recovery
      // still needs.
      if (RecoverReplacedLibrary(file.path)) {
        locks = EditLocks();
        if (!lockBoth()) return false;
      }
      // Beside a missing file, a temporary may hold the only whole copy of its new content.
      if (locks.file.held()) {
        RemoveLeftoverTemporaries(file.path);
        RemoveLeftoverTemporaries(file.backupPath);
      }
      if (!ReportLeftoverCopies(file.path)) return false;
    }
    outcome = attempt(locks, &notice);
  }
  // The locks are released by now.
  ShowHeldNotice(&notice);
  if (outcome != kFileChanged) return true;
  WriteStandardError(file.path + " was changed by another program each time it was edited; " +
                     "the " + file.kind + " has not been changed.\r\n");
  return false;
}

FileText ReadLockedFile(std::string_view path, const EditLock& lock, size_t spareCapacity) {
  FileText read = ReadWholeFile(path, spareCapacity);
  // Another program may have put a new file in the locked one's place between the two.
  if (read.code == kFileOk && lock.held() && !lock.Locks(read.version))
    return FileText{"", kFileChanged, {}};
  return read;
}

UpdateOutcome UpdateSceneryLibrary(const UpdateRequest& request) {
  const std::string separator(FolderSeparator());
  const std::string libraryPath = request.libraryFolder + separator + "scenery.cfg";
  const std::string backupPath =
      request.productFolder + separator + "scenery_beforeinstall.cfg";
  bool noBackupTold = false;
  const std::string storeCopy = VirtualStoreCopy(libraryPath);
  if (storeCopy.empty()) return UpdateLibraryFile(request, libraryPath, backupPath, &noBackupTold);

  // A simulator that Windows virtualizes reads its own copy, which an edit of the library
  // alone would leave as it is. The copy it reads goes first, so that the backup is of it.
  WriteStandardError(VirtualStoreMessage(libraryPath, storeCopy) + " Both are edited.\r\n");
  const UpdateOutcome read = UpdateLibraryFile(request, storeCopy, backupPath, &noBackupTold);
  const UpdateOutcome real = UpdateLibraryFile(request, libraryPath, backupPath, &noBackupTold);
  return UpdateOutcome{StatusOfBoth(read.exitStatus, real.exitStatus), read.report};
}

bool RecoverReplacedLibrary(const std::string& libraryPath) {
  const ReplacedCopy copy = RecoverInterruptedReplace(libraryPath);
  switch (copy.fate) {
    case ReplacedCopyFate::kPutBack:
      WriteStandardError(libraryPath + " was missing: a replace of it by a new file was ended " +
                         "in the middle. Its whole content, kept in " + copy.path + ", has " +
                         "been put back in its place.\r\n");
      return true;
    case ReplacedCopyFate::kNotTrusted:
      WriteStandardError(copy.path + " is no copy of " + libraryPath + " that this user made " +
                         "alone, so it is not put in the library's place; it is left as it " +
                         "is.\r\n");
      return false;
    case ReplacedCopyFate::kKept:
      WriteStandardError(libraryPath + " is missing, and " + copy.path + ", the copy of it " +
                         "that an unfinished replace kept, could not be put back in its " +
                         "place.\r\n");
      return false;
    case ReplacedCopyFate::kKeptAside:
      WriteStandardError(copy.path + ", a copy that an unfinished replace left beside " +
                         libraryPath + ", holds other bytes than the file there now; it is " +
                         "kept as " + copy.keptPath + ".\r\n");
      return false;
    case ReplacedCopyFate::kNone:
    case ReplacedCopyFate::kRemoved:
      return false;
  }
  return false;
}

std::string VirtualStoreMessage(std::string_view libraryPath, std::string_view storeCopy) {
  return std::string(libraryPath) + " lies in a folder that Windows virtualizes, and this " +
         "user's VirtualStore holds a copy of it, " + std::string(storeCopy) + ", which a " +
         "simulator run without elevation reads instead.";
}
