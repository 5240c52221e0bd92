/*
 * Turns an update request into what a run on an add-on package needs: the file names, the package
 * lists to edit, the product's details in the form the files hold, and the text of a list read
 * under its lock. PackageListsOf begins with the list beside the library and goes on to the users'
 * lists when that folder is the one found for the simulator. TakePackageDetails must return true
 * before its details are used. ReadPackageListFile gives a list that is not there as an empty one,
 * so a first package needs no path of its own.
 */
#include "run/package_files.h"

#include "library/addon_xml.h"
#include "library/argument_encoding.h"
#include "library/folder_match.h"
#include "run/one_registration.h"
#include "run/notices.h"
#include "run/simulators.h"
#include "text/encoding.h"

PackageFiles PackageFilesOf(const UpdateRequest& request) {
  const std::string separator(FolderSeparator());
  return {request.libraryFolder + separator + "add-ons.cfg",
          request.libraryFolder + separator + "scenery.cfg",
          request.productFolder + separator + "add-on.xml",
          request.productFolder + separator + "add-ons_beforeinstall.cfg"};
}

std::vector<PackageListPlace> PackageListsOf(std::string_view packageSimulator,
                                             const std::string& libraryFolder,
                                             const std::string& productFolder) {
  const std::string separator(FolderSeparator());
  std::vector<PackageListPlace> lists = {{PackageListKind::kProgramData,
                                          libraryFolder + separator + "add-ons.cfg",
                                          productFolder + separator + "add-ons_beforeinstall.cfg"}};
  const std::string shared = PackageListFolder(packageSimulator, KnownFolder::kProgramData);
  // With the folder of "P3Dv5" and the simulator "P3Dv4", SameFolder fails and the library's own
  // list is returned alone. The users' lists belong to the found installation, not to a copy of
  // the library elsewhere.
  if (shared.empty() || !SameFolder(shared, libraryFolder)) return lists;
  // The order here becomes the lock order after ProgramData's list. Each backup has its own name
  // because all of them go into the one product folder.
  const struct {
    PackageListKind kind;
    KnownFolder folder;
    std::string_view backupName;
  } users[] = {
      {PackageListKind::kRoaming, KnownFolder::kRoamingAppData,
       "add-ons_beforeinstall.roaming.cfg"},
      {PackageListKind::kLocal, KnownFolder::kLocalAppData, "add-ons_beforeinstall.local.cfg"},
  };
  for (const auto& user : users) {
    const std::string folder = PackageListFolder(packageSimulator, user.folder);
    // A system that puts a user's folder where another list is reads that list once.
    bool named = folder.empty();
    // The lists added by earlier rounds are compared too, so a Local folder equal to the Roaming
    // one is dropped as well. Adding a list waits until this loop is over, since push_back may
    // move the elements being walked.
    for (const PackageListPlace& list : lists) {
      named = named || SameFolder(folder + separator + "add-ons.cfg", list.path);
    }
    if (named) continue;
    lists.push_back({user.kind, folder + separator + "add-ons.cfg",
                     productFolder + separator + std::string(user.backupName)});
  }
  return lists;
}

namespace {

// Why add-on.xml cannot hold the argument; "" when it can.
std::string XmlRefusal(std::string_view argumentName, std::string_view argument) {
  const std::optional<char32_t> character = FirstCharacterXmlCannotHold(argument);
  if (!character.has_value()) return "";
  return "The " + std::string(argumentName) + " '" + std::string(argument) +
         "' holds the character " + CodePointName(*character) +
         ", which add-on.xml cannot hold. Nothing was changed.\r\n";
}

}  // namespace

bool TakePackageDetails(const UpdateRequest& request, PackageDetails* details) {
  // The package files are UTF-8, which holds every character.
  std::string refusal =
      RefusalMessage("product title", request.productTitle, EncodeUtf8(request.productTitle),
                     "UTF-8") +
      RefusalMessage("product folder", request.productFolder, EncodeUtf8(request.productFolder),
                     "UTF-8");
  if (refusal.empty()) {
    const std::string simulators = SimulatorFullPath(request.productFolder);
    details->full = simulators.empty() ? "" : NormalFolder(simulators);
    details->listed = details->full;
    details->spellings = FolderSpellings(request.productFolder);
    details->spellings.push_back(details->full);
    // An empty full has also gone into spellings by now, but this branch ends in false. On false
    // the details may be partly filled, with title and layer untouched.
    if (details->full.empty()) {
      refusal = "The product folder '" + request.productFolder +
                "' cannot be named as the simulator reads it: it is on no drive the " +
                "simulator has. Nothing was changed.\r\n";
    } else {
      // The folder is checked as full, the spelling add-on.xml will hold, and both refusals are
      // joined so that one run tells of both.
      refusal = XmlRefusal("product title", request.productTitle) +
                XmlRefusal("product folder", details->full);
    }
  }
  if (!refusal.empty()) {
    WriteStandardError(refusal);
    return false;
  }
  details->title = request.productTitle;
  details->layer = request.placement.kind == PlacementKind::kLayer ? request.placement.layer : 0;
  return true;
}

FileErrorCode ReadPackageListFile(const std::string& path, const EditLock& lock, ListFile* list,
                                  HeldNotice* notice) {
  list->read = ReadLockedFile(path, lock, 0);
  list->exists = list->read.code == kFileOk;
  // Nothing at all at its name: the list is yet to be made. A link that leads nowhere is
  // something, which no new list is written through.
  if (list->read.code == kFileRefused && !AnythingAtPath(path)) {
    list->read = FileText();
    return kFileOk;
  }
  // A changed file is passed on without a notice, so the caller has to act on kFileChanged itself.
  if (list->read.code != kFileOk && list->read.code != kFileChanged)
    HoldOpenFailure(notice, path, list->read.code);
  return list->read.code;
}
