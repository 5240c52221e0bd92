// The folders whose subfolders Prepar3D v4 to v6 take as add-on packages with no list naming
// them: the active [DiscoveryPath.N] of its package lists, and the two in the user's Documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A folder the simulator discovers packages in: each folder directly in it
/// that holds an add-on.xml.
struct DiscoveryFolder {
  std::string folder;  // as the list or the system names it
  std::string head;    // "[DiscoveryPath.N]" as the list writes it; "" for one in Documents
  std::string active;  // its ACTIVE value as the list writes it; "" for none
};

/// The discovery folders of packageSimulator ("P3Dv4" to "P3Dv6"): the active
/// [DiscoveryPath.N] sections of the list texts, in their order, then
/// "Prepar3D vN Add-ons" and "Prepar3D vN Files\add-ons" in the user's
/// Documents (when the system names that folder).
std::vector<DiscoveryFolder> DiscoveryFolders(std::string_view packageSimulator,
                                              const std::vector<std::string>& listTexts);

/// The first of folders that productFolder lies directly in, both compared as
/// resolved (links followed, names as the disk spells them); none when the
/// product folder is in none of them or is not there.
std::optional<DiscoveryFolder> DiscoveryFolderOf(const std::vector<DiscoveryFolder>& folders,
                                                 const std::string& productFolder);
