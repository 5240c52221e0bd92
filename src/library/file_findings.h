// Findings about a library's files as a whole rather than their sections: the
// copies left beside a file, FS2004's pending NewScenery.cfg, and a user's
// VirtualStore copy that has drifted from the file it stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "library/library_check.h"

/// True when name (a name alone, no folder) is one that the write-back gives a
/// copy kept beside the file named fileName: "scenery.cfg" keeps
/// "scenery_kept_<digits>.cfg", in any letter case.
bool IsKeptCopyName(std::string_view fileName, std::string_view name);

/// The finding for a copy, at copyPath, that an interrupted replace of the
/// file at path left beside it (its ".sceneryreg-old" or a kept copy).
Finding LeftoverCopyFinding(std::string_view path, std::string_view copyPath);

/// The finding for FS2004's NewScenery.cfg, which takes the place of the
/// library at libraryPath when the simulator next starts.
Finding PendingFileFinding(std::string_view libraryPath);

/// The finding for the user's VirtualStore copy of the file at path, which
/// the simulator reads in its place, when the two texts differ (fileText is
/// empty, and fileThere false, when the file itself is missing); none when
/// they are the same.
std::optional<Finding> StoreCopyFinding(std::string_view path, bool fileThere,
                                        std::string_view fileText, std::string_view storeText);
