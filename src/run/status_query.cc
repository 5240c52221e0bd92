#include "run/status_query.h"

#include <string>
#include <vector>

#include "library/edit_outcome.h"
#include "library/placement.h"
#include "library/registration.h"
#include "library/scan.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/product_details.h"
#include "text/text.h"

namespace {

// How often a query reads a library that another program keeps replacing under it.
constexpr int kMostReadAttempts = 5;

// The status for a product found neither by its title nor by its folder.
constexpr int32_t kNotRegistered = 2;

// The line that names the product's section: its head, then its Layer= and Active= values,
// each after a tab.
std::string SectionLine(std::string_view libraryText, const LibraryScan& scan) {
  bool found = false;
  const std::string layer =
      SectionValue(libraryText, scan.sectionStart, scan.sectionEnd, "Layer=", &found);
  const std::string active =
      SectionValue(libraryText, scan.sectionStart, scan.sectionEnd, "Active=", &found);
  return HeadText(libraryText, scan.sectionStart) + "\tLayer=" + layer + "\tActive=" + active +
         "\r\n";
}

// The answer for the library text as read.
UpdateOutcome Answer(const UpdateRequest& request, const std::string& libraryPath,
                     const std::string& libraryText) {
  ProductBytes product;
  if (!EncodeProductDetails(request, libraryPath, libraryText, &product)) return {1, ""};
  const Registration found = CheckRegistration(libraryText, product.title, product.folder);
  const LibraryScan scan =
      ScanLibrary(libraryText, found.entryPosition, {product.title, product.folder});
  const EditOutcome addition =
      DecideEdit({true, libraryPath, request.productTitle, request.productFolder}, libraryText,
                 found, scan);
  if (addition.exitStatus != 0) {
    WriteStandardError(addition.message);
    return {addition.exitStatus, ""};
  }
  if (addition.action == EditAction::kAppend) return {kNotRegistered, ""};
  if (scan.sectionStart > 0 && scan.sectionEnd > 0) {
    WriteStandardOutput(SectionLine(libraryText, scan));
  } else {
    WriteStandardError("'" + request.productTitle + "' is registered in " + libraryPath +
                       ", but the bounds of its section cannot be told for sure (line " +
                       IntegerText(LineNumberAt(libraryText, found.entryPosition)) +
                       " holds its folder).\r\n");
  }
  return {0, ""};
}

}  // namespace

UpdateOutcome QueryRegistration(const UpdateRequest& request) {
  const std::string libraryPath =
      request.libraryFolder + std::string(FolderSeparator()) + "scenery.cfg";
  for (int attempt = 0; attempt < kMostReadAttempts; ++attempt) {
    // Under the lock, another run's rewrite in place is seen whole or not at all.
    EditLock lock;
    if (LockForEditing(libraryPath, &lock) != kFileOk) {
      WriteStandardError("Another run of sceneryreg kept " + libraryPath + " locked for " +
                         IntegerText(kEditLockWaitMilliseconds / 1000) +
                         " seconds; its state cannot be told.\r\n");
      return {1, ""};
    }
    for (const LeftoverCopy& copy : LookForInterruptedRewrites(libraryPath)) {
      if (copy.fate != LeftoverCopyFate::kCannotFinish) continue;
      WriteStandardError(libraryPath + " was left partly rewritten by a run of sceneryreg " +
                         "that was ended in the middle (what finishes it is kept in " +
                         copy.path + "), so its state cannot be told; the next ADD or " +
                         "REMOVE finishes the rewrite.\r\n");
      return {1, ""};
    }
    const FileText read = ReadWholeFile(libraryPath, 0);
    if (read.code != kFileOk) {
      ShowOpenFailure(libraryPath, read.code);
      return {1, ""};
    }
    // Another program may have put a new file in the locked one's place.
    if (lock.held() &&
        (read.version.volume != lock.volume() || read.version.index != lock.index())) {
      continue;
    }
    return Answer(request, libraryPath, read.text);
  }
  WriteStandardError(libraryPath + " was replaced by another program each time it was read; " +
                     "its state cannot be told.\r\n");
  return {1, ""};
}
