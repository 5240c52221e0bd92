// STATUS of an add-on package: what an addition would find in add-ons.cfg and
// scenery.cfg, told without writing.
#include <optional>
#include <string>
#include <vector>

#include "library/edit_outcome.h"
#include "library/package_edit.h"
#include "library/package_list.h"
#include "platform/platform.h"
#include "run/discovery.h"
#include "run/library_files.h"
#include "run/one_registration.h"
#include "run/package_files.h"
#include "run/package_update.h"
#include "run/status_query.h"

namespace {

// The status for a product that is no package.
constexpr int32_t kNotRegistered = 2;

// The answer for the lists as read, each judged as an addition would judge it, the library
// beside them read under libraryLock; kFileChanged when the library was replaced meanwhile.
FileErrorCode Answer(const UpdateRequest& request, const std::vector<PackageListPlace>& places,
                     const std::vector<std::string>& texts, const PackageFiles& files,
                     const PackageDetails& details, const EditLock& libraryLock,
                     UpdateOutcome* outcome, HeldNotice* notice) {
  std::vector<PackageList> lists;
  std::vector<PackageMatch> matches;
  for (size_t at = 0; at < places.size(); ++at) {
    lists.push_back(ReadPackageList(texts[at]));
    matches.push_back(FindPackage(lists.back(), details.title, details.spellings));
    if (const std::string problem = PackageListProblem(places[at].path, texts[at], lists.back(),
                                                       matches.back(), details.title,
                                                       details.listed);
        !problem.empty()) {
      WriteStandardError(problem);
      *outcome = {1, ""};
      return kFileOk;
    }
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
  // A conflict in any list refuses an addition, so it answers before a registration does.
  std::string line;
  for (size_t at = 0; at < places.size(); ++at) {
    const PackageOutcome addition = DecidePackageEdit(
        {true, places[at].path, request.productTitle, request.productFolder}, texts[at],
        lists[at], matches[at]);
    if (addition.exitStatus != 0) {
      WriteStandardError(addition.message);
      *outcome = {addition.exitStatus, ""};
      return kFileOk;
    }
    if (addition.action == PackageAction::kNone && line.empty()) {
      const PackageSection& section = lists[at].packages[static_cast<size_t>(matches[at].path)];
      line = HeadText(texts[at], static_cast<int32_t>(section.head) + 1) + "\tACTIVE=" +
             std::string(section.active) + "\t" + FullFilePath(places[at].path) + "\r\n";
    }
  }
  // Listed nowhere, a folder the simulator discovers is a package by its add-on.xml.
  if (line.empty() && places.size() > 1 && AnythingAtPath(files.addOnXml)) {
    const std::optional<DiscoveryFolder> discovery = DiscoveryFolderOf(
        DiscoveryFolders(request.packageSimulator, texts), request.productFolder);
    if (discovery.has_value()) {
      line = discovery->head + "\tACTIVE=" + discovery->active + "\t" + discovery->folder +
             "\r\n";
    }
  }
  if (line.empty()) {
    *outcome = {kNotRegistered, ""};
  } else {
    WriteStandardOutput(line);
    *outcome = {0, ""};
  }
  return kFileOk;
}

// One reading of the files under their locks into *outcome, a failure's notice into *notice;
// false when another program put a new file in a locked one's place meanwhile, so that they
// are read again.
bool QueryOnce(const UpdateRequest& request, const std::vector<PackageListPlace>& places,
               const PackageFiles& files, const PackageDetails& details, UpdateOutcome* outcome,
               HeldNotice* notice) {
  // Locked in the order of every run on the simulator's files.
  EditLock libraryLock;
  std::vector<EditLock> listLocks(places.size());
  *outcome = {1, ""};
  if (!LockForQuery(files.library, &libraryLock)) return true;
  for (size_t at = 0; at < places.size(); ++at) {
    if (!LockForQuery(places[at].path, &listLocks[at]) || IsLeftPartlyRewritten(places[at].path))
      return true;
  }
  std::vector<std::string> texts;
  for (size_t at = 0; at < places.size(); ++at) {
    ListFile list;
    const FileErrorCode read = ReadPackageListFile(places[at].path, listLocks[at], &list, notice);
    if (read == kFileChanged) return false;
    if (read != kFileOk) return true;
    texts.push_back(list.read.text);
  }
  return Answer(request, places, texts, files, details, libraryLock, outcome, notice) !=
         kFileChanged;
}

}  // namespace

UpdateOutcome QueryPackage(const UpdateRequest& request) {
  PackageDetails details;
  if (!TakePackageDetails(request, &details)) return {1, ""};
  const PackageFiles files = PackageFilesOf(request);
  const std::vector<PackageListPlace> places =
      PackageListsOf(request.packageSimulator, request.libraryFolder, request.productFolder);
  std::vector<std::string> paths;
  paths.reserve(places.size());
  for (const PackageListPlace& place : places) paths.push_back(place.path);
  return AnswerOfAReading(
      [&](UpdateOutcome* outcome, HeldNotice* notice) {
        return QueryOnce(request, places, files, details, outcome, notice);
      },
      PathsInWords(paths) + " or " + files.library + " was replaced by another program each " +
          "time it was read; the package's state cannot be told.\r\n");
}
