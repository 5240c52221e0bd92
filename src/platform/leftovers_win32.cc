// What killed runs leave on Windows: temporary files beside a file, and
// records of rewrites in place in the user's private folder, which are finished here.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// A record's bytes as ReadRecord found them.
enum class RecordRead {
  kNone,        // no record there
  kRead,
  kNotTrusted,  // something there that is no record of this user's alone (a link, a folder,
                // a file of another user's or with a second name)
  kUnreadable,  // a record that cannot be read now
};

// The largest record: the largest readable old content and new bytes, and its head.
constexpr LONGLONG kLargestRecordLength = 2 * kLargestReadableLength + kRewriteHeadLength;

// Reads the record at path into *bytes, never through a link; a record of
// another user's, or one with a second name that another may have made, is no
// record of this user's.
RecordRead ReadRecord(const std::wstring& path, std::string* bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RecordRead::kNone
                                                                          : RecordRead::kUnreadable;
  }
  constexpr DWORD kNoFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if ((attributes & kNoFile) != 0) return RecordRead::kNotTrusted;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return RecordRead::kUnreadable;
  BY_HANDLE_FILE_INFORMATION information;
  RecordRead outcome = RecordRead::kRead;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & kNoFile) != 0 || information.nNumberOfLinks != 1 ||
      !IsOwnedByThisUser(file)) {
    outcome = RecordRead::kNotTrusted;
  } else {
    const LONGLONG length =
        static_cast<LONGLONG>((uint64_t{information.nFileSizeHigh} << 32) |
                              information.nFileSizeLow);
    if (length > kLargestRecordLength) {
      outcome = RecordRead::kNotTrusted;
    } else if (!ReadExactly(file, length, 0, bytes)) {
      outcome = RecordRead::kUnreadable;
    }
  }
  CloseHandle(file);
  return outcome;
}

// Finishes the rewrite that record tells of on the file at target, when the
// file is that one and in a state its run left it; without finish, only tells
// what it would do (kCannotFinish for a file it would finish).
LeftoverCopyFate FinishRewrite(const std::wstring& target, const RewriteRecord& record,
                               bool finish) {
  FileVersion opened;
  HANDLE file = finish ? OpenForRewrite(target, &opened) : INVALID_HANDLE_VALUE;
  const bool writable = file != INVALID_HANDLE_VALUE;
  // A file that may only be read can still be found finished, or changed since.
  if (!writable) {
    file = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LeftoverCopyFate::kCannotFinish;
    if (GetFileType(file) != FILE_TYPE_DISK || !VersionOfOpenFile(file, &opened)) {
      CloseHandle(file);
      return LeftoverCopyFate::kCannotFinish;
    }
  }
  LeftoverCopyFate fate = LeftoverCopyFate::kCannotFinish;
  std::string current;
  FileVersion recorded;
  recorded.volume = record.identity.volume;
  recorded.index = record.identity.index;
  recorded.indexHigh = record.identity.birth;
  // Without a file ID on either side the record cannot be matched to its file: a file that
  // may be half rewritten is then neither finished from it nor edited as it stands.
  if (!HasFileId(opened) || !HasFileId(recorded)) {
    fate = LeftoverCopyFate::kCannotFinish;
  } else if (!IsSameFile(opened, recorded) ||
      static_cast<LONGLONG>(opened.length) > kLargestReadableLength) {
    fate = LeftoverCopyFate::kChangedSince;
  } else if (ReadExactly(file, static_cast<LONGLONG>(opened.length), 0, &current)) {
    switch (StateAgainstRewrite(current, record)) {
      case RewriteState::kDone:
        fate = LeftoverCopyFate::kFinished;
        break;
      case RewriteState::kChangedSince:
        fate = LeftoverCopyFate::kChangedSince;
        break;
      case RewriteState::kNotBegun:
      case RewriteState::kPartlyWritten: {
        const std::array<std::string_view, 2> newTail = NewTailPieces(record);
        if (finish && writable && OverwriteFrom(file, record.headLength, {newTail[0], newTail[1]}))
          fate = LeftoverCopyFate::kFinished;
        break;
      }
    }
  }
  CloseHandle(file);
  return fate;
}

}  // namespace

}  // namespace win32_system

using namespace win32_system;

void RemoveLeftoverTemporaries(std::string_view path) {
  if (!IsPossiblePath(path)) return;
  std::wstring target = ResolvedPath(WidePath(path));
  if (target.empty()) target = WidePath(path);
  const std::wstring folder = WideFolderPrefix(target);
  WIN32_FIND_DATAW found;
  const std::wstring pattern =
      ComposedName(folder, std::wstring(kTemporaryPrefix) + L"*" + kTemporarySuffix);
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // A temporary file that another run is writing is open without sharing and stays.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      DeleteFileW(ComposedName(folder, found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

namespace win32_system {

namespace {

std::vector<LeftoverCopy> InterruptedRewrites(std::string_view path, bool finish) {
  if (!IsPossiblePath(path)) return {};
  const std::wstring target = ResolvedPath(WidePath(path));
  BY_HANDLE_FILE_INFORMATION information;
  FileVersion identity;
  if (target.empty() || !FileIdentity(target, &information, &identity) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  const std::wstring folder = PrivateFolder(false);
  if (folder.empty()) return {};
  const std::wstring recordPath = ComposedName(folder, PrivateCopyName(target));
  LeftoverCopy copy{Utf8Text(ShownName(recordPath)), LeftoverCopyFate::kFinished};
  std::string bytes;
  switch (ReadRecord(recordPath, &bytes)) {
    case RecordRead::kNone:
      return {};
    case RecordRead::kNotTrusted:
      copy.fate = LeftoverCopyFate::kNotTrusted;
      return {copy};
    case RecordRead::kUnreadable:
      // The file may be half rewritten: it must not be edited as it stands.
      copy.fate = LeftoverCopyFate::kCannotFinish;
      return {copy};
    case RecordRead::kRead:
      break;
  }
  RewriteRecord record;
  if (!DecodeRewriteRecord(bytes, &record)) {
    if (!LooksLikeRewriteRecord(bytes)) {
      copy.fate = LeftoverCopyFate::kNotTrusted;
      return {copy};
    }
    // Cut short while it was written, before the file was touched: nothing to finish.
    if (finish) DeleteFileW(recordPath.c_str());
    return {};
  }
  // The record's parts are copied out: its bytes are not held beside the file's.
  bytes = std::string();
  copy.fate = FinishRewrite(target, record, finish);
  if (finish && copy.fate != LeftoverCopyFate::kCannotFinish) DeleteFileW(recordPath.c_str());
  return {copy};
}

}  // namespace

}  // namespace win32_system

std::vector<LeftoverCopy> FinishInterruptedRewrites(std::string_view path) {
  return InterruptedRewrites(path, true);
}

std::vector<LeftoverCopy> LookForInterruptedRewrites(std::string_view path) {
  return InterruptedRewrites(path, false);
}

namespace win32_system {

namespace {

// True when the file at target is the one the record tells of, partly rewritten by it.
bool PartlyRewrittenBy(const std::wstring& target, const RewriteRecord& record) {
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FileVersion opened;
  FileVersion recorded;
  recorded.volume = record.identity.volume;
  recorded.index = record.identity.index;
  recorded.indexHigh = record.identity.birth;
  std::string current;
  const bool partly =
      GetFileType(file) == FILE_TYPE_DISK && VersionOfOpenFile(file, &opened) &&
      IsSameFile(opened, recorded) &&
      static_cast<LONGLONG>(opened.length) <= kLargestReadableLength &&
      ReadExactly(file, static_cast<LONGLONG>(opened.length), 0, &current) &&
      StateAgainstRewrite(current, record) == RewriteState::kPartlyWritten;
  CloseHandle(file);
  return partly;
}

}  // namespace

}  // namespace win32_system

OtherRunsRewrite LookForOtherRunsRewrite(std::string_view path) {
  OtherRunsRewrite found;
  if (!IsPossiblePath(path)) return found;
  const std::wstring target = ResolvedPath(WidePath(path));
  const std::wstring folder = target.empty() ? L"" : OtherRunsFolder();
  if (folder.empty()) return found;
  const std::wstring recordPath = folder + PrivateCopyName(target);
  found.leftByElevatedRun = !RunsElevated();
  // Who made the record does not matter: it is never applied, and it can only keep the
  // library from being edited as it stands. A run without elevation may see that an
  // elevated run's record is there, but not read it: the library may be partly rewritten.
  const HANDLE file = CreateFileW(recordPath.c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      found.path = Utf8Text(recordPath);
    return found;
  }
  LARGE_INTEGER length;
  std::string bytes;
  const bool read = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length) &&
                    length.QuadPart <= kLargestRecordLength &&
                    ReadExactly(file, length.QuadPart, 0, &bytes);
  CloseHandle(file);
  RewriteRecord record;
  if (!read || (DecodeRewriteRecord(bytes, &record) && PartlyRewrittenBy(target, record)))
    found.path = Utf8Text(recordPath);
  return found;
}
