// The folders a library names, looked at on Linux: a drive-letter path
// through the wine prefix that holds the library, a Linux path as it is.

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/wine_registry.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The nearest folder above the library that holds a "dosdevices" folder; "" for none.
std::string PrefixAbove(std::string_view libraryPath) {
  std::string systemPath;
  if (!posix_system::SystemPath(libraryPath, &systemPath)) return "";
  std::string folder = systemPath;
  for (size_t slash = folder.rfind('/'); slash != std::string::npos && slash > 0;
       slash = folder.rfind('/')) {
    folder.resize(slash);
    if (IsFolder(folder + "/dosdevices")) return folder;
  }
  return "";
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view end) {
  return name.size() > end.size() &&
         posix_system::SameNameIgnoringCase(name.substr(name.size() - end.size()), end);
}

// What is at the Linux path: a folder and what it holds, gone, or unanswered.
FolderLook LookAtPath(const std::string& path) {
  FolderLook look;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    look.state = errno == ENOENT || errno == ENOTDIR ? FolderState::kNotFound
                                                     : FolderState::kNoAnswer;
    return look;
  }
  look.state = FolderState::kThere;
  if (!S_ISDIR(status.st_mode)) return look;
  DIR* entries = opendir(path.c_str());
  if (entries == nullptr) return look;
  while (const struct dirent* entry = readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (posix_system::SameNameIgnoringCase(name, "scenery") && IsFolder(path + "/" + entry->d_name))
      look.scenerySubfolder = true;
    if (EndsWithIgnoringCase(name, ".bgl")) look.bglFile = true;
  }
  closedir(entries);
  return look;
}

}  // namespace

std::vector<FolderLook> LookAtFolders(std::string_view libraryPath,
                                      const std::vector<std::string>& folders) {
  const std::string prefix = PrefixAbove(libraryPath);
  std::map<char, bool> driveAnswers;
  std::vector<FolderLook> looks;
  looks.reserve(folders.size());
  for (const std::string& folder : folders) {
    if (folder.starts_with('/')) {
      looks.push_back(LookAtPath(folder));
      continue;
    }
    const WineDrivePath split = SplitDrivePath(folder);
    if (!split.onDrive || prefix.empty()) {
      looks.push_back({});
      continue;
    }
    const auto known = driveAnswers.find(split.drive);
    const bool answers =
        known != driveAnswers.end()
            ? known->second
            : (driveAnswers[split.drive] =
                   IsFolder(prefix + "/dosdevices/" + std::string(1, split.drive) + ":"));
    if (!answers) {
      looks.push_back({FolderState::kNoAnswer, false, false});
      continue;
    }
    const std::string path = posix_system::PrefixPath(prefix, folder);
    looks.push_back(path.empty() ? FolderLook{FolderState::kNoAnswer, false, false}
                                 : LookAtPath(path));
  }
  return looks;
}
