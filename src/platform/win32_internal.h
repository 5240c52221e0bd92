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

// The version of the open file whose information this is: its identity from the
// volume's 128-bit file ID where the volume gives one, else from its 64-bit index, else none
// (IDs of 0 or all ones are none); its change time where the volume keeps one.
FileVersion VersionOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information);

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

// The path without the "\\?\" that the system's resolved paths begin with.
std::wstring WithoutLongForm(const std::wstring& path);

// The name that tail makes after full (a full path without "." or "..", or a folder's with its
// "\" at the end, as the system gives them) in the "\\?\" form, which no classic length
// limit cuts short; "" when full is no full path.
std::wstring LongFormName(std::wstring_view full, std::wstring_view tail);

// The name as messages show it: without the "\\?\" form where the classic path reaches the
// same file within the classic length limit.
std::wstring ShownName(std::wstring_view name);

// Every name this tool composes beside a file or in its folders (temporary, copy, record,
// backup): tail after base in the "\\?\" form of its full path (LongFormName); as composed
// when the system gives no full path.
std::wstring ComposedName(const std::wstring& base, std::wstring_view tail);

// The path that the system gives the open file now (GetFinalPathNameByHandleW), in the form
// ResolvedPath gives; "" when it gives none.
std::wstring OpenFilePath(HANDLE file);

// The part of path up to and including its last "\" or ":"; "" when it has neither.
std::wstring WideFolderPrefix(const std::wstring& path);

// True when the file at path is still the version that was read; a writer
// that takes no lock may have changed it since.
bool StillTheVersionRead(const std::wstring& path, const FileVersion* readVersion);

// The attributes, number of names and version of the existing file at path;
// false when unknown.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* information,
                  FileVersion* version);

// The version of the open file; false when it cannot be had.
bool VersionOfOpenFile(HANDLE file, FileVersion* version);

// True when the version holds a file ID the volume gave: one of 0 or all ones is none.
bool HasFileId(const FileVersion& version);

// True when the two versions are of one file: the same volume and file ID, which both have.
bool IsSameFile(const FileVersion& one, const FileVersion& other);

// True when this process holds the edit lock of the file, and so a handle open on it.
bool IsLockedByThisProcess(const FileVersion& file);

// The user's own folder that keeps the record of a file rewritten in place,
// with a "\" at its end, made first when asked; "" when it cannot be had.
std::wstring PrivateFolder(bool make);

// The folder where the other kind of run (elevated, or not) keeps its records, with a "\"
// at its end; "" when it has none. Only looked in: never made, never written.
std::wstring OtherRunsFolder();

// The name of the record kept in the private folder for the file at target,
// a resolved path.
std::wstring PrivateCopyName(const std::wstring& target);

// Opens the existing file at path to read and overwrite it; *opened receives
// the version of the file that the handle holds.
HANDLE OpenForRewrite(const std::wstring& path, FileVersion* opened);

// Overwrites the open file from offset on with the pieces, one after another,
// cuts it where they end and makes it durable.
bool OverwriteFrom(HANDLE file, uint64_t offset, std::initializer_list<std::string_view> pieces);

// True under wine, which takes other paths than Windows in places.
bool RunningUnderWine();

// True when this run is elevated (an administrator's run under UAC): other
// programs of the same user run with fewer rights, and what they may write is
// not to be trusted. Never under wine, which has no such programs.
bool RunsElevated();

// True when the open file (opened with READ_CONTROL) belongs to the user this
// process runs as, or to the owner that its token gives what it makes.
bool IsOwnedByThisUser(HANDLE file);

// The access to the folders that only SYSTEM and Administrators may reach: full
// control to both, passed on to what is made in them, nothing inherited. Users may
// list the folder itself (and nothing in it), so that a run without elevation sees
// whether an elevated run left a record there.
constexpr wchar_t kAdministratorsOnlyAccess[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x100001;;;BU)";

// True when security is owned by SYSTEM or the Administrators group and grants
// nothing to anyone else.
bool GrantsOnlySystemAndAdministrators(PSECURITY_DESCRIPTOR security);

// Makes a folder at path, owned by the Administrators group, with
// kAdministratorsOnlyAccess; false when none is made (also when something is
// there already).
bool MakeAdministratorsOnlyFolder(const std::wstring& path);

// True when the open folder (opened with READ_CONTROL) is one that only SYSTEM
// and Administrators may reach (GrantsOnlySystemAndAdministrators).
bool IsAdministratorsOnly(HANDLE folder);

// True for the failures of ReplaceFileW after which the replaced file may have
// left its name: gone, or under the backup's name.
bool LeftHalfDone(DWORD replaceFailure);

// What the system tells of a path.
enum class PathState {
  kMissing,  // positively nothing there
  kThere,
  kUnknown,  // the system could not tell (a network share failing the query), also when asked
             // again after a moment; the last error says why
};

// What the system tells of path (GetFileAttributesW).
PathState StateOf(const std::wstring& path);

// What became of a replace by a new file.
enum class ReplaceOutcome {
  kReplaced,     // the new file is in the target's place
  kNotReplaced,  // the old file is in its place; the last error says why
  kCopiesKept,   // left half done where neither file could be put in place or the target
                 // could not be told: both whole copies are kept, under names said on
                 // standard error, and nothing was deleted
};

// Puts the complete new file temporary, holding text, in the place of the existing target
// so that target keeps its ACL, alternate data streams, creation time, attributes and object
// ID (ReplaceFileW); the old file passes through a name beside it. A replace that Windows
// leaves half done is mended at once: the old file is put back, or where it is gone the new
// one takes its place; no file is deleted unless the target is positively the new file
// (replace_win32.cc).
ReplaceOutcome ReplaceKeepingIdentity(const std::wstring& temporary, const std::wstring& target,
                                      std::string_view text);

// RecoverInterruptedReplace for the full target, present or not.
ReplacedCopy RecoverCopyBeside(const std::wstring& target, bool present);

// True when the open copy (opened with READ_CONTROL) that a replace left in folder may be put
// back: owned by this user, the owner its token gives, Administrators, SYSTEM or the folder's
// owner, or on a volume that keeps no owners (FAT).
bool MayOwnAReplacedCopy(HANDLE file, const std::wstring& folder);

// Keeps a whole copy of the file at target, which a failed replace left with
// nothing at its name, where the next run puts it back, and says so.
void KeepWholeCopy(const std::wstring& temporary, const std::wstring& target);

// Rewrites the file at target (identity) in place, keeping everything but its
// content (rewrite_in_place_win32.cc).
FileErrorCode RewriteInPlace(const std::wstring& target, const FileVersion& identity,
                             std::string_view text, const FileVersion* readVersion);

}  // namespace win32_system
