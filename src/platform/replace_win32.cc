// Replacing a file by a new one on Windows (ReplaceFileW), so that it keeps its
// identity, and what a replace left half done: the old file is moved to a name
// beside it before the new one takes its place, and a run that finds nothing
// at the file's name puts that copy back.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// A name as messages show it.
std::string Shown(const std::wstring& name) { return Utf8Text(ShownName(name)); }

// How often the state of a path is asked before it counts as unknown, and the pause between.
constexpr int kStateQueries = 3;
constexpr DWORD kStateQueryPauseMilliseconds = 100;

// The most copies kept beside one file under the names KeptName gives.
constexpr int kMostKeptCopies = 1000;

// The old file's name while the new one takes its place: beside it, so that the move is a
// rename on one volume.
std::wstring ReplacedCopyName(const std::wstring& target) {
  return ComposedName(target, L".sceneryreg-old");
}

// Leaves what Windows leaves when ReplaceFileW fails with error, for a test
// that injects it: the old file gone from its name, or under the backup's name.
void LeaveWhatAFailedReplaceLeaves(DWORD error, const std::wstring& target,
                                   const std::wstring& backup) {
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    // Moved away first: a file that a handle holds open (the edit lock's) keeps its name
    // until the handle is closed when it is deleted where it stands.
    const std::wstring gone = ComposedName(target, L".sceneryreg-gone");
    if (MoveFileExW(target.c_str(), gone.c_str(), 0)) DeleteFileW(gone.c_str());
  } else if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    MoveFileExW(target.c_str(), backup.c_str(), 0);
  }
}

// The path as the file system's own rename takes it: the full path in the NT form.
std::wstring NtPath(const std::wstring& path) {
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                        full.data(), nullptr);
  if (length == 0 || length >= full.size()) return L"";
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Gives the open file the name path, replacing nothing there; false when it cannot.
bool RenameOpenFile(HANDLE file, const std::wstring& path) {
  const std::wstring name = NtPath(path);
  if (name.empty()) return false;
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  memcpy(rename->FileName, name.data(), rename->FileNameLength);
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

bool LeftHalfDone(DWORD replaceFailure) {
  return replaceFailure == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
         replaceFailure == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

PathState StateOf(const std::wstring& path) {
  for (int attempt = 1;; ++attempt) {
    DWORD error = ERROR_UNEXP_NET_ERR;
    if (!FaultFires(FaultPoint::kQueryAttributes)) {
      if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return PathState::kThere;
      error = GetLastError();
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathState::kMissing;
    // A network share may fail a query for a moment.
    if (attempt == kStateQueries) {
      SetLastError(error);
      return PathState::kUnknown;
    }
    Sleep(kStateQueryPauseMilliseconds);
  }
}

namespace {

// The name of the number-th copy kept beside target: scenery.cfg keeps scenery_kept_1.cfg.
std::wstring KeptName(const std::wstring& target, int number) {
  const std::wstring folder = WideFolderPrefix(target);
  std::wstring stem = target.substr(folder.size());
  const size_t dot = stem.rfind(L'.');
  if (dot != std::wstring::npos && dot != 0) stem.resize(dot);
  return ComposedName(folder, stem + L"_kept_" + std::to_wstring(number) + L".cfg");
}

// Gives a file, through rename, the first kept name beside target that is free; the name, or
// "" when none could be given.
std::wstring KeepUnderFreeName(const std::wstring& target,
                               const std::function<bool(const std::wstring&)>& rename) {
  for (int number = 1; number <= kMostKeptCopies; ++number) {
    const std::wstring name = KeptName(target, number);
    if (rename(name)) return name;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return L"";
}

// Moves the file at from to the first free kept name beside target; "" when it cannot.
std::wstring MoveToKeptName(const std::wstring& from, const std::wstring& target) {
  return KeepUnderFreeName(target, [&](const std::wstring& name) {
    return MoveFileExW(from.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  });
}

// The identity of the file at path, asked again where the system cannot tell it for a moment
// (a network share); false where it cannot be told.
bool IdentityAfterReplace(const std::wstring& path, FileVersion* version) {
  for (int attempt = 1;; ++attempt) {
    DWORD error = ERROR_UNEXP_NET_ERR;
    if (!FaultFires(FaultPoint::kQueryIdentity)) {
      BY_HANDLE_FILE_INFORMATION information;
      if (FileIdentity(path, &information, version)) return true;
      error = GetLastError();
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        attempt == kStateQueries) {
      return false;
    }
    Sleep(kStateQueryPauseMilliseconds);
  }
}

// What a replace that reported failure left at the target's name, when something is there.
enum class FileThere {
  kNewFile,    // positively the new file: the temporary's file ID, or the new bytes
  kOldFile,    // the file that was there before, by its file ID
  kAnother,    // neither
  kUnknown,    // the system cannot tell
};

// Tells what is at target after a replace that reported failure: by file ID (newFile is the
// temporary's, oldFile the target's, both taken before the replace) where the volume gives
// usable IDs; else only the new bytes tell the new file.
FileThere JudgeFileThere(const std::wstring& target, const FileVersion& newFile,
                         const FileVersion& oldFile, std::string_view text) {
  FileVersion there;
  if (HasFileId(newFile)) {
    if (!IdentityAfterReplace(target, &there)) return FileThere::kUnknown;
    if (IsSameFile(there, newFile)) return FileThere::kNewFile;
    return IsSameFile(there, oldFile) ? FileThere::kOldFile : FileThere::kAnother;
  }
  const HANDLE file = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileThere::kUnknown;
  FileThere judged = FileThere::kUnknown;
  std::string bytes;
  if (GetFileType(file) == FILE_TYPE_DISK && VersionOfOpenFile(file, &there)) {
    if (there.length != text.size()) {
      judged = FileThere::kAnother;
    } else if (ReadExactly(file, static_cast<LONGLONG>(there.length), 0, &bytes)) {
      judged = bytes == text ? FileThere::kNewFile : FileThere::kAnother;
    }
  }
  CloseHandle(file);
  return judged;
}

// Keeps the new content (in temporary) and the old one (under the copy's name, when the
// replace moved it there) where what is at the target cannot be told, or where a file that is
// neither took its place, and says where they are; whatIsThere says which.
void KeepBothCopies(const std::wstring& temporary, const std::wstring& target,
                    PathState targetState, std::string_view whatIsThere) {
  const std::wstring copy = ReplacedCopyName(target);
  std::wstring old;
  if (StateOf(copy) != PathState::kMissing) {
    // Beside a library that is there, the copy is set aside; else the next run puts it back.
    old = targetState == PathState::kThere ? MoveToKeptName(copy, target) : copy;
    if (old.empty()) old = copy;
  }
  std::wstring kept = MoveToKeptName(temporary, target);
  // A temporary that is gone (moved into the target's place after all) is not named.
  if (kept.empty() && StateOf(temporary) != PathState::kMissing) kept = temporary;
  std::string where;
  if (!kept.empty()) {
    where = " Its new content is kept in " + Shown(kept) +
            (old.empty() ? std::string() : ", its old content in " + Shown(old)) + ".";
  } else if (!old.empty()) {
    where = " Its old content is kept in " + Shown(old) + ".";
  }
  WriteStandardError("Replacing " + Shown(target) + " by its new content was left half done, " +
                     "and " + std::string(whatIsThere) + ": nothing is deleted." + where + "\r\n");
}

}  // namespace

ReplaceOutcome ReplaceKeepingIdentity(const std::wstring& temporary, const std::wstring& target,
                                      std::string_view text) {
  const std::wstring backup = ReplacedCopyName(target);
  // A copy that an earlier replace left beside the file is never overwritten: it is removed
  // only where it holds the file's very bytes, else kept under a name of its own.
  if (StateOf(backup) != PathState::kMissing) {
    const ReplacedCopy earlier = RecoverCopyBeside(target, true);
    if (earlier.fate == ReplacedCopyFate::kKeptAside) {
      WriteStandardError(earlier.path + ", left by an earlier replace, holds other bytes than " +
                         Shown(target) + "; it is kept as " + earlier.keptPath + ".\r\n");
    }
    if (StateOf(backup) != PathState::kMissing) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return ReplaceOutcome::kNotReplaced;
    }
  }
  // The identity of the new file, by which it is known under the target's name after a
  // replace that reports failure.
  BY_HANDLE_FILE_INFORMATION information;
  FileVersion newFile;
  if (!FileIdentity(temporary, &information, &newFile)) newFile = FileVersion();
  FileVersion oldFile;
  if (!FileIdentity(target, &information, &oldFile)) oldFile = FileVersion();
  DWORD error = TakeInjectedReplaceError();
  if (error != 0) {
    LeaveWhatAFailedReplaceLeaves(error, target, backup);
  } else if (ReplaceFileW(target.c_str(), temporary.c_str(), backup.c_str(), 0, nullptr,
                          nullptr)) {
    DeleteFileW(backup.c_str());
    return ReplaceOutcome::kReplaced;
  } else {
    error = GetLastError();
  }
  RunFailedReplaceHook();
  if (!LeftHalfDone(error)) {
    SetLastError(error);
    return ReplaceOutcome::kNotReplaced;
  }
  // Moving the new file in failed after the old one may have left its name (for the backup's
  // name, or gone). Neither file is deleted unless the target is positively the new file.
  const PathState targetState = StateOf(target);
  if (targetState == PathState::kMissing) {
    // The old one goes back, or where it is gone the new one takes the empty place.
    const PathState backupState = StateOf(backup);
    if (backupState == PathState::kMissing) {
      if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return ReplaceOutcome::kReplaced;
      KeepWholeCopy(temporary, target);
      SetLastError(error);
      return ReplaceOutcome::kCopiesKept;
    }
    if (backupState == PathState::kThere &&
        MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      SetLastError(error);
      return ReplaceOutcome::kNotReplaced;
    }
    KeepWholeCopy(temporary, target);
    SetLastError(error);
    return ReplaceOutcome::kCopiesKept;
  }
  std::string_view whatIsThere = "the system cannot tell what is in its place";
  if (targetState == PathState::kThere) {
    switch (JudgeFileThere(target, newFile, oldFile, text)) {
      case FileThere::kNewFile:
        // Told by its bytes alone, the file there may be a copy: the temporary then holds
        // nothing the target does not.
        if (!HasFileId(newFile)) DeleteFileW(temporary.c_str());
        DeleteFileW(backup.c_str());
        return ReplaceOutcome::kReplaced;
      case FileThere::kOldFile:
        // Nothing was moved.
        SetLastError(error);
        return ReplaceOutcome::kNotReplaced;
      case FileThere::kAnother:
        whatIsThere = "another file is now in its place";
        break;
      case FileThere::kUnknown:
        whatIsThere = "the system cannot tell which file is now in its place";
        break;
    }
  }
  KeepBothCopies(temporary, target, targetState, whatIsThere);
  SetLastError(error);
  return ReplaceOutcome::kCopiesKept;
}

void KeepWholeCopy(const std::wstring& temporary, const std::wstring& target) {
  const std::wstring copy = ReplacedCopyName(target);
  // The old file, when the replace left it there, is the copy to put back; else the new one,
  // which is complete. The new one beside the old is kept under a name that no tidying takes.
  const bool oldKept = StateOf(copy) != PathState::kMissing;
  std::wstring newKept;
  if (!oldKept) {
    if (MoveFileExW(temporary.c_str(), copy.c_str(), MOVEFILE_WRITE_THROUGH)) newKept = copy;
  } else {
    newKept = MoveToKeptName(temporary, target);
  }
  if (newKept.empty()) newKept = temporary;
  WriteStandardError(Shown(target) + " is missing: replacing it by its new content was " +
                     "left half done, and neither the old nor the new file could be put in " +
                     "its place. " +
                     (oldKept || newKept == copy
                          ? "Its whole content is kept in " + Shown(copy) +
                                ", which the next run of sceneryreg puts back."
                          : std::string()) +
                     (newKept != copy ? " Its new content is kept in " + Shown(newKept) + "."
                                      : std::string()) +
                     "\r\n");
}

ReplacedCopy RecoverCopyBeside(const std::wstring& target, bool present) {
  const std::wstring copyPath = ReplacedCopyName(target);
  ReplacedCopy copy{Shown(copyPath), ReplacedCopyFate::kNone, ""};
  // Judged by what was opened (a folder too), never through a link, and moved or removed as that.
  const HANDLE file =
      CreateFileW(copyPath.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // One that cannot be opened now (another run's, being deleted) matters only in place of a
    // missing library.
    const DWORD error = GetLastError();
    if (!present && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      copy.fate = ReplacedCopyFate::kKept;
    }
    return copy;
  }
  constexpr DWORD kNoFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  BY_HANDLE_FILE_INFORMATION information;
  std::string bytes;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & kNoFile) != 0 || information.nNumberOfLinks != 1 ||
      !MayOwnAReplacedCopy(file, WideFolderPrefix(target))) {
    copy.fate = ReplacedCopyFate::kNotTrusted;
  } else if (present) {
    const LONGLONG length = static_cast<LONGLONG>((uint64_t{information.nFileSizeHigh} << 32) |
                                                  information.nFileSizeLow);
    // The library there may be another file than the one the copy was taken of (a default
    // one that a simulator wrote): only a copy of the very bytes there is nobody's loss.
    const FileText there = length > kLargestReadableLength ? FileText{"", kFileUnreadable, {}}
                                                           : ReadWholeFile(Utf8Text(target), 0);
    if (there.code == kFileOk && static_cast<LONGLONG>(there.text.size()) == length &&
        ReadExactly(file, length, 0, &bytes) && bytes == there.text) {
      FILE_DISPOSITION_INFO remove = {TRUE};
      copy.fate = SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove)
                      ? ReplacedCopyFate::kRemoved
                      : ReplacedCopyFate::kNone;
    } else {
      const std::wstring kept = KeepUnderFreeName(
          target, [file](const std::wstring& name) { return RenameOpenFile(file, name); });
      copy.keptPath = Shown(kept);
      copy.fate = kept.empty() ? ReplacedCopyFate::kNone : ReplacedCopyFate::kKeptAside;
    }
  } else {
    copy.fate = RenameOpenFile(file, target) ? ReplacedCopyFate::kPutBack : ReplacedCopyFate::kKept;
  }
  CloseHandle(file);
  return copy;
}

}  // namespace win32_system

using namespace win32_system;

ReplacedCopy RecoverInterruptedReplace(std::string_view path) {
  if (!IsPossiblePath(path)) return {};
  std::wstring target = ResolvedPath(WidePath(path));
  const bool present = !target.empty();
  if (!present) target = ComposedName(WidePath(path), L"");
  return RecoverCopyBeside(target, present);
}
