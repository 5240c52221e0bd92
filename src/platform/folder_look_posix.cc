// The folders a library names, looked at on Linux: a drive-letter path
// through the wine prefix that holds the library, a relative one from the
// simulator's folder, a Linux path as it is; each look in a thread of its own
// that the run stops waiting for when it does not end in time (a hung network
// mount or FUSE file system).

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/wine_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one look may take before its folder or drive counts as not answering,
// and how long all of them together may take.
constexpr auto kLookTime = std::chrono::seconds(5);
constexpr auto kAllLooksTime = std::chrono::seconds(30);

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

bool IsRelative(std::string_view folder) {
  if (folder.empty() || folder.front() == '/' || folder.front() == '\\') return false;
  return folder.size() < 2 || folder[1] != ':';
}

// The Linux path of a relative Windows folder below base, each name as spelt on the
// disk when only its letter case differs, as wine finds it; "" when it climbs out.
std::string BelowIgnoringCase(const std::string& base, std::string_view relative) {
  std::string path = base;
  bool spelledOnDisk = true;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string name(relative.substr(start, end - start));
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return "";
    std::string exact = path;
    exact.append("/").append(name);
    struct stat status;
    if (spelledOnDisk && lstat(exact.c_str(), &status) != 0) {
      const std::string other = posix_system::NameIgnoringCase(path, name);
      if (!other.empty()) {
        exact = path;
        exact.append("/").append(other);
      }
      // Nothing further down can be there.
      spelledOnDisk = !other.empty();
    }
    path = std::move(exact);
  }
  return path;
}

// One look, as a thread does it; the thread and the run share it, so that the run
// may stop waiting and leave it to the thread.
struct Look {
  std::string path;
  bool rootOnly = false;
  int injectedError = 0;  // an error a test has the look's stat end with
  FolderLook result;
  bool done = false;
  std::mutex mutex;
  std::condition_variable ended;
};

// What is at the Linux path: a folder and what it holds, gone, or unanswered.
FolderLook LookAtPath(const Look& look) {
  FolderLook result;
  struct stat status;
  const bool failed = look.injectedError != 0 || stat(look.path.c_str(), &status) != 0;
  if (failed) {
    const int error = look.injectedError != 0 ? look.injectedError : errno;
    const bool gone = error == ENOENT || error == ENOTDIR;
    result.state = gone && !look.rootOnly ? FolderState::kNotFound : FolderState::kNoAnswer;
    return result;
  }
  // A drive's link that leads to no folder is a drive that does not answer.
  if (look.rootOnly && !S_ISDIR(status.st_mode)) {
    result.state = FolderState::kNoAnswer;
    return result;
  }
  result.state = FolderState::kThere;
  if (look.rootOnly || !S_ISDIR(status.st_mode)) return result;
  DIR* entries = opendir(look.path.c_str());
  if (entries == nullptr) return result;
  while (const struct dirent* entry = readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (posix_system::SameNameIgnoringCase(name, "scenery") &&
        IsFolder(look.path + "/" + entry->d_name)) {
      result.scenerySubfolder = true;
    }
    if (EndsWithIgnoringCase(name, ".bgl")) result.bglFile = true;
  }
  closedir(entries);
  return result;
}

void* DoLook(void* parameter) {
  // The thread's own share: the look stays alive while either side holds it.
  const std::unique_ptr<std::shared_ptr<Look>> held(static_cast<std::shared_ptr<Look>*>(parameter));
  Look& look = **held;
  const FolderLook result = LookAtPath(look);
  const std::lock_guard<std::mutex> lock(look.mutex);
  look.result = result;
  look.done = true;
  look.ended.notify_all();
  return nullptr;
}

// The look at path, done in a thread that is waited for until the earlier of its own
// time and until: a look that takes longer is left to its thread and counts as no answer.
FolderLook LookWithin(const std::string& path, bool rootOnly, Clock::time_point until) {
  // Decided here, not in the thread, which may outlive the run's wait.
  if (FaultFires(FaultPoint::kFolderLookTimeout)) return {FolderState::kNoAnswer, false, false};
  auto look = std::make_shared<Look>();
  look->path = path;
  look->rootOnly = rootOnly;
  if (FaultFires(FaultPoint::kFolderLookNotFound)) {
    look->injectedError = ENOENT;
  } else if (FaultFires(FaultPoint::kFolderLookError)) {
    look->injectedError = EIO;
  }
  auto* share = new std::shared_ptr<Look>(look);
  pthread_t thread;
  pthread_attr_t attributes;
  const bool started = pthread_attr_init(&attributes) == 0 &&
                       pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                       pthread_create(&thread, &attributes, DoLook, share) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) DoLook(share);
  std::unique_lock<std::mutex> lock(look->mutex);
  const Clock::time_point deadline = std::min(until, Clock::now() + kLookTime);
  if (!look->ended.wait_until(lock, deadline, [&] { return look->done; }))
    return {FolderState::kNoAnswer, false, false};
  return look->result;
}

}  // namespace

std::vector<FolderLook> LookAtFolders(std::string_view libraryPath,
                                      std::string_view simulatorFolder,
                                      const std::vector<std::string>& folders) {
  const Clock::time_point until = Clock::now() + kAllLooksTime;
  const std::string prefix = PrefixAbove(libraryPath);
  std::string base;
  if (!simulatorFolder.empty() && !posix_system::SystemPath(simulatorFolder, &base)) base.clear();
  std::map<char, bool> driveAnswers;
  std::vector<FolderLook> looks;
  looks.reserve(folders.size());
  for (const std::string& folder : folders) {
    if (Clock::now() >= until) {
      looks.push_back({});
      continue;
    }
    if (folder.starts_with('/')) {
      looks.push_back(LookWithin(folder, false, until));
      continue;
    }
    if (IsRelative(folder)) {
      const std::string path = base.empty() ? "" : BelowIgnoringCase(base, folder);
      looks.push_back(path.empty() ? FolderLook{} : LookWithin(path, false, until));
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
                   LookWithin(prefix + "/dosdevices/" + std::string(1, split.drive) + ":", true,
                              until)
                       .state == FolderState::kThere);
    if (!answers) {
      looks.push_back({FolderState::kNoAnswer, false, false});
      continue;
    }
    const std::string path = posix_system::PrefixPath(prefix, folder);
    looks.push_back(path.empty() ? FolderLook{FolderState::kNoAnswer, false, false}
                                 : LookWithin(path, false, until));
  }
  return looks;
}

std::string OpenablePath(std::string_view libraryPath, std::string_view simulatorPath) {
  if (simulatorPath.starts_with('/')) return std::string(simulatorPath);
  const std::string prefix = PrefixAbove(libraryPath);
  return prefix.empty() ? "" : posix_system::PrefixPath(prefix, simulatorPath);
}
