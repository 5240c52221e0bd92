// STATUS of an add-on package: what an addition would find in add-ons.cfg and
// scenery.cfg, told without writing.
#include <string>

#include "library/edit_outcome.h"
#include "library/package_edit.h"
#include "library/package_list.h"
#include "platform/platform.h"
#include "run/one_registration.h"
#include "run/package_files.h"
#include "run/package_update.h"
#include "run/status_query.h"

namespace {

// The status for a product that is no package.
constexpr int32_t kNotRegistered = 2;

// The answer for the list as read, the library beside it read under libraryLock; kFileChanged
// when the library was replaced meanwhile.
FileErrorCode Answer(const UpdateRequest& request, const PackageFiles& files,
                     const PackageDetails& details, const std::string& text,
                     const EditLock& libraryLock, UpdateOutcome* outcome, HeldNotice* notice) {
  const PackageList packages = ReadPackageList(text);
  const PackageMatch match = FindPackage(packages, details.title, details.spellings);
  if (const std::string problem =
          PackageListProblem(files.list, text, packages, match, details.title, details.listed);
      !problem.empty()) {
    WriteStandardError(problem);
    *outcome = {1, ""};
    return kFileOk;
  }
  const OtherFileLook look =
      LookInLibrary(files.library, libraryLock, FolderSpellings(request.productFolder), notice);
  if (look.code != kFileOk) {
    *outcome = {1, ""};
    return look.code;
  }
  if (look.registers) {
    WriteStandardError(RegisteredInLibraryMessage(request.packageSimulator, files.library,
                                                  files.list, request.productFolder));
    *outcome = {98, ""};
    return kFileOk;
  }
  const PackageOutcome addition = DecidePackageEdit(
      {true, files.list, request.productTitle, request.productFolder}, text, packages, match);
  if (addition.exitStatus != 0) {
    WriteStandardError(addition.message);
    *outcome = {addition.exitStatus, ""};
  } else if (addition.action == PackageAction::kAppend) {
    *outcome = {kNotRegistered, ""};
  } else {
    const PackageSection& section = packages.packages[static_cast<size_t>(match.path)];
    WriteStandardOutput(HeadText(text, static_cast<int32_t>(section.head) + 1) + "\tACTIVE=" +
                        std::string(section.active) + "\r\n");
    *outcome = {0, ""};
  }
  return kFileOk;
}

// One reading of the two files under their locks into *outcome, a failure's notice into
// *notice; false when another program put a new file in a locked one's place meanwhile, so
// that they are read again.
bool QueryOnce(const UpdateRequest& request, const PackageFiles& files,
               const PackageDetails& details, UpdateOutcome* outcome, HeldNotice* notice) {
  // Locked in the order of every run on the simulator's two files.
  EditLock libraryLock;
  EditLock listLock;
  *outcome = {1, ""};
  if (!LockForQuery(files.library, &libraryLock) || !LockForQuery(files.list, &listLock) ||
      IsLeftPartlyRewritten(files.list)) {
    return true;
  }
  ListFile list;
  const FileErrorCode read = ReadPackageListFile(files.list, listLock, &list, notice);
  if (read == kFileChanged) return false;
  if (read != kFileOk) return true;
  return Answer(request, files, details, list.read.text, libraryLock, outcome, notice) !=
         kFileChanged;
}

}  // namespace

UpdateOutcome QueryPackage(const UpdateRequest& request) {
  PackageDetails details;
  if (!TakePackageDetails(request, &details)) return {1, ""};
  const PackageFiles files = PackageFilesOf(request);
  return AnswerOfAReading(
      [&](UpdateOutcome* outcome, HeldNotice* notice) {
        return QueryOnce(request, files, details, outcome, notice);
      },
      files.list + " or " + files.library + " was replaced by another program each time it " +
          "was read; the package's state cannot be told.\r\n");
}
