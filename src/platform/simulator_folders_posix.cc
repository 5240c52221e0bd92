// The folders where Windows programs keep their data, on Linux: those of the
// wine prefix that such programs run in ($WINEPREFIX, else ~/.wine), found as
// wine finds them, through the prefix's registry files and drive letters.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/wine_registry.h"
#include "text/text.h"

using posix_system::HomeFolder;
using posix_system::PrefixPath;

namespace {

// Registry files are a few MiB; a larger one is taken for no registry rather than read whole.
constexpr off_t kLargestRegistryFile = off_t{64} << 20;

// The prefix folder, "" when none can be had: like wine, a $WINEPREFIX that
// is no absolute path names none.
std::string WinePrefix() {
  const char* named = std::getenv("WINEPREFIX");
  if (named != nullptr && named[0] != '\0') return named[0] == '/' ? named : "";
  const std::string home = HomeFolder();
  return home.empty() ? "" : home + "/.wine";
}

// The text of the prefix's registry file name; "" when it is missing, no
// regular file, too large or unreadable. Never waits on a FIFO or a device.
std::string ReadRegistryFile(const std::string& prefix, const char* name) {
  const std::string path = prefix + "/" + name;
  const int file = open(path.c_str(), O_RDONLY | posix_system::kOpenExisting);
  if (file < 0) return "";
  std::string text;
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > kLargestRegistryFile ||
      !posix_system::ReadExactly(file, status.st_size, 0, &text)) {
    text.clear();
  }
  close(file);
  return text;
}

}  // namespace

namespace posix_system {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t at = 0; at < a.size(); ++at) {
    if (UpperByte(a[at]) != UpperByte(b[at])) return false;
  }
  return true;
}

// The entry of folder whose name is name in another letter case, as wine
// finds a Windows name on a Linux disk; "" when there is none.
std::string NameIgnoringCase(const std::string& folder, std::string_view name) {
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) return "";
  std::string found;
  while (const struct dirent* entry = readdir(entries)) {
    if (SameNameIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(entries);
  return found;
}

// The Linux path of a Windows path in the prefix: its drive's link in
// dosdevices resolved, then each name as spelt on the disk when only its
// letter case differs; "" for a path on no drive, or on a drive the prefix lacks.
std::string PrefixPath(const std::string& prefix, std::string_view windowsPath) {
  const WineDrivePath split = SplitDrivePath(windowsPath);
  if (!split.onDrive) return "";
  const std::string link = prefix + "/dosdevices/" + split.drive + ":";
  char* resolved = realpath(link.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string path = resolved;
  std::free(resolved);
  if (path == "/") path.clear();
  bool spelledOnDisk = true;
  size_t start = 0;
  while (start < split.rest.size()) {
    const size_t end = split.rest.find('/', start + 1);
    const std::string name = split.rest.substr(start + 1, end - start - 1);
    start = end == std::string::npos ? split.rest.size() : end;
    std::string exact = path;
    exact += '/';
    exact += name;
    struct stat status;
    if (spelledOnDisk && lstat(exact.c_str(), &status) != 0) {
      const std::string other = NameIgnoringCase(path.empty() ? "/" : path, name);
      if (!other.empty()) {
        path += "/" + other;
        continue;
      }
      // Nothing further down can be there.
      spelledOnDisk = false;
    }
    path = std::move(exact);
  }
  return path.empty() ? "/" : path;
}

}  // namespace posix_system

namespace {

// The absolute form of path (taken from the current folder when relative),
// without ".", ".." or empty names, its links resolved as far as it exists.
std::string AbsoluteResolvedPath(const std::string& path) {
  std::vector<std::string> names;
  const std::string whole = path.starts_with('/') ? path : CurrentFolder() + "/" + path;
  for (size_t start = 0; start <= whole.size();) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string name = whole.substr(start, end - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  // The longest part that exists, with its links resolved, then the names below it.
  for (size_t existing = names.size();; --existing) {
    std::string part;
    for (size_t at = 0; at < existing; ++at) part += "/" + names[at];
    char* resolved = realpath(part.empty() ? "/" : part.c_str(), nullptr);
    if (resolved != nullptr || existing == 0) {
      std::string result = resolved != nullptr ? resolved : "/";
      std::free(resolved);
      for (size_t at = existing; at < names.size(); ++at) {
        if (result.back() != '/') result += '/';
        result += names[at];
      }
      return result;
    }
  }
}

}  // namespace

std::string SimulatorPath(std::string_view folder) {
  std::string systemPath;
  const std::string prefix = WinePrefix();
  if (!posix_system::SystemPath(folder, &systemPath) || prefix.empty()) return "";
  const std::string path = AbsoluteResolvedPath(systemPath);
  // The drive whose folder holds the path most closely: C: before Z:, which holds all.
  std::string bestTarget;
  char bestDrive = 0;
  DIR* drives = opendir((prefix + "/dosdevices").c_str());
  if (drives == nullptr) return "";
  while (const struct dirent* entry = readdir(drives)) {
    const std::string_view name = entry->d_name;
    if (name.size() != 2 || name[1] != ':' || name[0] < 'a' || name[0] > 'z') continue;
    char* resolved = realpath((prefix + "/dosdevices/" + std::string(name)).c_str(), nullptr);
    if (resolved == nullptr) continue;
    std::string target = resolved;
    std::free(resolved);
    if (target == "/") target.clear();
    const bool holds = path == target || path.starts_with(target + "/") || target.empty();
    const bool closer = target.size() > bestTarget.size() ||
                        (target.size() == bestTarget.size() && name[0] < bestDrive);
    if (holds && (bestDrive == 0 || closer)) {
      bestTarget = target;
      bestDrive = name[0];
    }
  }
  closedir(drives);
  if (bestDrive == 0) return "";
  std::string windowsPath{static_cast<char>(bestDrive - 'a' + 'A'), ':', '\\'};
  const std::string rest =
      path.size() > bestTarget.size() + 1 ? path.substr(bestTarget.size() + 1) : "";
  for (const char byte : rest) windowsPath += byte == '/' ? '\\' : byte;
  return windowsPath;
}

std::string SimulatorFullPath(std::string_view folder) { return SimulatorPath(folder); }

std::string KnownFolderPath(KnownFolder folder) {
  const std::string prefix = WinePrefix();
  if (prefix.empty()) return "";
  const std::string windowsPath = WineKnownFolder(ReadRegistryFile(prefix, "system.reg"),
                                                  ReadRegistryFile(prefix, "user.reg"), folder);
  return windowsPath.empty() ? "" : PrefixPath(prefix, windowsPath);
}

std::string ResolvedFolder(std::string_view folder) {
  std::string path(folder);
  if (folder.size() >= 2 && folder[1] == ':') {
    // A Windows path, C:\..., as the simulator under wine reads it.
    const std::string prefix = WinePrefix();
    path = prefix.empty() ? "" : PrefixPath(prefix, folder);
  }
  if (path.empty()) return "";
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) == nullptr ? "" : std::string(resolved);
}

std::string RegistryFolderPath(RegistryRoot root, std::string_view key,
                               std::string_view valueName) {
  const std::string prefix = WinePrefix();
  if (prefix.empty()) return "";
  const std::string systemReg = ReadRegistryFile(prefix, "system.reg");
  const std::string userReg = ReadRegistryFile(prefix, "user.reg");
  // HKEY_CURRENT_USER\Software is the same key in both views.
  const WineRegistryString value =
      root == RegistryRoot::kLocalMachine
          ? FindWineRegistryString(systemReg, Wow32Key(systemReg, key), valueName)
          : FindWineRegistryString(userReg, key, valueName);
  if (!value.found || value.text.empty()) return "";
  const std::string windowsPath =
      value.expandable ? ExpandWineVariables(value.text, systemReg, userReg) : value.text;
  return windowsPath.empty() ? "" : PrefixPath(prefix, windowsPath);
}
