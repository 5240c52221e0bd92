// What an editing run does with the package list, the status it ends with and
// what it tells on standard error; and what it tells when a product would be
// registered twice, in scenery.cfg and as an add-on package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/edit_outcome.h"
#include "library/package_list.h"

enum class PackageAction {
  kNone,    // the list stays as it is
  kAppend,  // the product's package is appended
  kCut,     // the packages at PackageOutcome::cut are cut out
};

struct PackageOutcome {
  PackageAction action = PackageAction::kNone;
  std::vector<size_t> cut;  // kCut: the packages cut, every one that names the folder
  int32_t exitStatus = 0;  // 0 only when what was asked is true once the action is done
  std::string message;     // for standard error; "" when there is nothing to tell
};

/// The edit and how it ends, as for scenery.cfg (request.libraryPath is the
/// list's path): a package whose PATH is the folder is the product's
/// (registered when its TITLE is the title or it has none; 98 when its TITLE
/// is another, and REMOVE cuts every such package all the same); a package of
/// the title under another PATH alone is 98 and nothing is cut.
PackageOutcome DecidePackageEdit(const EditRequest& request, std::string_view listText,
                                 const PackageList& list, const PackageMatch& match);

/// Why ADD cannot list the package: its title or folder holds ";", where the
/// readers of add-ons.cfg cut the line, so that the package would name another
/// title or folder; "" when it can.
std::string SemicolonRefusal(std::string_view listPath, std::string_view title,
                             std::string_view folder);

/// Why the list text cannot be edited: a UTF-16 or UTF-32 byte order mark, a
/// byte that begins no valid UTF-8 character, or a line that belongs in no
/// package list; "" when it can.
std::string PackageListProblem(std::string_view listPath, std::string_view listText,
                               const PackageList& list, const PackageMatch& match,
                               std::string_view title, std::string_view folder);

/// The message of pkg:<simulator> ADD for a folder that the simulator's
/// scenery.cfg (libraryPath) registers: nothing was added to listPath.
std::string RegisteredInLibraryMessage(std::string_view simulator, std::string_view libraryPath,
                                       std::string_view listPath, std::string_view productFolder);

/// The message of sim:<simulator> ADD for a folder that is a package of the
/// simulator's add-ons.cfg (listPath): nothing was added to libraryPath.
std::string RegisteredAsPackageMessage(std::string_view simulator, std::string_view listPath,
                                       std::string_view libraryPath,
                                       std::string_view productFolder);
