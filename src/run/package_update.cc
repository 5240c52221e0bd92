#include "run/package_update.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/addon_xml.h"
#include "library/edit_outcome.h"
#include "library/folder_match.h"
#include "library/package_edit.h"
#include "library/package_list.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/one_registration.h"
#include "run/discovery.h"
#include "run/library_files.h"
#include "run/package_files.h"
#include "run/simulators.h"
#include "text/text.h"

namespace {

bool IsAddition(const UpdateRequest& request) {
  return CompareText(UpperText(request.mode), "ADD") == 0;
}

// What carries from one edit attempt to the next.
struct PackageEdit {
  bool noBackupTold = false;  // the missing product folder, and so no backup, has been told
  std::vector<bool> changed;  // each list this run has written, in lock order
  UpdateOutcome outcome;
};

// One package list as read, and what the run does with it.
struct ListEdit {
  ListFile file;
  PackageList packages;
  PackageMatch match;
  PackageOutcome decision;
};

// What the product folder's add-on.xml is.
enum class AddOnXml {
  kMissing,  // nothing at its name: ADD writes one
  kPresent,  // a SimBase.Document: the author's own, or one ADD wrote, left as it is
  kRefused,  // something else, or unreadable: told, and nothing may be written
};

AddOnXml LookAtAddOnXml(const PackageFiles& files, const PackageDetails& details) {
  if (!AnythingAtPath(files.addOnXml)) return AddOnXml::kMissing;
  const FileText read = ReadWholeFile(files.addOnXml, 0);
  const std::string nothingAdded = " Nothing was added to " + files.list + ".\r\n";
  if (read.code != kFileOk) {
    WriteStandardError(files.addOnXml + " cannot be read (Errorcode=" + IntegerText(read.code) +
                       "), so it cannot be told whether it describes the package." +
                       nothingAdded);
    return AddOnXml::kRefused;
  }
  if (!IsSimBaseDocument(read.text)) {
    WriteStandardError(files.addOnXml + " is no add-on package's description: its root " +
                       "element is not SimBase.Document. It is left as it is." + nothingAdded);
    return AddOnXml::kRefused;
  }
  // The simulator gives up its whole scenery loading at a description it cannot parse.
  const XmlCheck parsed = CheckXmlWellFormed(read.text);
  if (parsed.parserMissing) {
    WriteStandardError(files.addOnXml + " cannot be checked, so it cannot be told whether the " +
                       "simulator can read it: " + parsed.reason + "." + nothingAdded);
    return AddOnXml::kRefused;
  }
  if (!parsed.wellFormed) {
    WriteStandardError(files.addOnXml + " is not well-formed XML, so the simulator cannot read " +
                       "it: line " + IntegerText(parsed.line) + ": " + parsed.reason +
                       ". It is left as it is." + nothingAdded);
    return AddOnXml::kRefused;
  }
  if (std::none_of(parsed.elements.begin(), parsed.elements.end(),
                   [](const XmlElementText& element) {
                     return IsSceneryCategory(element.path, element.text);
                   })) {
    WriteStandardError(files.addOnXml + " has no component whose Category is Scenery: the " +
                       "simulator will find no scenery in the package.\r\n");
  }
  if (details.layer > 0 && read.text != AddOnXmlText(details.title, details.full, details.layer)) {
    WriteStandardError(files.addOnXml + " is there already and stays as it is: the layer " +
                       IntegerText(details.layer) + " was not written into it.\r\n");
  }
  return AddOnXml::kPresent;
}

// Why add-on.xml must stay: a package list of a Prepar3D that this run did not edit (another
// version's, or one of the user's beside a library given by path) still lists the product
// folder as a package or cannot be read to tell; "" when none needs it. One add-on.xml serves
// the product in all of them.
std::string WhyAnotherListKeepsTheXml(const UpdateRequest& request,
                                      const std::vector<PackageListPlace>& edited,
                                      const PackageDetails& details) {
  for (const std::string_view simulator : PackageSimulatorNames()) {
    const std::string shared = PackageListFolder(simulator, KnownFolder::kProgramData);
    if (shared.empty()) continue;
    for (const PackageListPlace& place :
         PackageListsOf(simulator, shared, request.productFolder)) {
      const std::string& list = place.path;
      bool ours = false;
      for (const PackageListPlace& each : edited) ours = ours || SameFolder(list, each.path);
      if (ours || !AnythingAtPath(list)) continue;
      const FileText read = ReadWholeFile(list, 0);
      if (read.code != kFileOk)
        return list + " cannot be read to tell whether it lists the package";
      if (FindPackage(ReadPackageList(read.text), details.title, details.spellings).path >= 0) {
        return "the package is listed in " + list + " too";
      }
    }
  }
  return "";
}

// Deletes the product folder's add-on.xml when it is what ADD writes for the product and no
// package names the folder any more, in the lists this run edited (their texts now) or any
// other.
void DeleteWrittenAddOnXml(const UpdateRequest& request, const std::vector<PackageListPlace>& lists,
                           const PackageFiles& files, const PackageDetails& details,
                           const std::vector<std::string>& listTexts) {
  for (const std::string& text : listTexts) {
    if (FindPackage(ReadPackageList(text), details.title, details.spellings).path >= 0) return;
  }
  const FileText read = ReadWholeFile(files.addOnXml, 0);
  if (read.code != kFileOk || !IsWrittenAddOnXml(read.text, details.title, details.full)) return;
  if (const std::string why = WhyAnotherListKeepsTheXml(request, lists, details); !why.empty()) {
    WriteStandardError(files.addOnXml + " stays in the product folder: " + why + ".\r\n");
    return;
  }
  if (DeleteFileHolding(files.addOnXml, read.text) == kFileWriteFailed) {
    WriteStandardError(files.addOnXml + ", which sceneryreg wrote for the package, could not " +
                       "be deleted; it is left in the product folder.\r\n");
  }
}

// Writes the list's new text: over the one read, or as a new file where there was none.
FileErrorCode WriteList(const std::string& path, const ListFile& list, const std::string& text,
                        uint32_t newPermissions) {
  if (list.exists) return ReplaceWholeFile(path, text, list.read.version);
  const FileErrorCode written = WriteNewFile(path, text, newPermissions);
  // Another run or program made the list meanwhile: the edit is made again on it.
  return written == kFileRefused && AnythingAtPath(path) ? kFileChanged : written;
}

// The discovery folder the product folder lies in, for the three lists of the library the
// simulator reads; none for a library given by path.
std::optional<DiscoveryFolder> DiscoveryOf(const UpdateRequest& request,
                                           const std::vector<PackageListPlace>& places,
                                           const std::vector<ListEdit>& lists) {
  if (places.size() < 2) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(lists.size());
  for (const ListEdit& list : lists) texts.push_back(list.file.read.text);
  return DiscoveryFolderOf(DiscoveryFolders(request.packageSimulator, texts),
                           request.productFolder);
}

// The status that tells the truth of the lists' decisions: 1 before 98 before 0.
int32_t StatusOfAll(const std::vector<ListEdit>& lists) {
  int32_t status = 0;
  for (const ListEdit& list : lists) {
    if (list.decision.exitStatus == 1) return 1;
    if (status == 0) status = list.decision.exitStatus;
  }
  return status;
}

// Makes the list's one-time backup when none is there yet.
void BackUpList(const UpdateRequest& request, const PackageListPlace& place, const ListFile& list,
                uint32_t permissions, PackageEdit* edit) {
  if (AnythingAtPath(place.backupPath)) return;
  const bool made = WriteNewFile(place.backupPath, list.read.text, permissions) == kFileOk;
  if (!made && !edit->noBackupTold && !AnythingAtPath(request.productFolder)) {
    WriteStandardError(MissingProductFolderMessage(place.path, request.productFolder));
    edit->noBackupTold = true;
  }
}

// Reads and judges each list under its lock into *lists; kFileOk, or the code that ends the
// attempt (the status in edit->outcome, the reason told or held).
FileErrorCode ReadLists(const std::vector<PackageListPlace>& places, const PackageDetails& details,
                        const std::vector<EditLocks>& locks, std::vector<ListEdit>* lists,
                        PackageEdit* edit, HeldNotice* notice) {
  lists->assign(places.size(), ListEdit());
  for (size_t at = 0; at < places.size(); ++at) {
    ListEdit& list = (*lists)[at];
    const FileErrorCode read = ReadPackageListFile(places[at].path, locks[at].file, &list.file,
                                                   notice);
    if (read != kFileOk) {
      edit->outcome.exitStatus = 1;
      return read;
    }
    const std::string& text = list.file.read.text;
    list.packages = ReadPackageList(text);
    list.match = FindPackage(list.packages, details.title, details.spellings);
    if (const std::string problem = PackageListProblem(places[at].path, text, list.packages,
                                                       list.match, details.title,
                                                       details.listed);
        !problem.empty()) {
      WriteStandardError(problem);
      edit->outcome.exitStatus = 1;
      return kFileRefused;
    }
  }
  return kFileOk;
}

// The paths of the lists this run has written.
std::vector<std::string> ChangedLists(const std::vector<PackageListPlace>& places,
                                      const PackageEdit& edit) {
  std::vector<std::string> changed;
  for (size_t at = 0; at < places.size(); ++at) {
    if (edit.changed[at]) changed.push_back(places[at].path);
  }
  return changed;
}

// One read-edit-write of an addition under the locks of scenery.cfg and the lists: the package
// goes into the first list (ProgramData's) unless a list has it already; a conflict in any list
// writes nothing.
FileErrorCode AddPackage(const UpdateRequest& request, const std::vector<PackageListPlace>& places,
                         const PackageFiles& files, const PackageDetails& details,
                         const std::vector<EditLocks>& locks, PackageEdit* editInOut,
                         HeldNotice* notice) {
  PackageEdit& edit = *editInOut;
  std::vector<ListEdit> lists;
  if (const FileErrorCode read = ReadLists(places, details, locks, &lists, &edit, notice);
      read != kFileOk) {
    return read;
  }
  const OtherFileLook look = LookInLibrary(files.library, locks.front().companion,
                                           FolderSpellings(request.productFolder), notice);
  if (look.code != kFileOk) {
    edit.outcome.exitStatus = 1;
    return look.code;
  }
  if (look.registers) {
    WriteStandardError(RegisteredInLibraryMessage(request.packageSimulator, files.library,
                                                  files.list, request.productFolder));
    edit.outcome.exitStatus = 98;
    return kFileOk;
  }
  // A new list is no more open to others than the library beside it.
  const uint32_t newPermissions = look.permissions;

  size_t registeredIn = lists.size();
  for (size_t at = 0; at < lists.size(); ++at) {
    ListEdit& list = lists[at];
    list.decision = DecidePackageEdit(
        {true, places[at].path, request.productTitle, request.productFolder},
        list.file.read.text, list.packages, list.match);
    if (list.decision.exitStatus == 0 && list.decision.action == PackageAction::kNone &&
        registeredIn == lists.size()) {
      registeredIn = at;
    }
  }
  edit.outcome.exitStatus = StatusOfAll(lists);
  if (edit.outcome.exitStatus != 0) {
    for (const ListEdit& list : lists) {
      if (list.decision.exitStatus != 0) WriteStandardError(list.decision.message);
    }
    return kFileOk;
  }
  ListEdit& first = lists.front();
  // A folder the simulator discovers needs its add-on.xml alone; a list would name it twice.
  const std::optional<DiscoveryFolder> discovery =
      registeredIn == lists.size() ? DiscoveryOf(request, places, lists) : std::nullopt;
  const bool appends = registeredIn == lists.size() && !discovery.has_value();
  const AddOnXml xml = LookAtAddOnXml(files, details);
  if (xml == AddOnXml::kRefused) {
    edit.outcome.exitStatus = 1;
    return kFileRefused;
  }

  // As the library's: made once, by every run that gets this far; a list that is not there
  // yet is backed up, empty, by the run that makes it.
  if (first.file.exists || appends) {
    BackUpList(request, places.front(), first.file,
               first.file.exists ? first.file.read.permissions : newPermissions, &edit);
  }

  // The description goes in before the list names the package, so that the simulator never
  // finds a package without one.
  const std::string xmlText = AddOnXmlText(details.title, details.full, details.layer);
  const bool writesXml = xml == AddOnXml::kMissing;
  if (writesXml) {
    const FileErrorCode written = WriteNewFile(files.addOnXml, xmlText, 0666);
    // Something came to its name meanwhile: the next attempt looks at it.
    if (written == kFileRefused && AnythingAtPath(files.addOnXml)) return kFileChanged;
    if (written != kFileOk) {
      HoldWriteFailure(notice, files.addOnXml, written);
      edit.outcome = UpdateOutcome{1, ""};
      return written;
    }
  }

  if (appends) {
    std::string edited = first.file.read.text;
    AppendPackage(edited, first.packages, details.title, details.listed);
    const FileErrorCode written =
        WriteList(places.front().path, first.file, edited, newPermissions);
    if (written != kFileOk) {
      // A description without its package would pass for the author's own in the next run.
      if (writesXml) DeleteFileHolding(files.addOnXml, xmlText);
      if (written == kFileChanged) return written;
      HoldWriteFailure(notice, places.front().path, written);
      edit.outcome = UpdateOutcome{1, ""};
      return written;
    }
    edit.changed.front() = true;
  }
  // Told only once the files hold what the message says.
  if (discovery.has_value()) {
    WriteStandardError(DiscoveredMessage(request.packageSimulator, request.productFolder,
                                         discovery->folder) +
                       ": its add-on.xml makes it a package, and no package list names it. " +
                       "The simulator may ask its user before it activates a package it has " +
                       "newly discovered.\r\n");
    return kFileOk;
  }
  const std::string& message = lists[appends ? 0 : registeredIn].decision.message;
  if (!message.empty()) WriteStandardError(message);
  return kFileOk;
}

// One read-edit-write of a removal under the locks of scenery.cfg and the lists: the product
// is cut from every list that names it, each list whole or not at all.
FileErrorCode RemovePackage(const UpdateRequest& request,
                            const std::vector<PackageListPlace>& places, const PackageFiles& files,
                            const PackageDetails& details, const std::vector<EditLocks>& locks,
                            PackageEdit* editInOut, HeldNotice* notice) {
  PackageEdit& edit = *editInOut;
  std::vector<ListEdit> lists;
  if (const FileErrorCode read = ReadLists(places, details, locks, &lists, &edit, notice);
      read != kFileOk) {
    return read;
  }
  std::vector<std::string> texts;
  for (size_t at = 0; at < lists.size(); ++at) {
    ListEdit& list = lists[at];
    list.decision = DecidePackageEdit(
        {false, places[at].path, request.productTitle, request.productFolder},
        list.file.read.text, list.packages, list.match);
    // The ProgramData list is backed up by every run, as the library is; a user's list only
    // by the run that changes it.
    if (list.file.exists && (at == 0 || list.decision.action == PackageAction::kCut)) {
      BackUpList(request, places[at], list.file, list.file.read.permissions, &edit);
    }
    texts.push_back(list.file.read.text);
  }
  for (size_t at = 0; at < lists.size(); ++at) {
    ListEdit& list = lists[at];
    if (list.decision.action != PackageAction::kCut) continue;
    RemovePackages(texts[at], list.packages, list.decision.cut);
    const FileErrorCode written = WriteList(places[at].path, list.file, texts[at], 0666);
    if (written == kFileChanged) return written;
    if (written != kFileOk) {
      HoldWriteFailure(notice, places[at].path, written);
      edit.outcome = UpdateOutcome{1, ""};
      return written;
    }
    edit.changed[at] = true;
  }
  edit.outcome.exitStatus = StatusOfAll(lists);
  // A removal that ends with 98 leaves a folder that may still be listed in another spelling.
  if (edit.outcome.exitStatus == 0) DeleteWrittenAddOnXml(request, places, files, details, texts);
  // In a folder the simulator discovers, the package goes only with its add-on.xml.
  if (edit.outcome.exitStatus == 0 && AnythingAtPath(files.addOnXml)) {
    if (const std::optional<DiscoveryFolder> discovery = DiscoveryOf(request, places, lists);
        discovery.has_value()) {
      WriteStandardError(DiscoveredMessage(request.packageSimulator, request.productFolder,
                                           discovery->folder) +
                         ", and " + files.addOnXml + " stays: the package goes with its " +
                         "add-on.xml (an installer's file), which sceneryreg deletes only " +
                         "where it wrote it.\r\n");
      edit.outcome.exitStatus = 1;
    }
  }
  // Told only once the files hold what the messages say.
  for (const ListEdit& list : lists) {
    if (!list.decision.message.empty()) WriteStandardError(list.decision.message);
  }
  return kFileOk;
}

}  // namespace

UpdateOutcome UpdatePackageList(const UpdateRequest& request) {
  PackageDetails details;
  if (!TakePackageDetails(request, &details)) return UpdateOutcome{1, ""};
  const PackageFiles files = PackageFilesOf(request);
  if (const std::string refusal = SemicolonRefusal(files.list, details.title, details.listed);
      IsAddition(request) && !refusal.empty()) {
    WriteStandardError(refusal);
    return UpdateOutcome{1, ""};
  }
  if (IsAddition(request) && !AnythingAtPath(request.productFolder)) {
    WriteStandardError("The product folder '" + request.productFolder + "' was not found: " +
                       "an add-on package is a folder that holds its add-on.xml. Nothing was " +
                       "added to " + files.list + ".\r\n");
    return UpdateOutcome{1, ""};
  }
  const std::vector<PackageListPlace> places =
      PackageListsOf(request.packageSimulator, request.libraryFolder, request.productFolder);
  // scenery.cfg is locked first, as every run on this simulator's files locks them.
  std::vector<EditedFile> edited;
  edited.reserve(places.size());
  for (const PackageListPlace& place : places) {
    edited.push_back(EditedFile{place.path, place.backupPath, "package list", "", false});
  }
  edited.front().companionPath = files.library;
  edited.front().companionFirst = true;
  PackageEdit edit;
  edit.changed.assign(places.size(), false);
  const bool made =
      EditAllUnderLock(edited, [&](const std::vector<EditLocks>& locks, HeldNotice* notice) {
        edit.outcome = UpdateOutcome();
        return IsAddition(request)
                   ? AddPackage(request, places, files, details, locks, &edit, notice)
                   : RemovePackage(request, places, files, details, locks, &edit, notice);
      });
  const int32_t status = made ? edit.outcome.exitStatus : 1;
  const std::vector<std::string> changed = ChangedLists(places, edit);
  if (status == 1 && !changed.empty() && places.size() > 1) {
    WriteStandardError("Not every package list could be edited; " + PathsInWords(changed) +
                       (changed.size() > 1 ? " have" : " has") + " been changed.\r\n");
  }
  return UpdateOutcome{status, edit.outcome.report};
}
