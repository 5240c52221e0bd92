// The current folder and the program's path on Linux and other POSIX systems.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/system_layer.h"

using posix_system::SystemPath;

// Works out full paths from the process's current folder, and changes that folder. A relative path
// is joined to what getcwd reports at that moment, so an earlier ChangeFolder alters the result;
// when getcwd fails, the path comes back as given.
std::string CurrentFolder() {
  std::string folder(256, '\0');
  for (;;) {
    if (getcwd(folder.data(), folder.size()) != nullptr) {
      folder.resize(folder.find('\0'));
      return folder;
    }
    if (errno != ERANGE) return "";
    // Only a buffer that is too small leads here: 256 bytes, then 512, then 1024.
    folder.resize(folder.size() * 2);
  }
}

std::string_view FolderSeparator() { return "/"; }

std::string FullFilePath(std::string_view path) {
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return std::string(path);
  const std::string current = CurrentFolder();
  if (current.empty()) return std::string(path);
  // In the root folder, "a" becomes "/a", not "//a".
  return current + (current.back() == '/' ? "" : "/") + std::string(path);
}

bool ChangeFolder(std::string_view path) {
  std::string systemPath;
  return SystemPath(path, &systemPath) && chdir(systemPath.c_str()) == 0;
}

std::string ProgramPathForFolderLookup(std::string_view argumentZero) {
  std::string path(argumentZero);
  for (char& byte : path) {
    if (byte == '/') byte = '\\';
  }
  return path;
}
