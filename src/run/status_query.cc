#include "run/status_query.h"

#include <string>
#include <vector>

#include "library/edit_outcome.h"
#include "library/placement.h"
#include "library/registration.h"
#include "library/scan.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/library_files.h"
#include "run/one_registration.h"
#include "run/package_files.h"
#include "run/product_details.h"
#include "text/text.h"

namespace {

// The status for a product found neither by its title nor by its folder.
constexpr int32_t kNotRegistered = 2;

// The line that names the product's section: its head, then its Layer= and Active= values and
// the full path of the file that holds it, each after a tab.
std::string SectionLine(std::string_view libraryPath, std::string_view libraryText,
                        const LibraryScan& scan) {
  bool found = false;
  const std::string layer =
      SectionValue(libraryText, scan.sectionStart, scan.sectionEnd, "Layer=", &found);
  const std::string active =
      SectionValue(libraryText, scan.sectionStart, scan.sectionEnd, "Active=", &found);
  return HeadText(libraryText, scan.sectionStart) + "\tLayer=" + layer + "\tActive=" + active +
         "\t" + FullFilePath(libraryPath) + "\r\n";
}

// The answer for the library text as read; the simulator's package lists are read under
// their locks.
UpdateOutcome Answer(const UpdateRequest& request, const std::string& libraryPath,
                     const std::string& libraryText, const std::vector<LockedList>& lists,
                     HeldNotice* notice) {
  ProductBytes product;
  if (!EncodeProductDetails(request, libraryPath, libraryText, &product)) return {1, ""};
  const Registration found = CheckRegistration(libraryText, product.title, product.folder);
  const LibraryScan scan =
      ScanLibrary(libraryText, found.entryPosition, {product.title, product.folder});
  EditOutcome addition =
      DecideEdit({true, libraryPath, request.productTitle, request.productFolder}, libraryText,
                 found, scan);
  if (addition.exitStatus == 0 && !request.packageSimulator.empty()) {
    std::string listRead;
    const FileErrorCode looked =
        RefuseRegisteredPackage(request, libraryPath, lists, &addition, notice, &listRead);
    if (looked == kFileChanged) {
      WriteStandardError(listRead + " was replaced by another program while it was read; " +
                         "the state of " + libraryPath + " cannot be told.\r\n");
    }
    if (looked != kFileOk) return {1, ""};
  }
  if (addition.exitStatus != 0) {
    WriteStandardError(addition.message);
    return {addition.exitStatus, ""};
  }
  if (addition.action == EditAction::kAppend) return {kNotRegistered, ""};
  if (scan.sectionStart > 0 && scan.sectionEnd > 0) {
    WriteStandardOutput(SectionLine(libraryPath, libraryText, scan));
  } else {
    WriteStandardError("'" + request.productTitle + "' is registered in " + libraryPath +
                       ", but the bounds of its section cannot be told for sure (line " +
                       IntegerText(LineNumberAt(libraryText, found.entryPosition)) +
                       " holds its folder).\r\n");
  }
  return {0, ""};
}

// One reading of the library under its locks into *outcome, a failure's notice into
// *notice; false when another program put a new file in a locked one's place meanwhile,
// so that it is read again.
bool QueryOnce(const UpdateRequest& request, const std::string& libraryPath,
               const std::vector<PackageListPlace>& listPlaces, UpdateOutcome* outcome,
               HeldNotice* notice) {
  // Under the lock, another run's rewrite in place is seen whole or not at all.
  EditLock lock;
  std::vector<EditLock> listLocks(listPlaces.size());
  std::vector<LockedList> lists;
  *outcome = {1, ""};
  if (!LockForQuery(libraryPath, &lock)) return true;
  for (size_t at = 0; at < listPlaces.size(); ++at) {
    if (!LockForQuery(listPlaces[at].path, &listLocks[at])) return true;
    lists.push_back({listPlaces[at].path, &listLocks[at]});
  }
  if (IsLeftPartlyRewritten(libraryPath)) return true;
  const FileText read = ReadLockedFile(libraryPath, lock, 0);
  if (read.code == kFileChanged) return false;
  if (read.code != kFileOk) {
    HoldOpenFailure(notice, libraryPath, read.code);
    return true;
  }
  *outcome = Answer(request, libraryPath, read.text, lists, notice);
  return true;
}

}  // namespace

UpdateOutcome AnswerOfAReading(const QueryReading& readOnce, const std::string& replacedMessage) {
  // How often a file that another program keeps replacing is read.
  constexpr int kMostReadAttempts = 5;
  for (int attempt = 0; attempt < kMostReadAttempts; ++attempt) {
    UpdateOutcome outcome;
    HeldNotice notice;
    const bool answered = readOnce(&outcome, &notice);
    // The locks are released by now.
    ShowHeldNotice(&notice);
    if (answered) return outcome;
  }
  WriteStandardError(replacedMessage);
  return {1, ""};
}

bool LockForQuery(const std::string& path, EditLock* lock) {
  const FileErrorCode taken = LockForEditing(path, lock);
  if (taken == kFileOk) return true;
  if (taken == kFileLockFailed) {
    WriteStandardError("The system refused the edit lock of " + path + " for another reason " +
                       "than another run's hold (a volume that takes no byte-range locks); " +
                       "its state cannot be told.\r\n");
    return false;
  }
  WriteStandardError("Another run of sceneryreg kept " + path + " locked for " +
                     IntegerText(kEditLockWaitMilliseconds / 1000) +
                     " seconds; its state cannot be told.\r\n");
  return false;
}

bool IsLeftPartlyRewritten(const std::string& path) {
  for (const LeftoverCopy& copy : LookForInterruptedRewrites(path)) {
    if (copy.fate != LeftoverCopyFate::kCannotFinish) continue;
    WriteStandardError(path + " was left partly rewritten by a run of sceneryreg " +
                       "that was ended in the middle (what finishes it is kept in " + copy.path +
                       "), so its state cannot be told; the next ADD or REMOVE finishes the " +
                       "rewrite.\r\n");
    return true;
  }
  return false;
}

UpdateOutcome QueryRegistration(const UpdateRequest& request) {
  const LibraryFiles files = FindLibraryFiles(request.libraryFolder, request.productFolder);
  if (!files.problem.empty()) {
    WriteStandardError(files.problem);
    return {1, ""};
  }
  // The simulator reads another file in the library's place: its state is the one that counts.
  const LibraryFile& answering = files.lockOrder[files.answering];
  const std::string& libraryPath = answering.path;
  if (files.answering != 0) {
    TellOtherLibraryFiles(files, "");
    WriteStandardError("The state told is that of " + libraryPath + ".\r\n");
  }
  // The package lists that may hold the product instead, when the simulator reads any.
  const std::vector<PackageListPlace> lists =
      request.packageSimulator.empty()
          ? std::vector<PackageListPlace>()
          : PackageListsOf(request.packageSimulator, request.libraryFolder, request.productFolder);
  return AnswerOfAReading(
      [&](UpdateOutcome* outcome, HeldNotice* notice) {
        return QueryOnce(request, libraryPath, lists, outcome, notice);
      },
      libraryPath + " was replaced by another program each time it was read; its state " +
          "cannot be told.\r\n");
}
