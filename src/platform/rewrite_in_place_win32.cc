// Rewriting a file in place on Windows, for a file that no new file can take
// the place of. The procedure is the one of rewrite_in_place_posix.cc, whose
// head lists where the two differ and why.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// Makes the record of a rewrite in place durable at path, its bytes written
// by writeContent into the open file; false, and nothing made, when it cannot be.
bool WriteRecord(const std::wstring& path, const std::function<bool(HANDLE)>& writeContent) {
  HANDLE file = INVALID_HANDLE_VALUE;
  // One there already belongs to a rewrite that could not be finished: it is not overwritten.
  if (!FaultFires(FaultPoint::kCreateTemporary)) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = writeContent(file) && Flush(file);
  if (Close(file) && written) return true;
  DeleteFileW(path.c_str());
  return false;
}

// Rewrites the open file, whose version is opened, with text, keeping a record
// of the rewrite at recordPath while it overwrites the file from the first
// difference on.
FileErrorCode RewriteOpenFile(HANDLE file, const FileVersion& opened,
                              const std::wstring& target, const std::wstring& recordPath,
                              std::string_view text, const FileVersion* readVersion) {
  const ReadFileRange read = [file](uint64_t offset, size_t length, char* into) {
    return ReadAt(file, offset, length, into);
  };
  RewritePlan plan;
  if (static_cast<LONGLONG>(opened.length) > kLargestReadableLength ||
      !PlanRewrite(opened.length, text, read, &plan)) {
    return kFileUnreadable;
  }
  const RewriteIdentity identity = {opened.volume, opened.index, 0};
  const auto writeContent = [&](HANDLE recordFile) {
    return WriteRewriteRecord(identity, plan, text, read, [recordFile](std::string_view piece) {
      return WriteAll(recordFile, piece);
    });
  };
  if (!WriteRecord(recordPath, writeContent)) return kFileWriteFailed;
  // The old content in the record must be what the file holds when it is overwritten: a
  // writer that takes no lock may have changed it since it was read.
  FileVersion now;
  if (!StillTheVersionRead(target, readVersion) || !VersionOfOpenFile(file, &now) ||
      now != opened) {
    DeleteFileW(recordPath.c_str());
    return kFileChanged;
  }
  // Cut short, the rewrite is finished by the next run from the record, which stays.
  if (!OverwriteFrom(file, plan.headLength, {text.substr(static_cast<size_t>(plan.headLength))}))
    return kFileWriteFailed;
  DeleteFileW(recordPath.c_str());
  return kFileOk;
}

}  // namespace

// The user's own folder that keeps the record of a file rewritten in place,
// <local application data>\sceneryreg\, made first when asked; "" when it
// cannot be had or is no real folder (a link, a file). It lies in the user's
// own profile, which no other user may write, so what is in it needs no check
// of its owner: only links and what is no disk file are refused.
std::wstring PrivateFolder(bool make) {
  std::wstring base;
  if (!PlacedHomeFolder().empty()) {
    base = WidePath(PlacedHomeFolder());
  } else {
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK) base = known;
    CoTaskMemFree(known);
  }
  if (base.empty() || FaultFires(FaultPoint::kPrivateFolder)) return L"";
  const std::wstring folder = base + L"\\sceneryreg";
  if (make) CreateDirectoryW(folder.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return L"";
  }
  return folder + L"\\";
}

// The record's name is the same for every letter case of the path: on Windows they all
// name one file.
std::wstring PrivateCopyName(const std::wstring& target) {
  std::u16string upper;
  upper.reserve(target.size());
  for (const wchar_t character : target) {
    // CharUpperW takes a single character in the low word of its pointer argument.
    upper += static_cast<char16_t>(
        reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(character))));
  }
  return WideText(RewriteRecordName(upper));
}

// Opens the existing file at path to read and overwrite it, sharing it as a
// read does; *opened receives the version of the file that the handle holds,
// which the caller compares with the file it expects there.
HANDLE OpenForRewrite(const std::wstring& path, FileVersion* opened) {
  if (FaultFires(FaultPoint::kOpenForWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (GetFileType(file) != FILE_TYPE_DISK || IsFolder(file) || !VersionOfOpenFile(file, opened)) {
    CloseHandle(file);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool OverwriteFrom(HANDLE file, uint64_t offset, std::initializer_list<std::string_view> pieces) {
  LARGE_INTEGER start;
  start.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  for (const std::string_view piece : pieces) {
    if (!WriteAll(file, piece)) return false;
  }
  // Cut last, so that a shorter content leaves the old length until it is all written.
  if (FaultFires(FaultPoint::kTruncate)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return SetEndOfFile(file) && Flush(file);
}

// Rewrites the file at target in place, keeping everything but its content:
// for a file with other names, which a replace would split, one that may be
// written but not deleted, or one in a folder that takes no new file. A record
// of the file's identity and of the old content from the first difference on
// is made durable in the user's private folder first, so that a run ended in
// the middle leaves it for the next run to finish the rewrite.
FileErrorCode RewriteInPlace(const std::wstring& target,
                             const BY_HANDLE_FILE_INFORMATION& identity, std::string_view text,
                             const FileVersion* readVersion) {
  const std::wstring folder = PrivateFolder(true);
  if (folder.empty()) {
    WriteStandardError("The new content of " + Utf8Text(target) + " cannot be kept in a " +
                       "folder of this user's (the local application data folder's " +
                       "sceneryreg) while the file is rewritten where it stands. " +
                       Utf8Text(target) + " has not been changed.\r\n");
    return kFileRefused;
  }
  FileVersion opened;
  const HANDLE file = OpenForRewrite(target, &opened);
  if (file == INVALID_HANDLE_VALUE) return kFileRefused;
  const FileVersion found = VersionOf(identity);
  FileErrorCode outcome = kFileChanged;
  // Another program may have put a new file in the place of the one found.
  if (IsSameFile(opened, found.volume, found.index) &&
      (readVersion == nullptr || opened == *readVersion)) {
    outcome = RewriteOpenFile(file, opened, target, folder + PrivateCopyName(target), text,
                              readVersion);
  }
  CloseHandle(file);
  return outcome;
}

}  // namespace win32_system

