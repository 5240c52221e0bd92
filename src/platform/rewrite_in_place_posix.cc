// Rewriting a file in place on Linux and other POSIX systems, for a file that
// no new file can take the place of. rewrite_in_place_win32.cc is the same
// procedure on Windows: both compare the file with the new content from both
// ends (rewrite_record.h), make a record of the file's identity and of the
// old content from the first difference on durable first, check once more
// that the file is the version that was read, overwrite it from the first
// difference on, cut it to its new length, make it durable, and remove the
// record; a run ended in the middle leaves the record for the next run
// (leftovers_*.cc).
//
// Where the two differ, they differ on purpose:
// - When. Both rewrite a file with other names and one in a folder that takes
//   no new file. Linux also rewrites one whose owner, mode, ACL or attributes
//   a new file cannot take (CopyIdentity). Windows also rewrites one that may
//   be written but not deleted (a replace deletes it), one on a volume that
//   cannot replace a file while the run's own edit lock holds it open, and,
//   under wine, every file the run holds locked: wine moves nothing over a
//   file that any handle holds open, as the edit lock's handle does.
// - Where the record is. Linux keeps it beside the file (<name>.sceneryreg-new)
//   and only where that cannot be, in the private folder (~/.cache/sceneryreg);
//   Windows always in the private folder (<local application data>\sceneryreg).
//   Recovery looks in the same places.
// - Who may have made it. Beside the file, or in a home folder that someone
//   else can reach, anyone could plant a record: Linux takes only a private
//   folder that is the user's own and closed to others, and a record that is
//   a regular file of the user's alone, of one name. Windows takes the folder
//   in the user's own profile, which no other user may write, and refuses only
//   links and what is no disk file.
// - What tells the file. Linux records device and inode and, since an inode
//   number is soon given to a new file, the creation time and generation
//   (BirthOf); Windows records volume and file index, and birth stays 0.

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/rewrite_record.h"
#include "platform/system_layer.h"

namespace posix_system {

namespace {

// Makes the entries of the folder at path durable.
void FlushFolderAt(const std::string& path) {
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

// Writes the record into the copy as a new file (through writeRecord, given
// the open file) and makes it durable; false (and no file) when that fails,
// with *taken set when the folder takes no new file or something (anyone's)
// has the name already.
bool WriteCopy(const RewriteCopy& copy, const std::function<bool(int)>& writeRecord, bool* taken) {
  int file;
  if (!copy.ownFolder && FaultFires(FaultPoint::kFolderRefusesNewFile)) {
    errno = EACCES;
    file = -1;
  } else if (FaultFires(FaultPoint::kCreateTemporary)) {
    errno = ENOSPC;
    file = -1;
  } else {
    file = openat(copy.folder, copy.name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  *taken = file < 0 && (errno == EACCES || errno == EPERM || errno == EEXIST);
  if (file < 0) return false;
  const bool written = writeRecord(file) && Flush(file);
  if (Close(file) && written) {
    fsync(copy.folder);
    return true;
  }
  unlinkat(copy.folder, copy.name.c_str(), 0);
  return false;
}

}  // namespace

std::string HomeFolder() {
  if (!PlacedHomeFolder().empty()) return PlacedHomeFolder();
  const struct passwd* user = getpwuid(geteuid());
  if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return "";
  return user->pw_dir;
}

// What tells the open file from a later one that gets its inode number once it is deleted:
// its creation time and its generation, where the file system keeps them; 0 where neither.
uint64_t BirthOf(int file) {
  uint64_t birth = 0;
  struct statx status;
  if (statx(file, "", AT_EMPTY_PATH, STATX_BTIME, &status) == 0 &&
      (status.stx_mask & STATX_BTIME) != 0) {
    birth = static_cast<uint64_t>(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
  }
  unsigned int generation = 0;
  if (ioctl(file, FS_IOC_GETVERSION, &generation) == 0) birth ^= uint64_t{generation} << 32;
  return birth;
}

// Opens the target, which must be the file expected, to overwrite it; -1 on failure.
int OpenForWriting(const PinnedPath& target, const struct stat& expected) {
  if (FaultFires(FaultPoint::kOpenForWrite)) {
    errno = EACCES;
    return -1;
  }
  return OpenExpectedFile(target, O_RDWR, expected);
}

bool OverwriteFrom(int file, uint64_t offset, std::initializer_list<std::string_view> pieces) {
  if (lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  uint64_t end = offset;
  for (const std::string_view piece : pieces) {
    if (!WriteAll(file, piece, end)) return false;
    end += piece.size();
  }
  // Cut last, so that a shorter content leaves the old length until it is all written.
  if (FaultFires(FaultPoint::kTruncate)) return false;
  return ftruncate(file, static_cast<off_t>(end)) == 0 && Flush(file);
}

// Opens the user's private folder for the records of files rewritten in place,
// <home>/.cache/sceneryreg, making it first when asked; *path tells where it
// is. -1 when it cannot be had or is not a real folder of this user's that
// no one else may reach: a record made or found there could not be trusted.
int OpenPrivateFolder(bool make, std::string* path) {
  const std::string home = HomeFolder();
  *path = home.empty() ? "the home folder (none is known for this user)"
                       : home + "/.cache/sceneryreg";
  if (home.empty() || FaultFires(FaultPoint::kPrivateFolder)) return -1;
  if (make) {
    const std::string cache = home + "/.cache";
    if (mkdir(cache.c_str(), 0700) == 0) FlushFolderAt(home);
    if (mkdir(path->c_str(), 0700) == 0) FlushFolderAt(cache);
  }
  const int folder = open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat status;
  if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0) {
    close(folder);
    return -1;
  }
  return folder;
}

void RemoveCopy(const RewriteCopy& copy) {
  unlinkat(copy.folder, copy.name.c_str(), 0);
  fsync(copy.folder);
}

void CloseCopyFolder(RewriteCopy* copy) {
  if (copy->ownFolder && copy->folder >= 0) close(copy->folder);
  copy->folder = -1;
}

// Rewrites the file at target (status) in place, keeping everything but its
// content: for a file with other names, one whose owner this user cannot give
// a new file, one whose attributes a new file cannot take, or one in a folder
// that takes no new file. A record of the file's identity and of the old
// content from the first difference on is made durable first, beside the file
// or, where its folder takes no new file of this user's (folderRefused tells
// it did already), in the user's private folder, so that a run ended in the
// middle leaves what the next run needs to finish the rewrite, and to know
// when not to. The start the two contents share is never written.
FileErrorCode RewriteInPlace(const PinnedPath& target, const struct stat& status,
                             std::string_view text, const FileVersion* readVersion,
                             bool folderRefused) {
  const int file = OpenForWriting(target, status);
  if (file < 0) return kFileRefused;
  struct stat opened;
  if (fstat(file, &opened) != 0 || (readVersion != nullptr && VersionOf(opened) != *readVersion)) {
    close(file);
    return kFileChanged;
  }
  const ReadFileRange read = [file](uint64_t offset, size_t length, char* into) {
    return ReadAt(file, offset, length, into);
  };
  RewritePlan plan;
  if (opened.st_size > kLargestReadableLength ||
      !PlanRewrite(static_cast<uint64_t>(opened.st_size), text, read, &plan)) {
    close(file);
    return kFileWriteFailed;
  }
  const RewriteIdentity identity = {static_cast<uint64_t>(opened.st_dev),
                                    static_cast<uint64_t>(opened.st_ino), BirthOf(file)};
  const auto writeRecord = [&](int recordFile) {
    uint64_t at = 0;
    return WriteRewriteRecord(identity, plan, text, read, [&](std::string_view piece) {
      const bool written = WriteAll(recordFile, piece, at);
      at += piece.size();
      return written;
    });
  };

  RewriteCopy copy;
  bool written = false;
  bool taken = folderRefused;
  if (!folderRefused) {
    copy = {target.folder, false, target.name + kRewriteSuffix, target.path + kRewriteSuffix};
    written = WriteCopy(copy, writeRecord, &taken);
  }
  if (!written && taken) {
    std::string privateFolder;
    copy = {OpenPrivateFolder(true, &privateFolder), true, RewriteRecordName(target.path), ""};
    if (copy.folder < 0) {
      close(file);
      WriteStandardError("The folder of " + target.path + " takes no new file, and the new " +
                         "content cannot be kept in " + privateFolder + " while the file is " +
                         "rewritten where it stands: that must be a folder of this user's that " +
                         "no one else can reach. " + target.path + " has not been changed.\r\n");
      return kFileRefused;
    }
    written = WriteCopy(copy, writeRecord, &taken);
  }
  // A rewrite that failed half-way keeps its copy: the next run puts it in place.
  FileErrorCode outcome = kFileWriteFailed;
  // The name still leads to the version read, whose inode is the one open here.
  if (written && !StillTheVersionRead(target, readVersion)) {
    outcome = kFileChanged;
    RemoveCopy(copy);
  } else if (written && OverwriteFrom(file, plan.headLength,
                                     {text.substr(static_cast<size_t>(plan.headLength))})) {
    outcome = kFileOk;
    RemoveCopy(copy);
  }
  close(file);
  CloseCopyFolder(&copy);
  return outcome;
}

}  // namespace posix_system
