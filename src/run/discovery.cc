/*
 * Gathers the folders that package lists and the user's Documents offer for discovery, then finds
 * the one directly holding a product. The lists' entries come before the Documents pair, and the
 * search stops at its first match, so a listed folder wins over the same folder in Documents.
 */
#include "run/discovery.h"

#include "library/edit_outcome.h"
#include "library/folder_match.h"
#include "library/package_list.h"
#include "platform/platform.h"
#include "run/simulators.h"

std::vector<DiscoveryFolder> DiscoveryFolders(std::string_view packageSimulator,
                                              const std::vector<std::string>& listTexts) {
  std::vector<DiscoveryFolder> folders;
  for (const std::string& text : listTexts) {
    for (const PackageSection& section : ReadPackageList(text).discoveryPaths) {
      if (!section.hasPath || section.path.empty() || !IsActiveDiscovery(section)) continue;
      folders.push_back({std::string(section.path),
                         HeadText(text, static_cast<int32_t>(section.head) + 1),
                         std::string(section.active)});
    }
  }
  const std::string name = SimulatorNameFor(packageSimulator);
  const std::string documents = KnownFolderPath(KnownFolder::kDocuments);
  // The length test keeps substr(4) in range and leaves it at least one character: "P3Dv5" gives
  // "5", hence "Prepar3D v5 Add-ons". Failing either test still returns what the lists gave.
  if (documents.empty() || name.size() < 5) return folders;
  const std::string separator(FolderSeparator());
  const std::string version = documents + separator + "Prepar3D v" + name.substr(4);
  folders.push_back({version + " Add-ons", "", ""});
  folders.push_back({version + " Files" + separator + "add-ons", "", ""});
  return folders;
}

std::optional<DiscoveryFolder> DiscoveryFolderOf(const std::vector<DiscoveryFolder>& folders,
                                                 const std::string& productFolder) {
  const std::string product = ResolvedFolder(productFolder);
  // For "C:\Addons\Foo" the cut is 9 and the parent "C:\Addons".
  const size_t cut = product.find_last_of("\\/");
  if (product.empty() || cut == std::string::npos) return std::nullopt;
  // The root's own separator stays: "/" and "C:\" are folders, "" and "C:" are not.
  const std::string parent = product.substr(0, cut == 0 || product[cut - 1] == ':' ? cut + 1 : cut);
  for (const DiscoveryFolder& folder : folders) {
    const std::string resolved = ResolvedFolder(folder.folder);
    // The entry is returned as written, not as resolved, so its head and active value still match
    // the list.
    if (!resolved.empty() && SameFolder(resolved, parent)) return folder;
  }
  return std::nullopt;
}
