/*
 * Makes scratch folders that vanish with their object, and gives tests short helpers to write,
 * read and list files. Paths come in and go out as UTF-8 strings with "/" between parts; PathOf
 * and GenericPath convert at the border to std::filesystem. Folder operations take an error_code,
 * so a failed creation shows as an empty path or a false result.
 */
#include "testing/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 texts, as the tool's own are, on every platform.
fs::path PathOf(const std::string& utf8) {
  // The char8_t string makes the library read the bytes as UTF-8; a plain char string would be
  // read in the ANSI code page on Windows.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string GenericPath(const fs::path& path) {
  const std::u8string generic = path.generic_u8string();
  return std::string(generic.begin(), generic.end());
}

}  // namespace

TempFolder::TempFolder() : TempFolder(GenericPath(fs::temp_directory_path())) {}

TempFolder::TempFolder(const std::string& parent) {
  // Shared by all objects of the process, so two folders made at the same clock tick still get
  // different names.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::error_code parentError;
  fs::create_directories(PathOf(parent), parentError);
  // A parent that takes no folder leaves the path empty, which fails the test using it.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate = PathOf(parent) /
        ("sceneryreg-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code error;
    // True only when the folder is newly made. A name already taken gives false, and the next
    // attempt uses the next counter value, so an existing folder is not adopted.
    if (fs::create_directory(candidate, error)) {
      path_ = GenericPath(candidate);
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code error;
  // Tests may leave read-only files behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(PathOf(path_), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  // The error_code form does not throw for a file system error, which matters in a destructor.
  fs::remove_all(PathOf(path_), error);
}

std::string TempFolder::Join(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(PathOf(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(PathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(PathOf(path), error);
}

std::string ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(PathOf(folder), error))
    names.push_back(GenericPath(entry.path().filename()));
  // Directory order is unspecified, so sorting lets a test compare the listing with a fixed text.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const auto& name : names) listing += name + "\n";
  return listing;
}

std::vector<std::pair<std::string, std::string>> ListTreeWithBytes(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(PathOf(folder), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = GenericPath(it->path());
    entries.emplace_back(path, it->is_regular_file() ? ReadBytes(path) : "");
  }
  // Pairs sort by path first, so two snapshots of an unchanged tree compare equal.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool MakeFolder(const std::string& path) {
  std::error_code error;
  // False also when the folder already exists, since nothing was created then.
  return fs::create_directory(PathOf(path), error);
}
