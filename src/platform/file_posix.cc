// Reading files, and the steps every write takes, on Linux and other POSIX systems.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/system_layer.h"

namespace posix_system {

namespace {

// Opens path for reading without ever blocking (a FIFO without a writer opens
// at once); -1 with errno set on failure.
int OpenForReading(const std::string& path) {
  if (FaultFires(FaultPoint::kOpenForRead)) {
    errno = ENOENT;
    return -1;
  }
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    read.permissions = status.st_mode & 0777;
  }
  close(file);
  if (read.code != kFileOk) read.text.clear();
  return read;
}

// The disk is handed the bytes a piece at a time as they are written, so that
// it takes one piece while the next is copied, and the flush has little left.
constexpr size_t kWritebackPiece = size_t{4} << 20;

// Has the disk begin to take the bytes written at offset, without waiting.
void StartWriteback(int file, uint64_t offset, size_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

}  // namespace

// Reads exactly length bytes from the start of the open file into *text, with
// room for spareCapacity more; false when any read fails or the file ends early.
std::string ReadBuffer(size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
  AdviseHugePages(buffer.data(), buffer.capacity());
  return buffer;
}

bool ReadExactly(int file, off_t length, size_t spareCapacity, std::string* text) {
  *text = ReadBuffer(static_cast<size_t>(length) + spareCapacity);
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

bool ReadAt(int file, uint64_t offset, size_t length, char* into) {
  size_t done = 0;
  while (done < length) {
    ssize_t count;
    if (FaultFires(FaultPoint::kRead)) {
      errno = EIO;
      count = -1;
    } else {
      count = pread(file, into + done, length - done, static_cast<off_t>(offset + done));
    }
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

// Writes every byte of text to the open file, going on after short writes.
bool WriteAll(int file, std::string_view text, uint64_t at) {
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
    StartWriteback(file, at + done, static_cast<size_t>(count));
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

}  // namespace posix_system

using namespace posix_system;

FileText ReadWholeFile(std::string_view path, size_t spareCapacity) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return FileText{"", kFileRefused, {}};
  const int file = OpenForReading(systemPath);
  if (file < 0) {
    return FileText{"", (errno == EMFILE || errno == ENFILE) ? kFileNoHandle : kFileRefused, {}};
  }
  return ReadOpenFile(file, spareCapacity);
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
