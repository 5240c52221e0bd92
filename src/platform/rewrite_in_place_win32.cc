// Rewriting a file in place on Windows, for a file that no new file can take
// the place of. The procedure is the one of rewrite_in_place_posix.cc, whose
// head lists where the two differ and why.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "platform/system_layer.h"
#include "platform/system_library_win32.h"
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
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
  // The high half of a 128-bit file ID tells the file from others of the same low half.
  const RewriteIdentity identity = {opened.volume, opened.index, opened.indexHigh};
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

// The folder that keeps the records of files rewritten in place, with a "\" at
// its end, made first when asked; "" when it cannot be had or is no real
// folder (a link, a file). A run as the user keeps them in the user's own
// <local application data>\sceneryreg, which no other user may write, so what
// is in it needs no other check. An elevated run keeps them in
// <ProgramData>\sceneryreg, made so that only SYSTEM and Administrators may
// reach it: the user's own folder is open to every program of the user, also
// those that run without elevation. One that others may reach is not used.
std::wstring PrivateFolder(bool make) {
  const bool elevated = RunsElevated();
  std::wstring base;
  if (!elevated && !PlacedHomeFolder().empty()) {
    base = WidePath(PlacedHomeFolder());
  } else {
    base = ShellKnownFolder(elevated ? FOLDERID_ProgramData : FOLDERID_LocalAppData);
  }
  if (base.empty() || FaultFires(FaultPoint::kPrivateFolder)) return L"";
  const std::wstring folder = base + L"\\sceneryreg";
  if (make) {
    if (elevated) {
      MakeAdministratorsOnlyFolder(folder);
    } else {
      CreateDirectoryW(folder.c_str(), nullptr);
    }
  }
  // Judged by what was opened, never through a link.
  const HANDLE opened = CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
  if (opened == INVALID_HANDLE_VALUE) return L"";
  BY_HANDLE_FILE_INFORMATION information;
  const bool usable = GetFileInformationByHandle(opened, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                      (!elevated || IsAdministratorsOnly(opened));
  CloseHandle(opened);
  return usable ? folder + L"\\" : L"";
}

std::wstring OtherRunsFolder() {
  const bool elevated = RunsElevated();
  std::wstring base;
  if (elevated && !PlacedHomeFolder().empty()) {
    base = WidePath(PlacedHomeFolder());
  } else {
    base = ShellKnownFolder(elevated ? FOLDERID_LocalAppData : FOLDERID_ProgramData);
  }
  return base.empty() ? L"" : base + L"\\sceneryreg\\";
}

// The record's name is the same for every letter case of the path: on Windows they all
// name one file.
std::wstring PrivateCopyName(const std::wstring& target) {
  static const auto charUpper = SystemFunction<decltype(CharUpperW)>(L"user32.dll", "CharUpperW");
  std::u16string upper;
  upper.reserve(target.size());
  for (const wchar_t character : target) {
    // CharUpperW takes a single character in the low word of its pointer argument. user32 is
    // part of every Windows; without it a name would keep the path's own case.
    upper += charUpper == nullptr
                 ? static_cast<char16_t>(character)
                 : static_cast<char16_t>(reinterpret_cast<uintptr_t>(
                       charUpper(reinterpret_cast<LPWSTR>(character))));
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
FileErrorCode RewriteInPlace(const std::wstring& target, const FileVersion& identity,
                             std::string_view text, const FileVersion* readVersion) {
  const std::wstring folder = PrivateFolder(true);
  if (folder.empty()) {
    WriteStandardError("The new content of " + Utf8Text(target) + " cannot be kept in " +
                       (RunsElevated()
                            ? std::string("a folder that only SYSTEM and Administrators may ") +
                                  "reach (the ProgramData folder's sceneryreg)"
                            : std::string("a folder of this user's (the local application ") +
                                  "data folder's sceneryreg)") +
                       " while the file is rewritten where it stands. " + Utf8Text(target) +
                       " has not been changed.\r\n");
    return kFileRefused;
  }
  FileVersion opened;
  const HANDLE file = OpenForRewrite(target, &opened);
  if (file == INVALID_HANDLE_VALUE) return kFileRefused;
  // A record that names no file could be applied by no later run, and the file might be left
  // half rewritten for good: such a file is not rewritten in place.
  if (!HasFileId(opened)) {
    CloseHandle(file);
    WriteStandardError(Utf8Text(target) + " cannot be rewritten where it stands: its volume " +
                       "gives no file ID, by which a run ended in the middle could be finished " +
                       "from its record. " + Utf8Text(target) + " has not been changed.\r\n");
    return kFileRefused;
  }
  FileErrorCode outcome = kFileChanged;
  // Another program may have put a new file in the place of the one found.
  if (IsSameFile(opened, identity) &&
      (readVersion == nullptr || opened == *readVersion)) {
    outcome = RewriteOpenFile(file, opened, target, ComposedName(folder, PrivateCopyName(target)),
                              text, readVersion);
  }
  CloseHandle(file);
  return outcome;
}

}  // namespace win32_system

