// Scratch folders and whole-file helpers for tests (std::filesystem based, so
// the same test code runs on every platform). Paths are UTF-8, as the tool's.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A fresh empty folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  /// A fresh empty folder in parent instead.
  explicit TempFolder(const std::string& parent);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// The folder's path, without a trailing separator.
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string Join(std::string_view name) const;

 private:
  std::string path_;
};

/// Writes exactly these bytes to the file (test set-up, not the tool's writer).
void WriteBytes(const std::string& path, std::string_view bytes);

/// Every byte of the file; "" when it does not exist.
std::string ReadBytes(const std::string& path);

/// True when something (file or folder) exists at path.
bool PathExists(const std::string& path);

/// Names of the entries in folder, sorted, one string each.
std::string ListFolder(const std::string& folder);

/// Every entry under folder, its subfolders' too, sorted by path: the path and the
/// bytes of a file, "" for a folder.
std::vector<std::pair<std::string, std::string>> ListTreeWithBytes(const std::string& folder);

/// Creates the folder at path; false when it cannot.
bool MakeFolder(const std::string& path);
