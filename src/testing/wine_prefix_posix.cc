#include "testing/wine_prefix.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

ScratchWinePrefix::ScratchWinePrefix() {
  if (const char* prefix = std::getenv("WINEPREFIX")) saved_ = prefix;
  const std::string prefix = folder_.Join("prefix");
  fs::create_directories(prefix + "/dosdevices");
  fs::create_directories(prefix + "/drive_c");
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
  fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
  setenv("WINEPREFIX", prefix.c_str(), 1);
}

ScratchWinePrefix::~ScratchWinePrefix() {
  if (saved_) {
    setenv("WINEPREFIX", saved_->c_str(), 1);
  } else {
    unsetenv("WINEPREFIX");
  }
}
