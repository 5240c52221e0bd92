// What killed runs leave beside a file on Linux and other POSIX systems:
// temporary files, and records of rewrites in place, which are finished here.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/rewrite_record.h"
#include "platform/system_layer.h"

namespace posix_system {

namespace {

// What became of the copy, when there is one: it is put into the target
// (status) only when it is a record of this user's alone, of this very file,
// and the file holds what the interrupted rewrite left. Without finish,
// nothing is written or removed, and a file it would finish is kCannotFinish.
std::optional<LeftoverCopyFate> FinishRewriteFrom(const RewriteCopy& copy, const PinnedPath& target,
                                                  const struct stat& status, bool finish) {
  const int source = openat(copy.folder, copy.name.c_str(), O_RDONLY | O_NOFOLLOW | kOpenExisting);
  if (source < 0 && errno == ENOENT) return std::nullopt;
  if (source < 0) return LeftoverCopyFate::kNotTrusted;
  struct stat copyStatus;
  std::string bytes;
  // Made by this user, open to no one else, and no other name of a file: nobody else
  // can have put it there or written into it.
  const bool trusted = fstat(source, &copyStatus) == 0 && S_ISREG(copyStatus.st_mode) &&
                       copyStatus.st_uid == geteuid() && (copyStatus.st_mode & 077) == 0 &&
                       copyStatus.st_nlink == 1 &&
                       copyStatus.st_size <= 2 * kLargestReadableLength &&
                       ReadExactly(source, copyStatus.st_size, 0, &bytes);
  close(source);
  if (!trusted) return LeftoverCopyFate::kNotTrusted;
  RewriteRecord record;
  if (!DecodeRewriteRecord(bytes, &record)) {
    // Cut short while it was written, before the file was touched: nothing to finish.
    if (!LooksLikeRewriteRecord(bytes)) return LeftoverCopyFate::kNotTrusted;
    if (finish) RemoveCopy(copy);
    return std::nullopt;
  }
  // The record's parts are copied out: its bytes are not held beside the file's.
  bytes = std::string();
  const int file = OpenExpectedFile(target, O_RDONLY, status);
  if (file < 0) return LeftoverCopyFate::kCannotFinish;
  struct stat before;
  std::string current;
  const bool sameFile = record.identity.volume == static_cast<uint64_t>(status.st_dev) &&
                        record.identity.index == static_cast<uint64_t>(status.st_ino) &&
                        record.identity.birth == BirthOf(file);
  const bool read = sameFile && fstat(file, &before) == 0 &&
                    before.st_size <= kLargestReadableLength &&
                    ReadExactly(file, before.st_size, 0, &current);
  close(file);
  if (!sameFile) {
    if (finish) RemoveCopy(copy);
    return LeftoverCopyFate::kChangedSince;
  }
  if (!read) return LeftoverCopyFate::kCannotFinish;
  switch (StateAgainstRewrite(current, record)) {
    case RewriteState::kDone:
      if (finish) RemoveCopy(copy);
      return LeftoverCopyFate::kFinished;
    case RewriteState::kChangedSince:
      if (finish) RemoveCopy(copy);
      return LeftoverCopyFate::kChangedSince;
    case RewriteState::kNotBegun:
    case RewriteState::kPartlyWritten:
      break;
  }
  if (!finish) return LeftoverCopyFate::kCannotFinish;
  const int writable = OpenForWriting(target, status);
  if (writable < 0) return LeftoverCopyFate::kCannotFinish;
  struct stat now;
  // Nobody may have written in between; the same check a replace makes.
  const std::array<std::string_view, 2> newTail = NewTailPieces(record);
  const bool written = fstat(writable, &now) == 0 && VersionOf(now) == VersionOf(before) &&
                       OverwriteFrom(writable, record.headLength, {newTail[0], newTail[1]});
  close(writable);
  if (!written) return LeftoverCopyFate::kCannotFinish;
  RemoveCopy(copy);
  return LeftoverCopyFate::kFinished;
}

// True for the name of a temporary file this tool makes: the prefix and six
// characters of its alphabet.
bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryNameLength ||
      name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix)
    return false;
  return std::all_of(name.begin() + kTemporaryPrefix.size(), name.end(),
                     [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

}  // namespace posix_system

using namespace posix_system;

void RemoveLeftoverTemporaries(std::string_view path) {
  std::string systemPath;
  PinnedPath target;
  if (!SystemPath(path, &systemPath) || !PinPath(systemPath, &target)) return;
  const int listing = dup(target.folder);
  DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
  if (folder == nullptr && listing >= 0) close(listing);
  while (folder != nullptr) {
    const struct dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat status;
    // A file of that name that another user made is theirs, whatever its name says.
    if (fstatat(target.folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
      unlinkat(target.folder, entry->d_name, 0);
    }
  }
  if (folder != nullptr) closedir(folder);
  Unpin(&target);
}

namespace posix_system {

namespace {

std::vector<LeftoverCopy> InterruptedRewrites(std::string_view path, bool finish) {
  std::vector<LeftoverCopy> found;
  std::string systemPath;
  PinnedPath target;
  struct stat status;
  if (!SystemPath(path, &systemPath) || !PinPath(systemPath, &target) ||
      !StatusOfName(target, &status) || !S_ISREG(status.st_mode)) {
    Unpin(&target);
    return found;
  }
  const RewriteCopy beside = {target.folder, false, target.name + kRewriteSuffix,
                              target.path + kRewriteSuffix};
  if (const auto fate = FinishRewriteFrom(beside, target, status, finish)) {
    found.push_back({beside.shownPath, *fate});
  }
  std::string privateFolder;
  RewriteCopy own = {OpenPrivateFolder(false, &privateFolder), true,
                     RewriteRecordName(target.path), ""};
  own.shownPath = privateFolder + "/" + own.name;
  if (own.folder >= 0) {
    if (const auto fate = FinishRewriteFrom(own, target, status, finish)) {
      found.push_back({own.shownPath, *fate});
    }
  }
  CloseCopyFolder(&own);
  Unpin(&target);
  return found;
}

}  // namespace

}  // namespace posix_system

std::vector<LeftoverCopy> FinishInterruptedRewrites(std::string_view path) {
  return InterruptedRewrites(path, true);
}

std::vector<LeftoverCopy> LookForInterruptedRewrites(std::string_view path) {
  return InterruptedRewrites(path, false);
}

// Every run of a user keeps its records in one place: there is no other kind of run.
OtherRunsRewrite LookForOtherRunsRewrite(std::string_view /*path*/) { return {}; }
