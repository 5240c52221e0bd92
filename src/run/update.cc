#include "run/update.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "library/add_entry.h"
#include "library/edit_outcome.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/one_registration.h"
#include "run/package_files.h"
#include "run/place_section.h"
#include "run/product_details.h"
#include "run/library_files.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

// How often a run edits a library that another program keeps changing under it.
constexpr int kMostEditAttempts = 5;

bool IsAddition(const UpdateRequest& request) {
  return CompareText(UpperText(request.mode), "ADD") == 0;
}

// The working values of one file of the library, carried from one edit attempt to the next.
struct LibraryEdit {
  std::string libraryText;    // the whole file, as read and then as edited
  FileVersion readVersion;    // the version that was read
  size_t loadedLength = 0;    // the length as read
  EditOutcome decision;       // the action, and the message told once the file holds it
  bool backupMade = false;    // this run wrote the file's backup
  bool changed = false;       // this run wrote the file, in this attempt or an earlier one
  UpdateOutcome outcome;
};

// The read, the decision, the backup and the edit in memory of one file of the library,
// under lock, into *edit (whose carried fields come from an earlier attempt), a failure's
// notice into *notice; kFileChanged when another program put a new file in the locked
// one's place. Nothing of the file is written here.
FileErrorCode PrepareLibraryEdit(const UpdateRequest& request, const LibraryFile& file,
                                 const EditLock& lock, const std::vector<LockedList>& lists,
                                 LibraryEdit* editInOut, bool* noBackupTold, HeldNotice* notice) {
  LibraryEdit& edit = *editInOut;
  const std::string& libraryPath = file.path;
  edit.outcome = UpdateOutcome();
  edit.decision = EditOutcome();
  // Room for the section an addition appends (ReadWholeFile says why).
  FileText read = ReadLockedFile(
      libraryPath, lock, AreaEntryLengthLimit(request.productTitle, request.productFolder));
  if (read.code == kFileChanged) return kFileChanged;
  // A library that could not be read has no text: writing that back, or
  // backing it up, would destroy the library.
  if (read.code != kFileOk) {
    HoldOpenFailure(notice, libraryPath, read.code);
    edit.outcome.exitStatus = 1;
    return read.code;
  }
  edit.readVersion = read.version;
  edit.libraryText = std::move(read.text);
  edit.loadedLength = edit.libraryText.size();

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
  const EditRequest editRequest{IsAddition(request), libraryPath, request.productTitle,
                                request.productFolder};
  EditOutcome& outcome = edit.decision;
  outcome = DecideEdit(editRequest, edit.libraryText, found, scan);
  // A removal cuts all of the product's sections or none.
  if (outcome.action == EditAction::kCut) {
    for (const ProductSection& section :
         ProductSections(edit.libraryText, found.entryPosition, {title, folder}, scan)) {
      if (section.scan.sectionStart > 0) continue;
      outcome = DecideEdit(editRequest, edit.libraryText,
                           {found.registration, section.entryPosition, found.conflict},
                           section.scan);
      outcome.exitStatus = 1;
      break;
    }
  }
  if (IsAddition(request) && outcome.exitStatus == 0 && !request.packageSimulator.empty()) {
    std::string listRead;
    const FileErrorCode looked =
        RefuseRegisteredPackage(request, libraryPath, lists, &outcome, notice, &listRead);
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
  if (!EditIsSkipped(scan) && !AnythingAtPath(file.backupPath)) {
    edit.backupMade = WriteNewFile(file.backupPath, edit.libraryText, read.permissions) == kFileOk;
    // Told once, however often the edit is made again.
    if (!edit.backupMade && !*noBackupTold && !AnythingAtPath(request.productFolder)) {
      WriteStandardError(MissingProductFolderMessage(libraryPath, request.productFolder));
      *noBackupTold = true;
    }
  }

  if (outcome.action == EditAction::kAppend) {
    ApplyLayerShift(edit.libraryText, place.moves);
    edit.outcome.report = AppendAreaEntry(edit.libraryText, scan.highestArea + 1, place.layer,
                                          title, folder, edit.backupMade);
  } else if (outcome.action == EditAction::kCut) {
    // Every section of the product goes, from the last back, so that each cut leaves the
    // places of the ones before it.
    std::vector<ProductSection> sections =
        ProductSections(edit.libraryText, found.entryPosition, {title, folder}, scan);
    std::sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) {
      return a.scan.sectionStart > b.scan.sectionStart;
    });
    for (const ProductSection& section : sections) {
      RemoveAreaEntry(edit.libraryText, section.scan.sectionStart, section.scan.sectionEnd);
    }
  }
  return kFileOk;
}

// The status that tells the truth of several edits: 1 when any was not done, else the
// first conflict's 98, else 0.
int32_t StatusOfAll(const std::vector<LibraryEdit>& edits) {
  int32_t status = 0;
  for (const LibraryEdit& edit : edits) {
    if (edit.outcome.exitStatus == 1) return 1;
    if (status == 0) status = edit.outcome.exitStatus;
  }
  return status;
}

// The paths of the files this run has written.
std::vector<std::string> ChangedPaths(const LibraryFiles& files,
                                      const std::vector<LibraryEdit>& edits) {
  std::vector<std::string> changed;
  for (const size_t position : files.writeOrder) {
    if (edits[position].changed) changed.push_back(files.lockOrder[position].path);
  }
  return changed;
}

// One attempt at the edit of every file of the library: all are read and decided under
// their locks, then written in their order, or none is when one of them refuses what was
// asked. Each file ends as it was or wholly edited; kFileChanged when another program
// changed one of them meanwhile, so that the attempt is made again.
FileErrorCode EditLibraryFiles(const UpdateRequest& request, const LibraryFiles& files,
                               const std::vector<EditLocks>& locks,
                               const std::vector<LockedList>& lists,
                               std::vector<LibraryEdit>* editsInOut, bool* noBackupTold,
                               HeldNotice* notice) {
  std::vector<LibraryEdit>& edits = *editsInOut;
  for (LibraryEdit& edit : edits) {
    edit.outcome = UpdateOutcome();
    edit.decision = EditOutcome();
  }
  for (const size_t position : files.writeOrder) {
    const FileErrorCode prepared =
        PrepareLibraryEdit(request, files.lockOrder[position], locks[position].file, lists,
                           &edits[position], noBackupTold, notice);
    if (prepared == kFileChanged) return kFileChanged;
    // The reason is told or held by now; the other files need not be read.
    if (prepared != kFileOk) break;
  }
  const bool failed = StatusOfAll(edits) == 1;
  // An addition registers the product in every file the simulator reads, or in none.
  if (failed || (IsAddition(request) && StatusOfAll(edits) != 0)) {
    for (const size_t position : files.writeOrder) {
      if (edits[position].decision.exitStatus != 0)
        WriteStandardError(edits[position].decision.message);
    }
    if (files.lockOrder.size() > 1 && ChangedPaths(files, edits).empty()) {
      std::vector<std::string> paths;
      for (const size_t position : files.writeOrder)
        paths.push_back(files.lockOrder[position].path);
      WriteStandardError("None of the library's files (" + PathsInWords(paths) + ") has been " +
                         "changed.\r\n");
    }
    return kFileOk;
  }

  for (const size_t position : files.writeOrder) {
    LibraryEdit& edit = edits[position];
    const std::string& path = files.lockOrder[position].path;
    // Both edits change the length (an addition appends; a cut puts CR LF in the place
    // of at least a head and a folder line), so an equal length means the file already
    // holds these bytes.
    if (edit.libraryText.size() == edit.loadedLength) continue;
    const FileErrorCode writeError = ReplaceWholeFile(path, edit.libraryText, edit.readVersion);
    if (writeError == kFileChanged) return writeError;
    if (writeError != kFileOk) {
      HoldWriteFailure(notice, path, writeError);
      edit.outcome = UpdateOutcome{1, ""};
      return writeError;
    }
    edit.changed = true;
  }
  // Told only once the files hold what the messages say.
  for (const size_t position : files.writeOrder) {
    if (!edits[position].decision.message.empty())
      WriteStandardError(edits[position].decision.message);
  }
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

// What the links on the way to a file that is about to be written allow.
enum class LinkVerdict { kMayWrite, kRefused, kMoved };

// Whether a run as root (elevated on Windows) may write the locked file at path and make its
// backup: a link that another user made leads nowhere it writes (told, kRefused), and the
// file the links lead to now is the locked one (else kMoved: another program moved it).
LinkVerdict CheckLinks(const EditedFile& file, const EditLock& lock) {
  for (const std::string& path : {file.path, file.backupPath}) {
    const LinksOnPath links = CheckLinksOnPath(path);
    if (!links.untrustedLink.empty()) {
      WriteStandardError(links.untrustedLink + ", on the way to " + path + ", is a link that " +
                         "another user made to what that user may not write; a run with the " +
                         "rights of root or an administrator does not write through it. The " +
                         file.kind + " has not been changed.\r\n");
      return LinkVerdict::kRefused;
    }
    if (path == file.path && lock.held() && links.reached.index != 0 &&
        !lock.Locks(links.reached)) {
      return LinkVerdict::kMoved;
    }
  }
  return LinkVerdict::kMayWrite;
}

// False, and told, when the other kind of run (elevated, or not) left the file partly
// rewritten: only such a run may finish that rewrite, and an edit of the file as it stands
// would make its torn bytes permanent.
bool ReportOtherRunsRewrite(const EditedFile& file) {
  const OtherRunsRewrite other = LookForOtherRunsRewrite(file.path);
  if (other.path.empty()) return true;
  WriteStandardError(file.path + " may be left partly rewritten: " + other.path + " holds " +
                     "what " + (other.leftByElevatedRun ? "an elevated run" : "a run without "
                     "elevation") + " of sceneryreg that was ended in the middle needs to " +
                     "finish rewriting it, and only such a run may apply it. The " + file.kind +
                     " has not been changed.\r\n");
  return false;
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

}  // namespace

bool EditUnderLock(const EditedFile& file, const EditAttempt& attempt) {
  return EditAllUnderLock({file}, [&](const std::vector<EditLocks>& locks, HeldNotice* notice) {
    return attempt(locks.front(), notice);
  });
}

bool EditAllUnderLock(const std::vector<EditedFile>& files, const EditAttemptOnAll& attempt) {
  // A program that takes no lock (the simulator, an editor) may change a
  // file while it is edited: the edit is then made again on the new content,
  // under the lock of the file that is there then.
  FileErrorCode outcome = kFileChanged;
  HeldNotice notice;
  for (int round = 0; round < kMostEditAttempts && outcome == kFileChanged; ++round) {
    // Runs of this tool on one file take turns, so that none overwrites another's change;
    // every run takes the locks in one order, so that none waits on another for good.
    std::vector<EditLocks> locks(files.size());
    const auto lockFile = [&](size_t i) {
      const EditedFile& file = files[i];
      const bool companion = !file.companionPath.empty();
      const auto lockCompanion = [&] {
        return TakeLock(file.companionPath, file, &locks[i].companion);
      };
      return (!companion || !file.companionFirst || lockCompanion()) &&
             TakeLock(file.path, file, &locks[i].file) &&
             (!companion || file.companionFirst || lockCompanion());
    };
    for (size_t i = 0; i < files.size(); ++i) {
      if (!lockFile(i)) return false;
    }
    bool moved = false;
    for (size_t i = 0; i < files.size(); ++i) {
      const LinkVerdict links = CheckLinks(files[i], locks[i].file);
      if (links == LinkVerdict::kRefused) return false;
      moved = moved || links == LinkVerdict::kMoved;
    }
    if (moved) continue;
    if (round == 0) {
      // Recovery looks first at what an unfinished replace left: a file it put back is locked
      // before anything else is done (every lock again, in the one order), and tidying never
      // takes a copy that recovery still needs.
      bool putBack = false;
      for (const EditedFile& file : files) putBack = RecoverReplacedLibrary(file.path) || putBack;
      if (putBack) {
        locks.clear();
        locks.resize(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
          if (!lockFile(i)) return false;
        }
      }
      for (size_t i = 0; i < files.size(); ++i) {
        const EditedFile& file = files[i];
        // Beside a missing file, a temporary may hold the only whole copy of its new content.
        if (locks[i].file.held()) {
          RemoveLeftoverTemporaries(file.path);
          RemoveLeftoverTemporaries(file.backupPath);
        }
        if (!ReportLeftoverCopies(file.path) || !ReportOtherRunsRewrite(file)) return false;
      }
    }
    outcome = attempt(locks, &notice);
  }
  // The locks are released by now.
  ShowHeldNotice(&notice);
  if (outcome != kFileChanged) return true;
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const EditedFile& file : files) paths.push_back(file.path);
  WriteStandardError((paths.size() > 1 ? "One of " : "") + PathsInWords(paths) +
                     " was changed by another program each time it was edited; the " +
                     files.front().kind + " has not been changed.\r\n");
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
  const LibraryFiles files = FindLibraryFiles(request.libraryFolder, request.productFolder);
  if (!files.problem.empty()) {
    WriteStandardError(files.problem);
    return UpdateOutcome{1, ""};
  }
  TellOtherLibraryFiles(files, " Both are edited.");

  std::vector<EditedFile> edited;
  for (const LibraryFile& file : files.lockOrder)
    edited.push_back(EditedFile{file.path, file.backupPath, "library", "", false});
  // An addition looks in the simulator's package lists, under their locks, for the same
  // product: the one beside the library with it, the user's after the library's files.
  std::vector<PackageListPlace> listPlaces;
  if (IsAddition(request) && !request.packageSimulator.empty()) {
    listPlaces =
        PackageListsOf(request.packageSimulator, request.libraryFolder, request.productFolder);
    edited.front().companionPath = listPlaces.front().path;
    for (size_t at = 1; at < listPlaces.size(); ++at) {
      edited.push_back(EditedFile{listPlaces[at].path, listPlaces[at].backupPath,
                                  "package list", "", false});
    }
  }

  std::vector<LibraryEdit> edits(files.lockOrder.size());
  bool noBackupTold = false;
  const bool made =
      EditAllUnderLock(edited, [&](const std::vector<EditLocks>& locks, HeldNotice* notice) {
        std::vector<LockedList> lists;
        for (size_t at = 0; at < listPlaces.size(); ++at) {
          lists.push_back({listPlaces[at].path,
                           at == 0 ? &locks.front().companion
                                   : &locks[files.lockOrder.size() + at - 1].file});
        }
        return EditLibraryFiles(request, files, locks, lists, &edits, &noBackupTold, notice);
      });
  const int32_t status = made ? StatusOfAll(edits) : 1;
  const std::vector<std::string> changed = ChangedPaths(files, edits);
  if (status == 1 && !changed.empty() && files.lockOrder.size() > 1) {
    WriteStandardError("Not every file of the library could be edited; " +
                       PathsInWords(changed) + (changed.size() > 1 ? " have" : " has") +
                       " been changed.\r\n");
  }
  // The report of the file the simulator reads from its next start.
  std::string report;
  for (const size_t position : files.writeOrder) {
    if (report.empty()) report = edits[position].outcome.report;
  }
  return UpdateOutcome{status, status == 1 ? "" : report};
}

void TellOtherLibraryFiles(const LibraryFiles& files, std::string_view whatIsDone) {
  const std::string& library = files.lockOrder.front().path;
  for (size_t position = 1; position < files.lockOrder.size(); ++position) {
    const std::string& other = files.lockOrder[position].path;
    const std::string& copyOf = files.lockOrder[position].copyOf;
    if (!copyOf.empty()) {
      WriteStandardError(VirtualStoreMessage(copyOf, other) + std::string(whatIsDone) +
                         "\r\n");
    } else {
      WriteStandardError(PendingLibraryMessage(library, other) + std::string(whatIsDone) +
                         "\r\n");
    }
  }
}

bool RecoverReplacedLibrary(const std::string& libraryPath) {
  // Nothing is put back through a link that another user made (the edit tells of it).
  if (!CheckLinksOnPath(libraryPath).untrustedLink.empty()) return false;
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

std::string PendingLibraryMessage(std::string_view libraryPath, std::string_view pendingPath) {
  return std::string(pendingPath) + " waits beside " + std::string(libraryPath) + ": FS2004 " +
         "puts it in the library's place at its next start, and so reads it instead.";
}
