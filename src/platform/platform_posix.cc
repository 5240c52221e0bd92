// File and console services for Linux and other POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace {

// The longest file that is read: lengths are 32-bit.
constexpr off_t kLargestReadableLength = 0x7fffffff;

// The path as the system takes it: "\" separates folders like "/". False when
// no file can have it.
bool SystemPath(std::string_view path, std::string* systemPath) {
  if (!IsPossiblePath(path)) return false;
  systemPath->assign(path);
  for (char& byte : *systemPath) {
    if (byte == '\\') byte = '/';
  }
  return true;
}

// Opens path for reading without ever blocking (a FIFO without a writer opens
// at once); -1 with errno set on failure.
int OpenForReading(const std::string& path) {
  if (FaultFires(FaultPoint::kOpenForRead)) {
    errno = ENOENT;
    return -1;
  }
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Asks for huge pages under the part of a large buffer that they can cover:
// filling 2 MiB at a fault instead of 4 KiB halves the time a large read takes.
void AdviseHugePages(char* buffer, size_t length) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + length) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)length;
#endif
}

// Reads exactly length bytes from the start of the open file into *text, with
// room for spareCapacity more; false when any read fails or the file ends early.
bool ReadExactly(int file, off_t length, size_t spareCapacity, std::string* text) {
  // The spare room is taken now: an append that outgrew the text would move it into a
  // bigger buffer, and while it moves both are held, twice the memory of the text.
  text->reserve(static_cast<size_t>(length) + spareCapacity);
  AdviseHugePages(text->data(), text->capacity());
  text->resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < text->size()) {
    ssize_t count;
    if (FaultFires(FaultPoint::kRead)) {
      errno = EIO;
      count = -1;
    } else {
      count = read(file, text->data() + done, text->size() - done);
    }
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

FileVersion VersionOf(const struct stat& status) {
  FileVersion version;
  version.volume = static_cast<uint64_t>(status.st_dev);
  version.index = static_cast<uint64_t>(status.st_ino);
  version.length = static_cast<uint64_t>(status.st_size);
  version.modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  version.changed = int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec;
  return version;
}

// The content of the open file, which it closes, and the outcome of its read.
FileText ReadOpenFile(int file, size_t spareCapacity) {
  FileText read;
  struct stat status;
  // NOLINTNEXTLINE(bugprone-branch-clone): a folder must be told apart before other non-files.
  if (FaultFires(FaultPoint::kKindAndLength) || fstat(file, &status) != 0) {
    read.code = kFileUnreadable;
  } else if (S_ISDIR(status.st_mode)) {
    read.code = kFileRefused;
  } else if (!S_ISREG(status.st_mode) || status.st_size > kLargestReadableLength) {
    read.code = kFileUnreadable;
  } else if (!ReadExactly(file, status.st_size, spareCapacity, &read.text)) {
    read.code = kFileUnreadable;
  } else {
    read.version = VersionOf(status);
  }
  close(file);
  if (read.code != kFileOk) read.text.clear();
  return read;
}

// The part of path up to and including its last "/"; "" when it has none.
std::string FolderPrefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The disk is handed the bytes a piece at a time as they are written, so that
// it takes one piece while the next is copied, and the flush has little left.
constexpr size_t kWritebackPiece = size_t{4} << 20;

// Has the disk begin to take the bytes written at offset, without waiting.
void StartWriteback(int file, size_t offset, size_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

// Writes every byte of text to the open file, going on after short writes.
bool WriteAll(int file, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t count;
    if (FaultFires(FaultPoint::kWrite)) {
      errno = ENOSPC;
      count = -1;
    } else {
      count = write(file, text.data() + done, std::min(text.size() - done, kWritebackPiece));
    }
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    StartWriteback(file, done, static_cast<size_t>(count));
    done += static_cast<size_t>(count);
  }
  return true;
}

// Makes what was written to the open file durable.
bool Flush(int file) {
  if (FaultFires(FaultPoint::kFlush)) {
    errno = EIO;
    return false;
  }
  return fsync(file) == 0;
}

// Closes the open file; it is closed even when the close reports a failure.
bool Close(int file) {
  const bool fails = FaultFires(FaultPoint::kClose);
  const bool closed = close(file) == 0 && !fails;
  if (fails) errno = EIO;
  return closed;
}

// Makes the entries of folder (a prefix from FolderPrefix) durable.
void FlushFolder(const std::string& folderPrefix) {
  const int folder =
      open(folderPrefix.empty() ? "." : folderPrefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

// Names of the files this tool keeps beside a file it edits: temporary files
// (the prefix and six more characters), the edit lock, and the complete new
// content while the file is rewritten in place.
constexpr std::string_view kTemporaryPrefix = ".sceneryreg-";
constexpr size_t kTemporaryNameLength = kTemporaryPrefix.size() + 6;
constexpr char kLockSuffix[] = ".sceneryreg-lock";
constexpr char kRewriteSuffix[] = ".sceneryreg-new";

// The path with links, "." and ".." resolved; "" when nothing is there.
std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  free(resolved);
  return result;
}

// The version of the file at path now; false when it cannot be had.
bool CurrentVersion(const std::string& path, FileVersion* version) {
  struct stat status;
  if (FaultFires(FaultPoint::kVersion) || stat(path.c_str(), &status) != 0) return false;
  *version = VersionOf(status);
  return true;
}

// True when the file at path is still the version that was read; a writer
// that takes no lock may have changed it since.
bool StillTheVersionRead(const std::string& path, const FileVersion* readVersion) {
  if (readVersion == nullptr) return true;
  RunReplaceHook();
  FileVersion now;
  return CurrentVersion(path, &now) && now == *readVersion;
}

void SleepMilliseconds(int milliseconds) {
  const struct timespec pause = {0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

// Takes the exclusive lock on the first byte of the open file without waiting.
// It is the lock that wine's LockFileEx takes too, so that the Windows build
// run under wine and this one exclude each other.
bool TryLock(int file) {
  if (FaultFires(FaultPoint::kLock)) {
    errno = EAGAIN;
    return false;
  }
  struct flock region = {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  if (fcntl(file, F_OFD_SETLK, &region) == 0) return true;
  // Without locks owned by the open file, the process's own do: this run holds one at most.
  return errno == EINVAL && fcntl(file, F_SETLK, &region) == 0;
}

// Takes the lock on the open file, waiting up to milliseconds for another
// holder to release it; false when it kept it all that time.
bool LockWithin(int file, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (TryLock(file)) return true;
    // A file system that keeps no locks (some network ones) cannot be guarded by one.
    if (errno == ENOLCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    SleepMilliseconds(10);
  }
}

// Opens the edit lock's file beside target, making it when it is missing, so
// that every user who may edit the file can take the lock; -1 when it cannot.
int OpenLockFile(const std::string& target) {
  if (FaultFires(FaultPoint::kLockFile)) return -1;
  const std::string lockPath = target + kLockSuffix;
  const int file = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file < 0) return -1;
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return -1;
  }
  if (status.st_uid == geteuid() && (status.st_mode & 0666) != 0666) fchmod(file, 0666);
  return file;
}

// Makes a file without a name in the folder (one a killed run cannot leave
// behind), or a named one where the file system has none; *named tells which,
// and *temporary holds the name of a named one.
int CreateTemporary(const std::string& folderPrefix, std::string* temporary, bool* named) {
  if (FaultFires(FaultPoint::kFolderRefusesNewFile)) {
    errno = EACCES;
    return -1;
  }
  if (FaultFires(FaultPoint::kCreateTemporary)) {
    errno = ENOSPC;
    return -1;
  }
  const std::string folder = folderPrefix.empty() ? "." : folderPrefix;
  int file = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  *named = file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
  if (!*named) return file;
  *temporary = folderPrefix + std::string(kTemporaryPrefix) + "XXXXXX";
  return mkostemp(temporary->data(), O_CLOEXEC);
}

// Gives a file without a name a temporary name in the folder; false when it cannot.
bool NameTemporary(int file, const std::string& folderPrefix, std::string* temporary) {
  const std::string handle = "/proc/self/fd/" + std::to_string(file);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = folderPrefix + std::string(kTemporaryPrefix) + "XXXXXX";
    const int placeholder = mkostemp(temporary->data(), O_CLOEXEC);
    if (placeholder < 0) return false;
    close(placeholder);
    unlink(temporary->c_str());
    if (linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, temporary->c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Gives the new file the owner, group, mode, ACL and extended attributes of the
// one at target; false when any of them cannot be kept.
bool CopyIdentity(const std::string& target, const struct stat& status, int file) {
  if (FaultFires(FaultPoint::kCopyIdentity)) return false;
  // Ownership first: a change of owner clears the set-user and set-group bits.
  if (fchown(file, status.st_uid, status.st_gid) != 0) return false;
  if (fchmod(file, status.st_mode & 07777) != 0) return false;
  const int source = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return false;
  // The ACL is one of the attributes (system.posix_acl_access); copied as it
  // stands, its mask is not folded into the group's permission bits.
  bool copied = true;
  ssize_t listLength = flistxattr(source, nullptr, 0);
  std::vector<char> names(listLength > 0 ? static_cast<size_t>(listLength) : 0);
  if (listLength > 0) listLength = flistxattr(source, names.data(), names.size());
  if (listLength < 0) copied = errno == ENOTSUP;
  for (ssize_t at = 0; copied && at < listLength;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(strlen(name)) + 1;
    const ssize_t valueLength = fgetxattr(source, name, nullptr, 0);
    std::vector<char> value(valueLength > 0 ? static_cast<size_t>(valueLength) : 0);
    copied = valueLength >= 0 &&
             fgetxattr(source, name, value.data(), value.size()) == valueLength &&
             fsetxattr(file, name, value.data(), value.size(), 0) == 0;
  }
  close(source);
  return copied;
}

// Opens an existing file to overwrite it; -1 with errno set on failure.
int OpenForWriting(const std::string& path) {
  if (FaultFires(FaultPoint::kOpenForWrite)) {
    errno = EACCES;
    return -1;
  }
  return open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
}

// Overwrites the open file with exactly text and makes it durable.
bool Overwrite(int file, std::string_view text) {
  return lseek(file, 0, SEEK_SET) == 0 && WriteAll(file, text) &&
         ftruncate(file, static_cast<off_t>(text.size())) == 0 && Flush(file);
}

// Where the complete new content of a file rewritten in place is kept: a path
// beside the file (folder AT_FDCWD), or a name in the user's private folder.
struct RewriteCopy {
  int folder = AT_FDCWD;
  std::string name;
};

// Makes the entries of the copy's folder durable.
void FlushCopyFolder(const RewriteCopy& copy) {
  if (copy.folder == AT_FDCWD) {
    FlushFolder(FolderPrefix(copy.name));
  } else {
    fsync(copy.folder);
  }
}

void RemoveCopy(const RewriteCopy& copy) {
  unlinkat(copy.folder, copy.name.c_str(), 0);
  FlushCopyFolder(copy);
}

void CloseCopyFolder(RewriteCopy* copy) {
  if (copy->folder != AT_FDCWD) close(copy->folder);
  copy->folder = AT_FDCWD;
}

// Writes text into the copy as a new file (openFlags tell how one already
// there is met) and makes it durable; false (and no file) when that fails,
// with *refused set when its folder takes no new file.
bool WriteCopy(const RewriteCopy& copy, std::string_view text, int openFlags, bool* refused) {
  int file;
  if (copy.folder == AT_FDCWD && FaultFires(FaultPoint::kFolderRefusesNewFile)) {
    errno = EACCES;
    file = -1;
  } else if (FaultFires(FaultPoint::kCreateTemporary)) {
    errno = ENOSPC;
    file = -1;
  } else {
    file = openat(copy.folder, copy.name.c_str(),
                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | openFlags, 0600);
  }
  *refused = file < 0 && (errno == EACCES || errno == EPERM);
  if (file < 0) return false;
  const bool written = WriteAll(file, text) && Flush(file);
  if (Close(file) && written) return true;
  unlinkat(copy.folder, copy.name.c_str(), 0);
  return false;
}

// The home folder of the user the run acts for, from the user database (never
// from the environment); "" when it has none.
std::string HomeFolder() {
  if (!PlacedHomeFolder().empty()) return PlacedHomeFolder();
  const struct passwd* user = getpwuid(geteuid());
  if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return "";
  return user->pw_dir;
}

// Opens the user's private folder for copies of files rewritten in place,
// <home>/.cache/sceneryreg, making it first when asked; *path tells where it
// is. -1 when it cannot be had or is not a real folder of this user's that
// no one else may reach: a copy made or found there could not be trusted.
int OpenPrivateFolder(bool make, std::string* path) {
  const std::string home = HomeFolder();
  *path = home.empty() ? "the home folder (none is known for this user)"
                       : home + "/.cache/sceneryreg";
  if (home.empty() || FaultFires(FaultPoint::kPrivateFolder)) return -1;
  if (make) {
    const std::string cache = home + "/.cache";
    if (mkdir(cache.c_str(), 0700) == 0) FlushFolder(home + "/");
    if (mkdir(path->c_str(), 0700) == 0) FlushFolder(cache + "/");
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

// The name of the copy kept in the private folder for the file at target: by
// the file's device and inode, and its resolved path, so that a file that
// later gets a freed inode number is not taken for it.
std::string PrivateCopyName(const std::string& target, const struct stat& status) {
  std::string resolved = ResolvedPath(target);
  if (resolved.empty()) resolved = target;
  uint64_t pathHash = 0xcbf29ce484222325;  // 64-bit FNV-1a
  for (const char byte : resolved) {
    pathHash = (pathHash ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
  }
  // Three hexadecimal numbers of at most 16 digits each always fit.
  char name[80];
  (void)snprintf(name, sizeof name, "rewrite-%jx-%jx-%016jx", static_cast<uintmax_t>(status.st_dev),
                 static_cast<uintmax_t>(status.st_ino), static_cast<uintmax_t>(pathHash));
  return name;
}

// Rewrites the file at target in place, keeping everything but its content:
// for a file with other names, one whose owner this user cannot give a new
// file, one whose attributes a new file cannot take, or one in a folder that
// takes no new file. The complete new content is made durable first, beside
// the file or, where its folder refused a new file (folderRefused tells it
// did already), in the user's private folder, so that a run ended in the
// middle leaves it for the next run to finish the rewrite.
int32_t RewriteInPlace(const std::string& target, const struct stat& status,
                       std::string_view text, const FileVersion* readVersion,
                       bool folderRefused) {
  RewriteCopy copy;
  bool written = false;
  if (!folderRefused) {
    copy.name = target + kRewriteSuffix;
    written = WriteCopy(copy, text, O_TRUNC, &folderRefused);
    if (!written && !folderRefused) return kFileWriteFailed;
  }
  if (!written) {
    std::string privateFolder;
    copy.folder = OpenPrivateFolder(true, &privateFolder);
    if (copy.folder < 0) {
      copy.folder = AT_FDCWD;
      WriteStandardError("The folder of " + target + " takes no new file, and the new content " +
                         "cannot be kept in " + privateFolder + " while the file is rewritten " +
                         "where it stands: that must be a folder of this user's that no one else " +
                         "can reach. " + target + " has not been changed.\r\n");
      return kFileRefused;
    }
    copy.name = PrivateCopyName(target, status);
    // One there already is a rewrite that could not be finished: it is not overwritten.
    bool refused = false;
    written = WriteCopy(copy, text, O_EXCL, &refused);
  }
  int32_t outcome = kFileOk;
  if (!written) {
    outcome = kFileWriteFailed;
  } else {
    FlushCopyFolder(copy);
    if (!StillTheVersionRead(target, readVersion)) {
      outcome = kFileChanged;
    } else {
      const int file = OpenForWriting(target);
      if (file < 0) {
        outcome = kFileRefused;
      } else {
        const bool overwritten = Overwrite(file, text);
        close(file);
        // A rewrite that failed half-way stays to be finished: the next run puts the copy in place.
        if (!overwritten) {
          CloseCopyFolder(&copy);
          return kFileWriteFailed;
        }
      }
    }
    RemoveCopy(copy);
  }
  CloseCopyFolder(&copy);
  return outcome;
}

// Puts the copy a run ended during a rewrite in place left into target, then
// removes it; nothing when there is none.
void FinishRewriteFrom(const RewriteCopy& copy, const std::string& target) {
  const int source =
      openat(copy.folder, copy.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return;
  const FileText copied = ReadOpenFile(source, 0);
  if (copied.code != kFileOk) return;
  const int file = OpenForWriting(target);
  if (file < 0) return;
  const bool written = Overwrite(file, copied.text);
  close(file);
  if (written) RemoveCopy(copy);
}

// Finishes a rewrite in place of target that a run ended in the middle, from
// the copy it left beside target or in the private folder.
void FinishInterruptedRewrite(const std::string& target) {
  RewriteCopy copy;
  copy.name = target + kRewriteSuffix;
  FinishRewriteFrom(copy, target);
  struct stat status;
  if (stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  std::string privateFolder;
  copy.folder = OpenPrivateFolder(false, &privateFolder);
  if (copy.folder < 0) return;
  copy.name = PrivateCopyName(target, status);
  FinishRewriteFrom(copy, target);
  CloseCopyFolder(&copy);
}

// True for the name of a temporary file this tool makes: the prefix and six
// characters of mkostemp's alphabet.
bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryNameLength || name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix)
    return false;
  return std::all_of(name.begin() + kTemporaryPrefix.size(), name.end(),
                     [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary files killed runs left in the folder.
void RemoveTemporaries(const std::string& folderPrefix) {
  DIR* folder = opendir(folderPrefix.empty() ? "." : folderPrefix.c_str());
  if (folder == nullptr) return;
  while (const struct dirent* entry = readdir(folder)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const std::string path = folderPrefix + entry->d_name;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(path.c_str());
  }
  closedir(folder);
}

// The permissions a new file gets from the process's umask, as fopen would give them.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Settings of the terminal during a key wait, for the signal handlers to put back.
struct termios savedTerminal;

extern "C" void RestoreTerminalAndReraise(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  // The handler was installed with SA_RESETHAND, so the signal now takes its default action.
  (void)raise(signalNumber);
}

// Signals that end the run during a key wait; the terminal is put back first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long the rest of an escape sequence may take to arrive; a lone Esc waits this long.
constexpr int kEscapeSequenceMilliseconds = 40;

// One byte from the terminal, or -1 when none comes within timeoutMilliseconds
// (-1: wait as long as it takes) or the input fails.
int ReadTerminalByte(int timeoutMilliseconds) {
  for (;;) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    unsigned char byte;
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count != 1) return -1;
    return byte;
  }
}

// Takes the bytes that follow the first byte of one key press: the rest of an
// escape sequence or of a multi-byte character.
void TakeRestOfKey(int first) {
  if (first == 0x1b) {
    const int second = ReadTerminalByte(kEscapeSequenceMilliseconds);
    if (second == '[') {
      // A control sequence runs to its final byte, the first one from '@' to '~'.
      int byte;
      do {
        byte = ReadTerminalByte(kEscapeSequenceMilliseconds);
      } while (byte >= 0 && !(byte >= '@' && byte <= '~'));
    } else if (second == 'O') {
      ReadTerminalByte(kEscapeSequenceMilliseconds);
    }
    return;
  }
  const int following = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
  for (int taken = 0; taken < following; ++taken) {
    if (ReadTerminalByte(kEscapeSequenceMilliseconds) < 0) return;
  }
}

// Waits for one key press on the terminal at standard input, keeping type-ahead.
void WaitForTerminalKeyPress() {
  // A run in the background of its terminal gets no keys; it would only be stopped.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return;
  struct termios original;
  if (tcgetattr(STDIN_FILENO, &original) != 0) return;
  savedTerminal = original;

  struct sigaction restoring = {};
  restoring.sa_handler = RestoreTerminalAndReraise;
  restoring.sa_flags = SA_RESETHAND;
  sigemptyset(&restoring.sa_mask);
  struct sigaction previous[std::size(kEndingSignals)];
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &restoring, &previous[i]);
  }

  struct termios keyByKey = original;
  keyByKey.c_lflag &= ~(ICANON | ECHO);
  keyByKey.c_lflag |= ISIG;
  keyByKey.c_cc[VMIN] = 1;
  keyByKey.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed before the notice appeared must count.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyByKey) == 0) {
    const int first = ReadTerminalByte(-1);
    if (first >= 0) TakeRestOfKey(first);
    tcsetattr(STDIN_FILENO, TCSANOW, &original);
  }

  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &previous[i], nullptr);
  }
}

}  // namespace

FileText ReadWholeFile(std::string_view path, size_t spareCapacity) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return FileText{"", kFileRefused, {}};
  const int file = OpenForReading(systemPath);
  if (file < 0) {
    return FileText{"", (errno == EMFILE || errno == ENFILE) ? kFileNoHandle : kFileRefused, {}};
  }
  return ReadOpenFile(file, spareCapacity);
}

int32_t WriteFileBytes(std::string_view path, std::string_view text,
                       const FileVersion* readVersion) {
  std::string target;
  if (!SystemPath(path, &target)) return kFileRefused;

  // Through a symbolic link the file it points to is replaced, and the link stays.
  struct stat status;
  if (lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    const std::string resolved = ResolvedPath(target);
    if (!resolved.empty()) target = resolved;
  }
  const bool targetExists = stat(target.c_str(), &status) == 0;
  if (targetExists) {
    if (!S_ISREG(status.st_mode)) return kFileRefused;
    // The write bits are looked at as well as access(): a privileged user
    // passes access() for any file, yet a file with no write bit stays read-only.
    if ((status.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return kFileRefused;
    // A new file would leave the other names with the old content.
    if (status.st_nlink > 1) return RewriteInPlace(target, status, text, readVersion, false);
  } else if (readVersion != nullptr) {
    return kFileChanged;
  }

  const std::string folderPrefix = FolderPrefix(target);
  std::string temporary;
  bool named = false;
  const int file = CreateTemporary(folderPrefix, &temporary, &named);
  if (file < 0) {
    // A folder that takes no new file, holding a file that may be written.
    if (targetExists && (errno == EACCES || errno == EPERM))
      return RewriteInPlace(target, status, text, readVersion, true);
    return kFileRefused;
  }

  if (targetExists ? !CopyIdentity(target, status, file) : fchmod(file, NewFileMode()) != 0) {
    close(file);
    if (named) unlink(temporary.c_str());
    return RewriteInPlace(target, status, text, readVersion, false);
  }

  bool written = WriteAll(file, text) && Flush(file);
  if (written && !named) {
    named = NameTemporary(file, folderPrefix, &temporary);
    written = named;
  }
  const bool closed = Close(file);
  int32_t outcome = kFileWriteFailed;
  if (written && closed) {
    if (!StillTheVersionRead(target, readVersion)) {
      outcome = kFileChanged;
    } else if (FaultFires(FaultPoint::kReplace)) {
      errno = EIO;
    } else if (rename(temporary.c_str(), target.c_str()) == 0) {
      outcome = kFileOk;
    }
  }
  if (outcome != kFileOk) {
    const int failure = errno;
    if (named) unlink(temporary.c_str());
    errno = failure;
    return outcome;
  }
  FlushFolder(folderPrefix);
  return kFileOk;
}

int32_t LockForEditing(std::string_view path, EditLock* lock) {
  lock->handle = -1;
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return kFileOk;
  // Every spelling of the path (relative, through links, with doubled
  // separators) leads to the one lock beside the file itself.
  std::string target = ResolvedPath(systemPath);
  if (target.empty()) {
    // Missing for a moment (another program replacing it): the lock beside its name holds.
    const std::string folderPrefix = FolderPrefix(systemPath);
    target = ResolvedPath(folderPrefix.empty() ? "." : folderPrefix);
    if (target.empty()) return kFileOk;
    target += "/" + systemPath.substr(folderPrefix.size());
  }
  struct stat status;
  // No disk file there: it cannot be read, so nothing is written and nothing needs a lock.
  if (stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return kFileOk;
  int file = OpenLockFile(target);
  // A folder that takes no new file: the file is then only rewritten in place, so a lock
  // on the file itself holds.
  if (file < 0) file = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  // Neither: this user can neither make a file there nor write this one, and so
  // cannot overwrite another run's change.
  if (file < 0) return kFileOk;
  if (!LockWithin(file, EditLockWaitMilliseconds())) {
    close(file);
    return kFileLocked;
  }
  lock->handle = file;
  return kFileOk;
}

void Unlock(EditLock* lock) {
  if (lock->handle >= 0) close(static_cast<int>(lock->handle));
  lock->handle = -1;
}

void TidyAfterEarlierRuns(std::string_view path) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return;
  std::string target = ResolvedPath(systemPath);
  if (target.empty()) target = systemPath;
  RemoveTemporaries(FolderPrefix(target));
  FinishInterruptedRewrite(target);
}

bool FileExists(std::string_view path) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return false;
  const int file = OpenForReading(systemPath);
  if (file < 0) return false;
  struct stat status;
  const bool isFolder = fstat(file, &status) == 0 && S_ISDIR(status.st_mode);
  close(file);
  return !isFolder;
}

bool AnythingAtPath(std::string_view path) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return false;
  struct stat status;
  if (FaultFires(FaultPoint::kQueryPath)) {
    errno = EIO;
  } else if (lstat(systemPath.c_str(), &status) == 0) {
    return true;
  }
  return errno != ENOENT && errno != ENOTDIR;
}

void WriteConsoleText(FILE* stream, std::string_view text) {
  // Console output that cannot be written is not reported: the exit status tells the outcome.
  (void)fwrite(text.data(), 1, text.size(), stream);
  (void)fflush(stream);
}

uint32_t AnsiCodePage() { return 1252; }

EncodedText EncodeInAnsiCodePage(std::string_view utf8) { return EncodeWindows1252(utf8); }

void WaitForKeyPress() {
  if (isatty(STDIN_FILENO)) WaitForTerminalKeyPress();
}

std::string CurrentFolder() {
  std::string folder(256, '\0');
  for (;;) {
    if (getcwd(folder.data(), folder.size()) != nullptr) {
      folder.resize(folder.find('\0'));
      return folder;
    }
    if (errno != ERANGE) return "";
    folder.resize(folder.size() * 2);
  }
}

std::string_view FolderSeparator() { return "/"; }

bool ChangeFolder(std::string_view path) {
  std::string systemPath;
  return SystemPath(path, &systemPath) && chdir(systemPath.c_str()) == 0;
}

std::string ProgramPathWithBackslashes(std::string_view argumentZero) {
  std::string path(argumentZero);
  for (char& byte : path) {
    if (byte == '/') byte = '\\';
  }
  return path;
}

void StartConsole() {
  // A reader that went away makes writes fail, as on Windows, instead of ending the run.
  (void)signal(SIGPIPE, SIG_IGN);
}
