// File and console services for Windows.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "platform/system.h"
#include "platform/wide_win32.h"
#include "text/encoding.h"

namespace {

// The longest file that is read: lengths are 32-bit.
constexpr LONGLONG kLargestReadableLength = 0x7fffffff;

// The most bytes handed to one ReadFile call.
constexpr size_t kLargestTransfer = 0x7fffffff;

// The most bytes handed to one WriteFile call: a single very large write to a
// network drive can fail for want of system resources where pieces go through.
constexpr size_t kWritePiece = size_t{4} << 20;

// Paths this long or longer are passed in the "\\?\" form: a classic path must
// fit in MAX_PATH with its terminator, and the form costs nothing for one that would.
constexpr size_t kClassicPathLimit = MAX_PATH - 1;

// The path with every "/" written as "\"; false when no file can have it.
bool SystemPath(std::string_view path, std::string* systemPath) {
  if (!IsPossiblePath(path)) return false;
  systemPath->assign(path);
  std::replace(systemPath->begin(), systemPath->end(), '/', '\\');
  return true;
}

bool BeginsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The full path that Windows makes of path; "" when it cannot.
std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return L"";
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return L"";
  full.resize(length);
  return full;
}

// Names of the temporary files this tool writes beside a file: the prefix, a
// number and the suffix.
constexpr wchar_t kTemporaryPrefix[] = L"~sceneryreg-";
constexpr wchar_t kTemporarySuffix[] = L".tmp";

// How often, and how far apart, a replace that another program's open handle
// refused is tried.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceRetryMilliseconds = 50;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& information) {
  FileVersion version;
  version.volume = information.dwVolumeSerialNumber;
  version.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  version.length = (uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  version.modified = static_cast<int64_t>((uint64_t{information.ftLastWriteTime.dwHighDateTime}
                                           << 32) |
                                          information.ftLastWriteTime.dwLowDateTime);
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
  // The spare room is taken now: an append that outgrew the text would move it into a
  // bigger buffer, and while it moves both are held, twice the memory of the text.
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

// The content of the file at path (already in system form) and the outcome of its read.
FileText ReadDiskFile(const std::string& path, size_t spareCapacity) {
  FileText read;
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    read.code = GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? kFileNoHandle : kFileRefused;
    return read;
  }
  LARGE_INTEGER length;
  BY_HANDLE_FILE_INFORMATION information;
  if (FaultFires(FaultPoint::kKindAndLength) || GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileSizeEx(file, &length)) {
    read.code = kFileUnreadable;
  } else if (IsFolder(file)) {
    read.code = kFileRefused;
  } else if (length.QuadPart > kLargestReadableLength ||
             !ReadExactly(file, length.QuadPart, spareCapacity, &read.text) ||
             !GetFileInformationByHandle(file, &information)) {
    read.code = kFileUnreadable;
  } else {
    read.version = VersionOf(information);
  }
  CloseHandle(file);
  if (read.code != kFileOk) read.text.clear();
  return read;
}

// True when the existing disk file at path may be written now: access granted,
// and no other program holding it without sharing; *mayDelete tells whether it
// may also be replaced, which deletes it.
bool MayWrite(const std::wstring& path, bool* mayDelete) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!FaultFires(FaultPoint::kDeleteRefused)) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  *mayDelete = file != INVALID_HANDLE_VALUE;
  if (!*mayDelete) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool diskFile = GetFileType(file) == FILE_TYPE_DISK && !IsFolder(file);
  CloseHandle(file);
  return diskFile;
}

// Creates a new file beside the target under a name no other file has, with
// the given attributes; *temporary receives its path.
HANDLE CreateTemporary(const std::wstring& folderPrefix, DWORD attributes,
                       std::wstring* temporary) {
  if (FaultFires(FaultPoint::kFolderRefusesNewFile)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (FaultFires(FaultPoint::kCreateTemporary)) {
    SetLastError(ERROR_DISK_FULL);
    return INVALID_HANDLE_VALUE;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Opened without sharing, so that the next run's tidying cannot remove it while it is written.
    *temporary = folderPrefix + kTemporaryPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) +
                 kTemporarySuffix;
    const HANDLE file = CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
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

// An edit lock this process holds: its open handle, the locked file's identity,
// and the number EditLock::handle carries for it.
struct HeldLock {
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t volume = 0;
  uint64_t index = 0;
  intptr_t number = 0;
};

struct HeldLocks {
  std::mutex guard;
  std::vector<HeldLock> locks;
  intptr_t lastNumber = 0;
};

HeldLocks& heldLocks() {
  static HeldLocks instance;
  return instance;
}

// True when this process holds the edit lock of the file, and so a handle open on it.
bool IsLockedByThisProcess(const BY_HANDLE_FILE_INFORMATION& information) {
  const FileVersion file = VersionOf(information);
  HeldLocks& held = heldLocks();
  const std::lock_guard<std::mutex> hold(held.guard);
  return std::any_of(held.locks.begin(), held.locks.end(), [&](const HeldLock& lock) {
    return lock.volume == file.volume && lock.index == file.index;
  });
}

// True under wine, whose ReplaceFileW moves the target away and deletes it before it moves the
// new file in: a run ended between the two would leave no library at all. A move over the
// target keeps all that wine keeps of a file (its attributes come with the temporary file).
bool ReplaceIsInTwoSteps() {
  const HMODULE system = GetModuleHandleW(L"ntdll.dll");
  return system != nullptr && GetProcAddress(system, "wine_get_version") != nullptr;
}

// Puts the temporary file in the place of the target. An existing target is
// replaced so that it keeps its ACL, owner, alternate data streams, creation
// time, attributes and object ID; on a volume that cannot do that, and under
// wine, the temporary file is moved over it.
bool MoveOver(const std::wstring& from, const std::wstring& to, bool targetExists) {
  if (FaultFires(FaultPoint::kReplace)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  if (targetExists && !ReplaceIsInTwoSteps()) {
    bool replaced;
    if (FaultFires(FaultPoint::kReplaceUnsupported)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      replaced = false;
    } else {
      replaced = ReplaceFileW(to.c_str(), from.c_str(), nullptr, 0, nullptr, nullptr);
    }
    if (replaced) return true;
    const DWORD failure = GetLastError();
    if (failure != ERROR_NOT_SUPPORTED && failure != ERROR_INVALID_FUNCTION &&
        failure != ERROR_INVALID_PARAMETER) {
      return false;
    }
  }
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// The path of the file that path leads to, through links, in its true letter
// case and without "." or ".."; "" when nothing is there.
std::wstring ResolvedPath(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, resolved.data(),
                                           static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
  if (length >= resolved.size()) {
    resolved.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                       FILE_NAME_NORMALIZED);
  }
  CloseHandle(file);
  if (length == 0 || length >= resolved.size()) return std::wstring();
  resolved.resize(length);
  return resolved;
}

// True when the file at path is still the version that was read; a writer
// that takes no lock may have changed it since.
bool StillTheVersionRead(const std::wstring& path, const FileVersion* readVersion) {
  if (readVersion == nullptr) return true;
  RunReplaceHook();
  if (FaultFires(FaultPoint::kVersion)) return false;
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool same = GetFileInformationByHandle(file, &information) &&
                    VersionOf(information) == *readVersion;
  CloseHandle(file);
  return same;
}

// Where the edit lock is taken on the library: far past its end, where it
// keeps no reader or writer of the content out. The Linux build locks the same
// byte, and wine turns this lock into a POSIX lock on it, so the two builds
// exclude each other.
constexpr DWORD kEditLockOffsetHigh = 0x40000000;

// Takes the exclusive edit lock on the open file without waiting.
bool TryLock(HANDLE file) {
  if (FaultFires(FaultPoint::kLock)) return false;
  OVERLAPPED start = {};
  start.OffsetHigh = kEditLockOffsetHigh;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start);
}

// The part of path up to and including its last "\" or ":"; "" when it has
// neither.
std::wstring WideFolderPrefix(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// The volume, index and number of names of the existing file at path; false when unknown.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* information) {
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, information);
  CloseHandle(file);
  return known;
}

// The version of the open file; false when it cannot be had.
bool VersionOfOpenFile(HANDLE file, FileVersion* version) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  *version = VersionOf(information);
  return true;
}

// True when version is one of the file with this volume and index.
bool IsSameFile(const FileVersion& version, uint64_t volume, uint64_t index) {
  return version.volume == volume && version.index == index;
}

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

// The name of the record kept in the private folder while the file at target
// (a resolved path) is rewritten in place. It is named by the path alone: a
// file put in the place of the one rewritten must meet the record, which its
// identity then tells apart.
std::wstring PrivateCopyName(const std::wstring& target) {
  uint64_t pathHash = 0xcbf29ce484222325;  // 64-bit FNV-1a of the path in upper case
  for (const wchar_t character : target) {
    const wchar_t upper = static_cast<wchar_t>(
        reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(character))));
    pathHash = (pathHash ^ static_cast<uint16_t>(upper)) * 0x100000001b3;
  }
  wchar_t name[40];
  swprintf(name, sizeof name / sizeof name[0], L"rewrite-%016llx",
           static_cast<unsigned long long>(pathHash));
  return name;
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

// Overwrites the open file with exactly text and makes it durable.
bool Overwrite(HANDLE file, std::string_view text) {
  const LARGE_INTEGER start = {};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && WriteAll(file, text) &&
         SetEndOfFile(file) && Flush(file);
}

// Makes the record of a rewrite in place durable at path; false, and nothing
// made, when it cannot be.
bool WriteRecord(const std::wstring& path, std::string_view bytes) {
  HANDLE file = INVALID_HANDLE_VALUE;
  // One there already belongs to a rewrite that could not be finished: it is not overwritten.
  if (!FaultFires(FaultPoint::kCreateTemporary)) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, bytes) && Flush(file);
  if (Close(file) && written) return true;
  DeleteFileW(path.c_str());
  return false;
}

// Rewrites the open file, whose version is opened, with text, keeping a record
// of the rewrite at recordPath while it overwrites the file.
int32_t RewriteOpenFile(HANDLE file, const FileVersion& opened, const std::wstring& target,
                        const std::wstring& recordPath, std::string_view text,
                        const FileVersion* readVersion) {
  RewriteRecord record;
  record.volume = opened.volume;
  record.index = opened.index;
  if (static_cast<LONGLONG>(opened.length) > kLargestReadableLength ||
      !ReadExactly(file, static_cast<LONGLONG>(opened.length), 0, &record.oldText)) {
    return kFileUnreadable;
  }
  record.newText.assign(text);
  if (!WriteRecord(recordPath, EncodeRewriteRecord(record))) return kFileWriteFailed;
  // The old content in the record must be what the file holds when it is overwritten: a
  // writer that takes no lock may have changed it since it was read.
  FileVersion now;
  if (!StillTheVersionRead(target, readVersion) || !VersionOfOpenFile(file, &now) ||
      now != opened) {
    DeleteFileW(recordPath.c_str());
    return kFileChanged;
  }
  // Cut short, the rewrite is finished by the next run from the record, which stays.
  if (!Overwrite(file, text)) return kFileWriteFailed;
  DeleteFileW(recordPath.c_str());
  return kFileOk;
}

// Rewrites the file at target in place, keeping everything but its content:
// for a file with other names, which a replace would split, one that may be
// written but not deleted, or one in a folder that takes no new file. A record
// of the file's identity, old and new content is made durable in the user's
// private folder first, so that a run ended in the middle leaves it for the
// next run to finish the rewrite.
int32_t RewriteInPlace(const std::wstring& target, const BY_HANDLE_FILE_INFORMATION& identity,
                       std::string_view text, const FileVersion* readVersion) {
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
  int32_t outcome = kFileChanged;
  // Another program may have put a new file in the place of the one found.
  if (IsSameFile(opened, found.volume, found.index) &&
      (readVersion == nullptr || opened == *readVersion)) {
    outcome = RewriteOpenFile(file, opened, target, folder + PrivateCopyName(target), text,
                              readVersion);
  }
  CloseHandle(file);
  return outcome;
}

// A record's bytes as ReadRecord found them.
enum class RecordRead {
  kNone,        // no record there
  kRead,
  kNotTrusted,  // something there that is no disk file of its own (a link, a folder)
  kUnreadable,  // a record that cannot be read now
};

// The largest record: the largest readable old and new content, and its head.
constexpr LONGLONG kLargestRecordLength = 2 * kLargestReadableLength + kRewriteHeadLength;

// Reads the record at path into *bytes, never through a link.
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
      (information.dwFileAttributes & kNoFile) != 0) {
    outcome = RecordRead::kNotTrusted;
  } else {
    const LONGLONG length = static_cast<LONGLONG>(VersionOf(information).length);
    if (length > kLargestRecordLength) {
      outcome = RecordRead::kNotTrusted;
    } else if (!ReadExactly(file, length, 0, bytes)) {
      outcome = RecordRead::kUnreadable;
    }
  }
  CloseHandle(file);
  return outcome;
}

// True for the bytes of a record that a run ended while it wrote them, before it
// touched the file.
bool IsRecordCutShort(std::string_view bytes) {
  if (LooksLikeRewriteRecord(bytes)) return true;
  // Ended before its mark was whole: nothing of it written, or its first bytes.
  const std::string head = EncodeRewriteRecord(RewriteRecord{});
  return bytes.size() < head.size() && head.compare(0, bytes.size(), bytes) == 0;
}

// Finishes the rewrite that record tells of on the file at target, when the
// file is that one and in a state its run left it.
LeftoverCopyFate FinishRewrite(const std::wstring& target, const RewriteRecord& record) {
  FileVersion opened;
  HANDLE file = OpenForRewrite(target, &opened);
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
  if (!IsSameFile(opened, record.volume, record.index) ||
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
      case RewriteState::kPartlyWritten:
        if (writable && Overwrite(file, record.newText)) fate = LeftoverCopyFate::kFinished;
        break;
    }
  }
  CloseHandle(file);
  return fate;
}

}  // namespace

int32_t WriteFileBytes(std::string_view path, std::string_view text,
                       const FileVersion* readVersion) {
  if (!IsPossiblePath(path)) return kFileRefused;
  std::wstring target = WidePath(path);

  const DWORD targetAttributes = GetFileAttributesW(target.c_str());
  const bool targetExists = targetAttributes != INVALID_FILE_ATTRIBUTES;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  bool mayDelete = true;
  if (targetExists) {
    // Through a symbolic link the file it points to is replaced, and the link stays. (Wine
    // shows a link of the Unix file system as a plain file, so every path is resolved.)
    const std::wstring resolved = ResolvedPath(target);
    if (!resolved.empty()) target = resolved;
    if ((targetAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        !MayWrite(target, &mayDelete)) {
      return kFileRefused;
    }
    const DWORD kept = GetFileAttributesW(target.c_str()) &
                       (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept != 0) attributes = kept;
    // A replace would leave the other names with the old content, and needs the right to
    // delete the file. Wine moves nothing over a file that any handle holds open, as the
    // run's own edit lock does, whatever it shares.
    BY_HANDLE_FILE_INFORMATION information;
    if (FileIdentity(target, &information) &&
        (information.nNumberOfLinks > 1 || !mayDelete ||
         (ReplaceIsInTwoSteps() && IsLockedByThisProcess(information)))) {
      return RewriteInPlace(target, information, text, readVersion);
    }
  } else if (readVersion != nullptr) {
    return kFileChanged;
  }

  std::wstring temporary;
  const HANDLE file = CreateTemporary(WideFolderPrefix(target), attributes, &temporary);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file, holding a file that may be written.
    BY_HANDLE_FILE_INFORMATION information;
    if (targetExists && GetLastError() == ERROR_ACCESS_DENIED &&
        FileIdentity(target, &information)) {
      return RewriteInPlace(target, information, text, readVersion);
    }
    return kFileRefused;
  }
  const bool written = WriteAll(file, text) && Flush(file);
  const bool closed = Close(file);
  int32_t outcome = kFileWriteFailed;
  // Another program that has the target open for a moment (a run of this tool testing that
  // it exists, a virus scanner, an indexer) makes the replace fail; it is tried again.
  for (int attempt = 0; written && closed && attempt < kReplaceAttempts; ++attempt) {
    if (!StillTheVersionRead(target, readVersion)) {
      outcome = kFileChanged;
      break;
    }
    if (MoveOver(temporary, target, targetExists)) return kFileOk;
    const DWORD failure = GetLastError();
    if (failure != ERROR_ACCESS_DENIED && failure != ERROR_SHARING_VIOLATION &&
        failure != ERROR_LOCK_VIOLATION) {
      break;
    }
    Sleep(kReplaceRetryMilliseconds);
  }
  const DWORD failure = GetLastError();
  DeleteFileW(temporary.c_str());
  // A volume that cannot replace a file moves the new one over it, which the handle of the
  // run's own edit lock keeps out for good.
  BY_HANDLE_FILE_INFORMATION information;
  if (outcome == kFileWriteFailed && written && closed &&
      (failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION) &&
      FileIdentity(target, &information) && IsLockedByThisProcess(information)) {
    return RewriteInPlace(target, information, text, readVersion);
  }
  SetLastError(failure);
  return outcome;
}

// The new file takes the ACL its folder passes on, as every file made here
// does: mostPermissions has no meaning on Windows.
int32_t WriteNewFile(std::string_view path, std::string_view text, uint32_t /*mostPermissions*/) {
  if (!IsPossiblePath(path)) return kFileRefused;
  const std::wstring target = WidePath(path);
  std::wstring temporary;
  const HANDLE file = CreateTemporary(WideFolderPrefix(target), FILE_ATTRIBUTE_NORMAL, &temporary);
  if (file == INVALID_HANDLE_VALUE) return kFileRefused;
  const bool written = WriteAll(file, text) && Flush(file);
  int32_t outcome = kFileWriteFailed;
  if (Close(file) && written) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on anything there, a link included,
    // where a file made at the path itself could write through a link.
    RunReplaceHook();
    if (FaultFires(FaultPoint::kReplace)) {
      SetLastError(ERROR_WRITE_FAULT);
    } else if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return kFileOk;
    }
    const DWORD failure = GetLastError();
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS ||
        failure == ERROR_ACCESS_DENIED) {
      outcome = kFileRefused;
    }
  }
  DeleteFileW(temporary.c_str());
  return outcome;
}

namespace {

// True for a key-down that yields a character or is a cursor, editing or
// function key; modifier and lock keys alone and key releases are none.
bool IsKeyPress(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return false;
  if (key.uChar.AsciiChar != 0) return true;
  switch (key.wVirtualKeyCode) {
    // Some consoles (wine's on a terminal) give Escape without its character.
    case VK_ESCAPE:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_INSERT: case VK_DELETE:
      return true;
    default:
      return key.wVirtualKeyCode >= VK_F1 && key.wVirtualKeyCode <= VK_F24;
  }
}

// Waits for one key press on the console at standard input; returns at once
// when standard input is no console that anyone can type into.
void WaitForConsoleKeyPress() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  // A console made without a window (a program started with CREATE_NO_WINDOW, whose standard
  // input then reads from it) can get no key from anyone.
  if (GetConsoleWindow() == nullptr) return;
  // With processed input, Ctrl+C ends the process instead of arriving as a key.
  SetConsoleMode(input, mode | ENABLE_PROCESSED_INPUT);
  for (;;) {
    INPUT_RECORD event;
    DWORD count = 0;
    if (!ReadConsoleInputA(input, &event, 1, &count) || count == 0) return;
    if (event.EventType == KEY_EVENT && IsKeyPress(event.Event.KeyEvent)) return;
  }
}

// Ends the process on Ctrl+C or Ctrl+Break with the status Windows gives it, so that the
// caller never reads an interrupted run as a success (wine's own handler ends it with 0).
BOOL WINAPI EndOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

FileText ReadWholeFile(std::string_view path, size_t spareCapacity) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return FileText{"", kFileRefused, {}};
  return ReadDiskFile(systemPath, spareCapacity);
}

int32_t LockForEditing(std::string_view path, EditLock* lock) {
  *lock = EditLock();
  if (!IsPossiblePath(path)) return kFileOk;
  const std::wstring given = WidePath(path);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(EditLockWaitMilliseconds());
  for (;;) {
    // Every spelling of the path (relative, in other letter case, through links) leads to
    // the one file, and its lock.
    const std::wstring target = ResolvedPath(given);
    if (target.empty()) return kFileOk;
    // Reading alone, shared with everyone: the handle keeps no other program from reading,
    // writing or replacing the file.
    const HANDLE file = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kFileOk;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(file);
      return kFileOk;
    }
    while (!TryLock(file)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        CloseHandle(file);
        return kFileLocked;
      }
      Sleep(10);
    }
    // The run that held the lock may have put a new file in the place of this one, which
    // this lock does not guard: the lock of the file there now is taken instead.
    const FileVersion locked = VersionOf(information);
    BY_HANDLE_FILE_INFORMATION there;
    if (FileIdentity(target, &there) &&
        IsSameFile(VersionOf(there), locked.volume, locked.index)) {
      HeldLocks& held = heldLocks();
      const std::lock_guard<std::mutex> hold(held.guard);
      lock->handle = ++held.lastNumber;
      lock->volume = locked.volume;
      lock->index = locked.index;
      held.locks.push_back(HeldLock{file, locked.volume, locked.index, lock->handle});
      return kFileOk;
    }
    CloseHandle(file);
    if (std::chrono::steady_clock::now() >= deadline) return kFileLocked;
  }
}

void Unlock(EditLock* lock) {
  HeldLocks& held = heldLocks();
  const std::lock_guard<std::mutex> hold(held.guard);
  const auto found = std::find_if(held.locks.begin(), held.locks.end(),
                                  [&](const HeldLock& h) { return h.number == lock->handle; });
  if (found != held.locks.end()) {
    if (found->file != INVALID_HANDLE_VALUE) CloseHandle(found->file);
    held.locks.erase(found);
  }
  *lock = EditLock();
}

void RemoveLeftoverTemporaries(std::string_view path) {
  if (!IsPossiblePath(path)) return;
  std::wstring target = ResolvedPath(WidePath(path));
  if (target.empty()) target = WidePath(path);
  const std::wstring folder = WideFolderPrefix(target);
  WIN32_FIND_DATAW found;
  const HANDLE search =
      FindFirstFileW((folder + kTemporaryPrefix + L"*" + kTemporarySuffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // A temporary file that another run is writing is open without sharing and stays.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
      DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::vector<LeftoverCopy> FinishInterruptedRewrites(std::string_view path) {
  if (!IsPossiblePath(path)) return {};
  const std::wstring target = ResolvedPath(WidePath(path));
  BY_HANDLE_FILE_INFORMATION information;
  if (target.empty() || !FileIdentity(target, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  const std::wstring folder = PrivateFolder(false);
  if (folder.empty()) return {};
  const std::wstring recordPath = folder + PrivateCopyName(target);
  LeftoverCopy copy{Utf8Text(recordPath), LeftoverCopyFate::kFinished};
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
    if (!IsRecordCutShort(bytes)) {
      copy.fate = LeftoverCopyFate::kNotTrusted;
      return {copy};
    }
    DeleteFileW(recordPath.c_str());
    return {};
  }
  copy.fate = FinishRewrite(target, record);
  if (copy.fate != LeftoverCopyFate::kCannotFinish) DeleteFileW(recordPath.c_str());
  return {copy};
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

void WaitForKeyPress() { WaitForConsoleKeyPress(); }

std::wstring WideText(std::string_view utf8) {
  const std::u16string utf16 = Utf16FromUtf8(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Utf8Text(std::wstring_view wide) {
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

std::wstring WidePath(std::string_view path) {
  std::wstring wide = WideText(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (BeginsWith(wide, L"\\\\?\\") || BeginsWith(wide, L"\\\\.\\")) return wide;
  // The "\\?\" form is taken as it stands: "." and ".." must be resolved first.
  const std::wstring full = FullPath(wide);
  if (full.size() < kClassicPathLimit) return wide;
  if (BeginsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return wide;
}

void WriteConsoleText(FILE* stream, std::string_view text) {
  (void)fflush(stream);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  const std::wstring wide = WideText(text);
  // A console shows every character; a pipe or file gets the ANSI code page's bytes, as the
  // tool always wrote them, with "?" for a character the code page lacks: a look-alike would
  // name another folder or character.
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    DWORD written = 0;
    (void)WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string bytes;
  const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         nullptr);
  if (length > 0) {
    bytes.resize(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                        length, nullptr, nullptr);
  }
  // Console output that cannot be written is not reported: the exit status tells the outcome.
  (void)fwrite(bytes.data(), 1, bytes.size(), stream);
  (void)fflush(stream);
}

uint32_t AnsiCodePage() { return GetACP(); }

EncodedText EncodeInAnsiCodePage(std::string_view utf8) {
  EncodedText encoded = EncodeUtf8(utf8);
  if (encoded.outcome != EncodedText::kEncoded || GetACP() == CP_UTF8) return encoded;
  encoded.bytes.clear();
  // Character by character, so that the one the code page lacks can be named.
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Character character = DecodeUtf8(utf8, at);
    const std::wstring wide = WideText(utf8.substr(at, character.length));
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           static_cast<int>(wide.size()), bytes, sizeof bytes,
                                           nullptr, &usedDefault);
    if (length <= 0 || usedDefault) {
      encoded.outcome = EncodedText::kNotHeld;
      encoded.character = character.codePoint;
      encoded.bytes.clear();
      return encoded;
    }
    encoded.bytes.append(bytes, static_cast<size_t>(length));
    at += character.length;
  }
  return encoded;
}

std::string CurrentFolder() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return "";
  std::wstring folder(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, folder.data());
  if (length == 0 || length >= needed) return "";
  folder.resize(length);
  return Utf8Text(folder);
}

std::string_view FolderSeparator() { return "\\"; }

bool ChangeFolder(std::string_view path) {
  return IsPossiblePath(path) && _wchdir(WidePath(path).c_str()) == 0;
}

std::string ProgramPathWithBackslashes(std::string_view argumentZero) {
  return std::string(argumentZero);
}

void StartConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleCtrlHandler(EndOnInterrupt, TRUE);
}
