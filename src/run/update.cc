#include "run/update.h"

#include <utility>

#include "library/add_entry.h"
#include "library/edit_outcome.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "platform/platform.h"
#include "run/notices.h"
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
// fields carry over from an earlier attempt); kFileChanged when another program
// changed the library between the lock, the read and the write, which then
// wrote nothing.
FileErrorCode EditLibrary(const UpdateRequest& request, const std::string& libraryPath,
                          const std::string& backupPath, const EditLock& lock,
                          LibraryEdit* editInOut) {
  LibraryEdit& edit = *editInOut;
  // Room for the section an addition appends (ReadWholeFile says why).
  FileText read = ReadWholeFile(
      libraryPath, AreaEntryLengthLimit(request.productTitle, request.productFolder));
  // A library that could not be read has no text: writing that back, or
  // backing it up, would destroy the library.
  if (read.code != kFileOk) {
    ShowOpenFailure(libraryPath, read.code);
    edit.outcome.exitStatus = 1;
    return read.code;
  }
  // The file that was read must be the one locked: another program may have put a new file
  // in its place between the two.
  if (lock.held() && (read.version.volume != lock.volume() || read.version.index != lock.index()))
    return kFileChanged;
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
  const EditOutcome outcome =
      DecideEdit({IsAddition(request), libraryPath, request.productTitle, request.productFolder},
                 edit.libraryText, found, scan);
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
      ShowWriteFailure(libraryPath, writeError);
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

}  // namespace

UpdateOutcome UpdateSceneryLibrary(const UpdateRequest& request) {
  const std::string separator(FolderSeparator());
  const std::string libraryPath = request.libraryFolder + separator + "scenery.cfg";
  const std::string backupPath =
      request.productFolder + separator + "scenery_beforeinstall.cfg";

  // A program that takes no lock (the simulator, an editor) may change the
  // library while it is edited: the edit is then made again on the new content,
  // under the lock of the file that is there then.
  LibraryEdit edit;
  FileErrorCode outcome = kFileChanged;
  for (int attempt = 0; attempt < kMostEditAttempts && outcome == kFileChanged; ++attempt) {
    // Runs of this tool on one library take turns, so that none overwrites another's change.
    EditLock lock;
    if (LockForEditing(libraryPath, &lock) != kFileOk) {
      WriteStandardError("Another run of sceneryreg kept " + libraryPath + " locked for " +
                         IntegerText(kEditLockWaitMilliseconds / 1000) +
                         " seconds; the library has not been changed.\r\n");
      return UpdateOutcome{1, ""};
    }
    if (attempt == 0) {
      RemoveLeftoverTemporaries(libraryPath);
      RemoveLeftoverTemporaries(backupPath);
      if (!ReportLeftoverCopies(libraryPath)) return UpdateOutcome{1, ""};
    }
    edit.outcome = UpdateOutcome();
    outcome = EditLibrary(request, libraryPath, backupPath, lock, &edit);
  }
  if (outcome == kFileChanged) {
    WriteStandardError(libraryPath + " was changed by another program each time it was " +
                       "edited; the library has not been changed.\r\n");
    return UpdateOutcome{1, ""};
  }
  return edit.outcome;
}
