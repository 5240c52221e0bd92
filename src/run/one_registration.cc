/*
 * Searches the simulator's other registration files for a product folder, so that an addition can
 * be refused when the product is registered there. FolderSpellings gives the names to look for,
 * and the two Look functions search for them in a file read under its lock.
 * RefuseRegisteredPackage runs the list search over the lists in turn, then turns to the discovery
 * folders, using the texts those searches read.
 */
#include "run/one_registration.h"

#include "library/package_edit.h"
#include "library/package_list.h"
#include "library/registration.h"
#include "run/discovery.h"
#include "run/notices.h"
#include "run/package_files.h"
#include "run/product_details.h"
#include "text/encoding.h"

// Gives one or two entries, the folder as given first; an empty or equal SimulatorPath adds none.
std::vector<std::string> FolderSpellings(std::string_view productFolder) {
  std::vector<std::string> folders{std::string(productFolder)};
  std::string simulators = SimulatorPath(productFolder);
  if (!simulators.empty() && simulators != productFolder) folders.push_back(std::move(simulators));
  return folders;
}

OtherFileLook LookInLibrary(const std::string& libraryPath, const EditLock& lock,
                            const std::vector<std::string>& folders, HeldNotice* notice) {
  OtherFileLook look;
  const FileText read = ReadLockedFile(libraryPath, lock, 0);
  look.code = read.code;
  if (read.code != kFileOk) {
    // A changed file leaves no notice, only its code.
    if (read.code != kFileChanged) HoldOpenFailure(notice, libraryPath, read.code);
    return look;
  }
  // Set before the encoding is judged, so a UTF-16 library still reports its permissions.
  look.permissions = read.permissions;
  const LibraryEncoding encoding = ClassifyUtf8ReadLibrary(read.text);
  // A library in UTF-16 or UTF-32 is one this tool never wrote a folder line into.
  if (encoding == LibraryEncoding::kUtf16 || encoding == LibraryEncoding::kUtf32) return look;
  // Each spelling is put into the library's encoding before the raw text is searched; one that
  // cannot be encoded counts as not found.
  for (const std::string& folder : folders) {
    const EncodedText bytes = EncodeForLibrary(folder, encoding);
    if (bytes.outcome == EncodedText::kEncoded &&
        FindFolderLine(read.text, bytes.bytes) > 0) {
      look.registers = true;
    }
  }
  return look;
}

OtherFileLook LookInPackageList(const std::string& listPath, const EditLock& lock,
                                const std::vector<std::string>& folders, HeldNotice* notice) {
  OtherFileLook look;
  ListFile file;
  look.code = ReadPackageListFile(listPath, lock, &file, notice);
  if (look.code != kFileOk) return look;
  const PackageList list = ReadPackageList(file.read.text);
  for (const std::string& folder : folders) {
    // Index 0 is a match here, whereas FindFolderLine needs a result above 0.
    if (FindPackage(list, "", folder).path >= 0) look.registers = true;
  }
  look.text = std::move(file.read.text);
  return look;
}

// Ends without a full stop, so that a caller can continue the sentence.
std::string DiscoveredMessage(std::string_view simulator, std::string_view productFolder,
                              std::string_view discoveryFolder) {
  return "The folder '" + std::string(productFolder) + "' lies in " +
         std::string(discoveryFolder) + ", where " + std::string(simulator) +
         " discovers every folder that holds an add-on.xml as an add-on package";
}

FileErrorCode RefuseRegisteredPackage(const UpdateRequest& request, const std::string& libraryPath,
                                      const std::vector<LockedList>& lists, EditOutcome* outcome,
                                      HeldNotice* notice, std::string* listRead) {
  std::vector<std::string> texts;
  for (const LockedList& list : lists) {
    *listRead = list.path;
    OtherFileLook look =
        LookInPackageList(list.path, *list.lock, FolderSpellings(request.productFolder), notice);
    // *listRead already names this list, so the caller can tell which read failed.
    if (look.code != kFileOk) return look.code;
    if (look.registers) {
      *outcome = EditOutcome{EditAction::kNone, 98,
                             RegisteredAsPackageMessage(request.packageSimulator, list.path,
                                                        libraryPath, request.productFolder)};
      // A refusal is no read failure: the code stays kFileOk and only the outcome's 98 tells it.
      return kFileOk;
    }
    texts.push_back(std::move(look.text));
  }
  // Only the library the simulator reads has its packages discovered.
  if (lists.size() < 2) return kFileOk;
  const std::optional<DiscoveryFolder> discovery =
      DiscoveryFolderOf(DiscoveryFolders(request.packageSimulator, texts), request.productFolder);
  // Both must hold: without an add-on.xml, a product inside a discovery folder is not refused
  // here.
  if (discovery.has_value() &&
      AnythingAtPath(request.productFolder + std::string(FolderSeparator()) + "add-on.xml")) {
    *outcome = EditOutcome{
        EditAction::kNone, 98,
        DiscoveredMessage(request.packageSimulator, request.productFolder, discovery->folder) +
            ", and a product is registered once: in scenery.cfg or as an add-on package, never "
            "both. To move it, run REMOVE with pkg:" + request.packageSimulator + ", then ADD "
            "with sim:" + request.packageSimulator + ". Nothing was added to " + libraryPath +
            ".\r\n"};
  }
  // Reached with or without a refusal; when nothing was found, *outcome is left as the caller
  // passed it.
  return kFileOk;
}
