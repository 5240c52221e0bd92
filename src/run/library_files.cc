#include "run/library_files.h"

#include "platform/platform.h"

namespace {

constexpr std::string_view kPendingLibraryName = "NewScenery.cfg";

}  // namespace

LibraryFiles FindLibraryFiles(const std::string& libraryFolder, const std::string& productFolder) {
  const std::string separator(FolderSeparator());
  const std::string libraryBackup = productFolder + separator + "scenery_beforeinstall.cfg";
  const std::string pendingBackup = productFolder + separator + "newscenery_beforeinstall.cfg";
  LibraryFiles files;
  const LibraryFile library{libraryFolder + separator + "scenery.cfg", libraryBackup, ""};
  files.lockOrder.push_back(library);

  const std::vector<std::string> pendingPaths =
      PathsOfNameInAnyCase(libraryFolder, kPendingLibraryName);
  if (pendingPaths.size() > 1) {
    // The simulator, on Windows, would find one of them, and which one cannot be told.
    files.problem = "The folder " + libraryFolder + " holds " + PathsInWords(pendingPaths) +
                    ", whose names differ only in letter case; which one FS2004 reads " +
                    "cannot be told. Nothing has been changed.\r\n";
    return files;
  }
  const std::string pendingPath = pendingPaths.empty()
                                      ? libraryFolder + separator + std::string(kPendingLibraryName)
                                      : pendingPaths.front();
  if (!pendingPaths.empty()) files.lockOrder.push_back({pendingPath, pendingBackup, ""});
  const size_t pending = pendingPaths.empty() ? 0 : 1;

  // A virtualized simulator sees its VirtualStore copy in the file's place, even where
  // the file itself is missing.
  const std::string storeLibrary = VirtualStoreCopy(library.path);
  const std::string storePending = VirtualStoreCopy(pendingPath);
  if (!storeLibrary.empty()) files.lockOrder.push_back({storeLibrary, libraryBackup, library.path});
  const size_t storeLibraryAt = storeLibrary.empty() ? 0 : files.lockOrder.size() - 1;
  if (!storePending.empty()) files.lockOrder.push_back({storePending, pendingBackup, pendingPath});
  const size_t storePendingAt = storePending.empty() ? 0 : files.lockOrder.size() - 1;

  if (!storePending.empty()) files.writeOrder.push_back(storePendingAt);
  if (!storeLibrary.empty()) files.writeOrder.push_back(storeLibraryAt);
  if (!pendingPaths.empty()) files.writeOrder.push_back(pending);
  files.writeOrder.push_back(0);
  // The file FS2004 reads from its next start: a pending NewScenery.cfg takes the
  // library's place then, and a virtualized simulator reads its VirtualStore copies.
  if (!storePending.empty()) {
    files.answering = storePendingAt;
  } else if (!pendingPaths.empty()) {
    files.answering = pending;
  } else if (!storeLibrary.empty()) {
    files.answering = storeLibraryAt;
  }
  return files;
}

std::string PathsInWords(const std::vector<std::string>& paths) {
  std::string words;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) words += i + 1 == paths.size() ? " and " : ", ";
    words += paths[i];
  }
  return words;
}
