/*
 * Builds a minimal wine prefix on disk and points WINEPREFIX at it until the object goes. The
 * variable belongs to the whole process, so lifetimes of two such objects must nest for the first
 * value to come back.
 */
#include "testing/wine_prefix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

ScratchWinePrefix::ScratchWinePrefix() {
  // Copied before setenv below, which may invalidate the pointer; saved_ stays empty when the
  // variable was unset, which differs from set to "".
  if (const char* prefix = std::getenv("WINEPREFIX")) saved_ = prefix;
  const std::string prefix = folder_.Join("prefix");
  fs::create_directories(prefix + "/dosdevices");
  fs::create_directories(prefix + "/drive_c");
  // The relative target is resolved from dosdevices, so it leads to prefix/drive_c.
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
  setenv("WINEPREFIX", prefix.c_str(), 1);
}

ScratchWinePrefix::~ScratchWinePrefix() {
  if (saved_) {
    setenv("WINEPREFIX", saved_->c_str(), 1);
  } else {
    // Setting "" instead would leave a variable that was not there before.
    unsetenv("WINEPREFIX");
  }
}

void ScratchWinePrefix::NameKnownFolders() {
  const std::string prefix = folder_.Join("prefix");
  // Registry files double each backslash and C++ doubles it again, so four here are one in the
  // key's name.
  const std::string shellFolders =
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n";
  std::ofstream(prefix + "/system.reg", std::ios::binary)
      << "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
      << shellFolders << "\"Common AppData\"=\"C:\\\\ProgramData\"\n";
  std::ofstream(prefix + "/user.reg", std::ios::binary)
      << "WINE REGISTRY Version 2\n"
      << ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
      << shellFolders << "\"AppData\"=\"C:\\\\users\\\\pilot\\\\AppData\\\\Roaming\"\n"
      << "\"Local AppData\"=\"C:\\\\users\\\\pilot\\\\AppData\\\\Local\"\n"
      << "\"Personal\"=\"C:\\\\users\\\\pilot\\\\Documents\"\n";
}
