// Reading files, and the steps every write takes, on Windows.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// The most bytes handed to one ReadFile call.
constexpr size_t kLargestTransfer = 0x7fffffff;

// The most bytes handed to one WriteFile call: a single very large write to a
// network drive can fail for want of system resources where pieces go through.
constexpr size_t kWritePiece = size_t{4} << 20;

// The path with every "/" written as "\"; false when no file can have it.
bool SystemPath(std::string_view path, std::string* systemPath) {
  if (!IsPossiblePath(path)) return false;
  systemPath->assign(path);
  std::replace(systemPath->begin(), systemPath->end(), '/', '\\');
  return true;
}

// Opens path for reading as fopen's "rb" and "r" do, sharing it with readers,
// writers and a run that replaces it; INVALID_HANDLE_VALUE with the last error
// set on failure.
HANDLE OpenForReading(const std::string& path) {
  if (FaultFires(FaultPoint::kOpenForRead)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The content of the file at path (already in system form) and the outcome of its read.
FileText ReadDiskFile(const std::string& path, size_t spareCapacity) {
  FileText read;
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    read.code = GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? kFileNoHandle : kFileRefused;
    return read;
  }
  LARGE_INTEGER length;
  if (FaultFires(FaultPoint::kKindAndLength) || GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileSizeEx(file, &length)) {
    read.code = kFileUnreadable;
  } else if (IsFolder(file)) {
    read.code = kFileRefused;
  } else if (length.QuadPart > kLargestReadableLength ||
             !ReadExactly(file, length.QuadPart, spareCapacity, &read.text) ||
             !VersionOfOpenFile(file, &read.version)) {
    read.code = kFileUnreadable;
  }
  CloseHandle(file);
  if (read.code != kFileOk) read.text.clear();
  return read;
}

// An ID of 0 or of all ones is no ID: a volume that has none gives one of those, and every
// file would otherwise be "the same file".
bool IsUsableId(uint64_t low, uint64_t high) {
  constexpr uint64_t kAllOnes = ~uint64_t{0};
  return !(low == 0 && high == 0) && !(low == kAllOnes && high == kAllOnes);
}

// The file's ID as the volume's 128-bit ID (ReFS and Dev Drives keep one that the 64-bit
// index does not hold) into version; false where the volume gives none, as FAT does. On NTFS
// its low half is the 64-bit index and its high half 0, so files keep the identity they had.
bool TakeFileId(HANDLE file, FileVersion* version) {
  FILE_ID_INFO id = {};
  if (!FaultFires(FaultPoint::kFileId) &&
      !GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    return false;
  }
  uint64_t halves[2];
  static_assert(sizeof halves == sizeof id.FileId.Identifier);
  memcpy(halves, id.FileId.Identifier, sizeof halves);
  if (!IsUsableId(halves[0], halves[1])) return false;
  version->index = halves[0];
  version->indexHigh = halves[1];
  return true;
}

// The time of the last change of the file's content or attributes where the volume keeps
// one; 0 where it keeps none (FAT).
int64_t ChangeTimeOf(HANDLE file) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return 0;
  return basic.ChangeTime.QuadPart;
}

}  // namespace

FileVersion VersionOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information) {
  FileVersion version;
  version.volume = information.dwVolumeSerialNumber;
  version.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  if (FaultFires(FaultPoint::kFileIndex)) version.index = ~uint64_t{0};
  if (!IsUsableId(version.index, version.index)) version.index = 0;
  version.length = (uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  version.modified = static_cast<int64_t>((uint64_t{information.ftLastWriteTime.dwHighDateTime}
                                           << 32) |
                                          information.ftLastWriteTime.dwLowDateTime);
  version.changed = ChangeTimeOf(file);
  TakeFileId(file, &version);
  return version;
}

bool IsFolder(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Reads exactly length bytes from the start of the open file into *text, with
// room for spareCapacity more; false when any read fails or the file ends early.
bool ReadExactly(HANDLE file, LONGLONG length, size_t spareCapacity, std::string* text) {
  text->reserve(static_cast<size_t>(length) + spareCapacity);
  text->resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < text->size()) {
    DWORD count = 0;
    if (FaultFires(FaultPoint::kRead)) {
      SetLastError(ERROR_READ_FAULT);
      return false;
    }
    const DWORD wanted = static_cast<DWORD>(std::min(text->size() - done, kLargestTransfer));
    if (!ReadFile(file, text->data() + done, wanted, &count, nullptr) || count == 0) return false;
    done += count;
  }
  return true;
}

bool ReadAt(HANDLE file, uint64_t offset, size_t length, char* into) {
  size_t done = 0;
  while (done < length) {
    if (FaultFires(FaultPoint::kRead)) {
      SetLastError(ERROR_READ_FAULT);
      return false;
    }
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
    if (!ReadFile(file, into + done, wanted, &count, &at) || count == 0) return false;
    done += count;
  }
  return true;
}

// Writes every byte of text to the open file, going on after short writes.
bool WriteAll(HANDLE file, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    if (FaultFires(FaultPoint::kWrite)) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(text.size() - done, kWritePiece));
    if (!WriteFile(file, text.data() + done, wanted, &count, nullptr) || count == 0) return false;
    done += count;
  }
  return true;
}

// Makes what was written to the open file durable.
bool Flush(HANDLE file) {
  if (FaultFires(FaultPoint::kFlush)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return FlushFileBuffers(file);
}

// Closes the open file; it is closed even when the close reports a failure.
bool Close(HANDLE file) {
  const bool fails = FaultFires(FaultPoint::kClose);
  const bool closed = CloseHandle(file) && !fails;
  if (fails) SetLastError(ERROR_WRITE_FAULT);
  return closed;
}

// True when the file at path is still the version that was read; a writer
// that takes no lock may have changed it since.
bool StillTheVersionRead(const std::wstring& path, const FileVersion* readVersion) {
  if (readVersion == nullptr) return true;
  RunReplaceHook();
  if (FaultFires(FaultPoint::kVersion)) return false;
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FileVersion version;
  const bool same = VersionOfOpenFile(file, &version) && version == *readVersion;
  CloseHandle(file);
  return same;
}

// The attributes, number of names and version of the existing file at path;
// false when unknown.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* information,
                  FileVersion* version) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, information);
  if (known) *version = VersionOf(file, *information);
  CloseHandle(file);
  return known;
}

// The version of the open file; false when it cannot be had.
bool VersionOfOpenFile(HANDLE file, FileVersion* version) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  *version = VersionOf(file, information);
  return true;
}

bool HasFileId(const FileVersion& version) {
  return version.index != 0 || version.indexHigh != 0;
}

// True when the two versions are of one file: the same volume and file ID, which both have.
bool IsSameFile(const FileVersion& one, const FileVersion& other) {
  return HasFileId(one) && one.volume == other.volume && one.index == other.index &&
         one.indexHigh == other.indexHigh;
}

}  // namespace win32_system

using namespace win32_system;

FileText ReadWholeFile(std::string_view path, size_t spareCapacity) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return FileText{"", kFileRefused, {}};
  return ReadDiskFile(systemPath, spareCapacity);
}

bool FileExists(std::string_view path) {
  if (!IsPossiblePath(path)) return false;
  const HANDLE file = OpenForReading(std::string(path));
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool isFolder = IsFolder(file);
  CloseHandle(file);
  return !isFolder;
}

bool AnythingAtPath(std::string_view path) {
  if (!IsPossiblePath(path)) return false;
  if (FaultFires(FaultPoint::kQueryPath)) {
    SetLastError(ERROR_IO_DEVICE);
  } else if (GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}
