// Names in a folder, on Linux and other POSIX systems, where two names may
// differ in letter case alone.

#include <dirent.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "text/text.h"

using namespace posix_system;

// Gives one path for each matching entry, in the order readdir returns them. An unresolved or
// unopenable folder gives an empty list, just as no match does. Paths start with folder as the
// caller wrote it, not with systemFolder.
std::vector<std::string> PathsOfNameInAnyCase(std::string_view folder, std::string_view name) {
  std::vector<std::string> paths;
  std::string systemFolder;
  if (!SystemPath(folder, &systemFolder)) return paths;
  DIR* const listing = opendir(systemFolder.c_str());
  if (listing == nullptr) return paths;
  const std::string wanted = UpperText(name);
  while (const dirent* entry = readdir(listing)) {
    const std::string_view entryName(entry->d_name);
    // Lengths are compared first, so an entry of another length is not uppercased.
    if (entryName.size() == wanted.size() && UpperText(entryName) == wanted)
      paths.push_back(std::string(folder) + "/" + std::string(entryName));
  }
  closedir(listing);
  return paths;
}

// Files and subfolders come back alike, unsorted; a folder that can't be opened looks like an
// empty one.
std::vector<std::string> NamesInFolder(std::string_view folder) {
  std::vector<std::string> names;
  std::string systemFolder;
  if (!SystemPath(folder, &systemFolder)) return names;
  DIR* const listing = opendir(systemFolder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name(entry->d_name);
    // The name is copied, since the next readdir may overwrite the entry.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  return names;
}
