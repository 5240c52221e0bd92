// What the Windows files of the file services share: the steps of reading and
// writing, the identity of the file a path leads to, the edit locks this
// process holds, and the parts of a rewrite in place that its recovery uses
// too. Included by *_win32.cc alone, after <windows.h>.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace win32_system {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Names of the temporary files this tool writes beside a file: the prefix, a
// number and the suffix.
constexpr wchar_t kTemporaryPrefix[] = L"~sceneryreg-";
constexpr wchar_t kTemporarySuffix[] = L".tmp";

FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& information);

bool IsFolder(HANDLE file);

// Reads exactly length bytes from the start of the open file into *text, with
// room for spareCapacity more; false when any read fails or the file ends early.
bool ReadExactly(HANDLE file, LONGLONG length, size_t spareCapacity, std::string* text);

// Reads exactly length bytes of the open file from offset on into into; false
// when any read fails or the file ends early.
bool ReadAt(HANDLE file, uint64_t offset, size_t length, char* into);

// Writes every byte of text to the open file, going on after short writes.
bool WriteAll(HANDLE file, std::string_view text);

// Makes what was written to the open file durable.
bool Flush(HANDLE file);

// Closes the open file; it is closed even when the close reports a failure.
bool Close(HANDLE file);

// The path of the file that path leads to, through links, in its true letter
// case and without "." or ".."; "" when nothing is there.
std::wstring ResolvedPath(const std::wstring& path);

// The part of path up to and including its last "\" or ":"; "" when it has neither.
std::wstring WideFolderPrefix(const std::wstring& path);

// True when the file at path is still the version that was read; a writer
// that takes no lock may have changed it since.
bool StillTheVersionRead(const std::wstring& path, const FileVersion* readVersion);

// The volume, index and number of names of the existing file at path; false when unknown.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* information);

// The version of the open file; false when it cannot be had.
bool VersionOfOpenFile(HANDLE file, FileVersion* version);

// True when version is one of the file with this volume and index.
bool IsSameFile(const FileVersion& version, uint64_t volume, uint64_t index);

// True when this process holds the edit lock of the file, and so a handle open on it.
bool IsLockedByThisProcess(const BY_HANDLE_FILE_INFORMATION& information);

// The user's own folder that keeps the record of a file rewritten in place,
// with a "\" at its end, made first when asked; "" when it cannot be had.
std::wstring PrivateFolder(bool make);

// The name of the record kept in the private folder for the file at target,
// a resolved path.
std::wstring PrivateCopyName(const std::wstring& target);

// Opens the existing file at path to read and overwrite it; *opened receives
// the version of the file that the handle holds.
HANDLE OpenForRewrite(const std::wstring& path, FileVersion* opened);

// Overwrites the open file from offset on with the pieces, one after another,
// cuts it where they end and makes it durable.
bool OverwriteFrom(HANDLE file, uint64_t offset, std::initializer_list<std::string_view> pieces);

// Rewrites the file at target (identity) in place, keeping everything but its
// content (rewrite_in_place_win32.cc).
FileErrorCode RewriteInPlace(const std::wstring& target,
                             const BY_HANDLE_FILE_INFORMATION& identity, std::string_view text,
                             const FileVersion* readVersion);

}  // namespace win32_system
