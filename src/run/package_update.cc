#include "run/package_update.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "library/addon_xml.h"
#include "library/edit_outcome.h"
#include "library/folder_match.h"
#include "library/package_edit.h"
#include "library/package_list.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/one_registration.h"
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
  UpdateOutcome outcome;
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

// Why add-on.xml must stay for another Prepar3D, whose add-ons.cfg still lists the product
// folder as a package or cannot be read to tell; "" when none needs it. One add-on.xml serves
// the product in all of them.
std::string WhyAnotherSimulatorKeepsTheXml(const UpdateRequest& request,
                                           const PackageFiles& files,
                                           const PackageDetails& details) {
  for (const std::string_view simulator : PackageSimulatorNames()) {
    if (simulator == request.packageSimulator) continue;
    const std::string folder = FindSimulatorLibrary(simulator).folder;
    if (folder.empty()) continue;
    const std::string list = folder + std::string(FolderSeparator()) + "add-ons.cfg";
    if (SameFolder(list, files.list) || !AnythingAtPath(list)) continue;
    const FileText read = ReadWholeFile(list, 0);
    if (read.code != kFileOk) return list + " cannot be read to tell whether it lists the package";
    if (FindPackage(ReadPackageList(read.text), details.title, details.spellings).path >= 0) {
      return "the package is listed in " + list + " too";
    }
  }
  return "";
}

// Deletes the product folder's add-on.xml when it is what ADD writes for the product and no
// package names the folder any more, in this simulator's list or another's.
void DeleteWrittenAddOnXml(const UpdateRequest& request, const PackageFiles& files,
                           const PackageDetails& details, const std::string& listText) {
  if (FindPackage(ReadPackageList(listText), details.title, details.spellings).path >= 0) return;
  const FileText read = ReadWholeFile(files.addOnXml, 0);
  if (read.code != kFileOk || !IsWrittenAddOnXml(read.text, details.title, details.full)) return;
  if (const std::string why = WhyAnotherSimulatorKeepsTheXml(request, files, details);
      !why.empty()) {
    WriteStandardError(files.addOnXml + " stays in the product folder: " + why + ".\r\n");
    return;
  }
  if (DeleteFileHolding(files.addOnXml, read.text) == kFileWriteFailed) {
    WriteStandardError(files.addOnXml + ", which sceneryreg wrote for the package, could not " +
                       "be deleted; it is left in the product folder.\r\n");
  }
}

// Writes the list's new text: over the one read, or as a new file where there was none.
FileErrorCode WriteList(const PackageFiles& files, const ListFile& list, const std::string& text,
                        uint32_t newPermissions) {
  if (list.exists) return ReplaceWholeFile(files.list, text, list.read.version);
  const FileErrorCode written = WriteNewFile(files.list, text, newPermissions);
  // Another run or program made the list meanwhile: the edit is made again on it.
  return written == kFileRefused && AnythingAtPath(files.list) ? kFileChanged : written;
}

// One read-edit-write of the list under the locks of scenery.cfg and add-ons.cfg, a
// failure's notice into *notice.
FileErrorCode EditPackageList(const UpdateRequest& request, const PackageFiles& files,
                              const PackageDetails& details, const EditLocks& locks,
                              PackageEdit* editInOut, HeldNotice* notice) {
  PackageEdit& edit = *editInOut;
  const bool add = IsAddition(request);
  ListFile list;
  if (const FileErrorCode read = ReadPackageListFile(files.list, locks.file, &list, notice);
      read != kFileOk) {
    edit.outcome.exitStatus = 1;
    return read;
  }
  const std::string& text = list.read.text;
  const PackageList packages = ReadPackageList(text);
  const PackageMatch match = FindPackage(packages, details.title, details.spellings);
  if (const std::string problem =
          PackageListProblem(files.list, text, packages, match, details.title, details.listed);
      !problem.empty()) {
    WriteStandardError(problem);
    edit.outcome.exitStatus = 1;
    return kFileRefused;
  }

  // A new list is no more open to others than the library beside it.
  uint32_t newPermissions = 0666;
  if (add) {
    const OtherFileLook look =
        LookInLibrary(files.library, locks.companion, FolderSpellings(request.productFolder),
                      notice);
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
    newPermissions = look.permissions;
  }

  const PackageOutcome decision =
      DecidePackageEdit({add, files.list, request.productTitle, request.productFolder}, text,
                        packages, match);
  edit.outcome.exitStatus = decision.exitStatus;
  const AddOnXml xml = add ? LookAtAddOnXml(files, details) : AddOnXml::kPresent;
  if (xml == AddOnXml::kRefused) {
    edit.outcome.exitStatus = 1;
    return kFileRefused;
  }

  // As the library's: made once, by every run that gets this far; a list that is not there
  // yet is backed up, empty, by the run that makes it.
  if ((list.exists || decision.action == PackageAction::kAppend) &&
      !AnythingAtPath(files.backup)) {
    const bool made =
        WriteNewFile(files.backup, text, list.exists ? list.read.permissions : newPermissions) ==
        kFileOk;
    if (!made && !edit.noBackupTold && !AnythingAtPath(request.productFolder)) {
      WriteStandardError(MissingProductFolderMessage(files.list, request.productFolder));
      edit.noBackupTold = true;
    }
  }

  // The description goes in before the list names the package, so that the simulator never
  // finds a package without one.
  const std::string xmlText = AddOnXmlText(details.title, details.full, details.layer);
  const bool writesXml = add && decision.exitStatus == 0 && xml == AddOnXml::kMissing;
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

  std::string edited = text;
  if (decision.action == PackageAction::kAppend) {
    AppendPackage(edited, packages, details.title, details.listed);
  } else if (decision.action == PackageAction::kCut) {
    RemovePackages(edited, packages, decision.cut);
  }
  if (decision.action != PackageAction::kNone) {
    const FileErrorCode written = WriteList(files, list, edited, newPermissions);
    if (written != kFileOk) {
      // A description without its package would pass for the author's own in the next run.
      if (writesXml) DeleteFileHolding(files.addOnXml, xmlText);
      if (written == kFileChanged) return written;
      HoldWriteFailure(notice, files.list, written);
      edit.outcome = UpdateOutcome{1, ""};
      return written;
    }
  }
  // A removal that ends with 98 leaves a folder that may still be listed in another spelling.
  if (!add && decision.exitStatus == 0) DeleteWrittenAddOnXml(request, files, details, edited);
  // Told only once the files hold what the message says.
  if (!decision.message.empty()) WriteStandardError(decision.message);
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
  // scenery.cfg is locked first, as every run on this simulator's two files locks them.
  const EditedFile file{files.list, files.backup, "package list", files.library, true};
  PackageEdit edit;
  const bool made = EditUnderLock(file, [&](const EditLocks& locks, HeldNotice* notice) {
    edit.outcome = UpdateOutcome();
    return EditPackageList(request, files, details, locks, &edit, notice);
  });
  return made ? edit.outcome : UpdateOutcome{1, ""};
}
