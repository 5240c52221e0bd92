// What the POSIX files of the file services share: the steps of reading and
// writing, the folder a file is pinned in, and the parts of a rewrite in place
// that its recovery uses too. Included by *_posix.cc alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <fcntl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace posix_system {

// Flags of every open of a file that is there already: a FIFO or a device
// never makes the run wait, and a terminal never becomes the run's own.
constexpr int kOpenExisting = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Names of the files this tool keeps beside a file it edits: temporary files
// (the prefix and six more characters), and the record of a rewrite in place.
constexpr std::string_view kTemporaryPrefix = ".sceneryreg-";
constexpr size_t kTemporaryNameLength = kTemporaryPrefix.size() + 6;
constexpr char kRewriteSuffix[] = ".sceneryreg-new";

// The path as the system takes it: "\" separates folders like "/". False when
// no file can have it.
bool SystemPath(std::string_view path, std::string* systemPath);

FileVersion VersionOf(const struct stat& status);

// Reads exactly length bytes from the start of the open file into *text, with
// room for spareCapacity more; false when any read fails or the file ends early.
bool ReadExactly(int file, off_t length, size_t spareCapacity, std::string* text);

/// An empty text with room for capacity bytes, laid on huge pages where they fit.
std::string ReadBuffer(size_t capacity);

// Reads exactly length bytes of the open file from offset on into into; false
// when any read fails or the file ends early.
bool ReadAt(int file, uint64_t offset, size_t length, char* into);

// Writes every byte of text to the open file, going on after short writes; at
// is where in the file the text begins.
bool WriteAll(int file, std::string_view text, uint64_t at = 0);

// Makes what was written to the open file durable.
bool Flush(int file);

// Closes the open file; it is closed even when the close reports a failure.
bool Close(int file);

// A file by its name in a folder that is held open: what the run checks and
// what it writes stay in that one folder, even when a folder on the way to it
// is swapped for another meanwhile.
struct PinnedPath {
  int folder = -1;
  std::string name;  // the file's name in the folder
  std::string path;  // its whole path, links resolved, for messages and names of copies
};

// Resolves the links of systemPath (a link to the file leads to the file it
// names) and opens the folder of what it leads to; false, and nothing left
// open, when that folder cannot be opened. The file itself need not exist.
bool PinPath(const std::string& systemPath, PinnedPath* pinned);

void Unpin(PinnedPath* pinned);

// The entry the pinned name stands for now, without following a link; false when none.
bool StatusOfName(const PinnedPath& pinned, struct stat* status);

bool SameFile(const struct stat& a, const struct stat& b);

// True when the file at the pinned name is still the version that was read:
// a writer that takes no lock may have changed it, or put another in its place.
bool StillTheVersionRead(const PinnedPath& target, const FileVersion* readVersion);

// Opens the existing regular file at the pinned name, never through a link,
// and only when it is the file expected (same device and inode); -1 otherwise.
int OpenExpectedFile(const PinnedPath& target, int access, const struct stat& expected);

// Rewrites the file at target (status) in place, keeping everything but its
// content (rewrite_in_place_posix.cc); folderRefused: its folder took no new file.
FileErrorCode RewriteInPlace(const PinnedPath& target, const struct stat& status,
                             std::string_view text, const FileVersion* readVersion,
                             bool folderRefused);

// What tells the open file from a later one that gets its inode number once it is deleted.
uint64_t BirthOf(int file);

// Opens the target, which must be the file expected, to overwrite it; -1 on failure.
int OpenForWriting(const PinnedPath& target, const struct stat& expected);

// Overwrites the open file from offset on with the pieces, one after another,
// cuts it where they end and makes it durable.
bool OverwriteFrom(int file, uint64_t offset, std::initializer_list<std::string_view> pieces);

// The home folder of the user the run acts for, from the user database (never
// from the environment); "" when it has none.
std::string HomeFolder();

// Opens the user's private folder for the records of files rewritten in place,
// making it first when asked; *path tells where it is. -1 when it cannot be
// had or could not be trusted.
int OpenPrivateFolder(bool make, std::string* path);

// Where the record of a rewrite in place is kept: a name in a folder held
// open, beside the file or in the user's private folder.
struct RewriteCopy {
  int folder = -1;
  bool ownFolder = false;  // the folder is the private one, opened for the copy alone
  std::string name;
  std::string shownPath;
};

void RemoveCopy(const RewriteCopy& copy);

void CloseCopyFolder(RewriteCopy* copy);

// True when the two names are one but for the letter case of "a" to "z".
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// The entry of folder whose name is name in another letter case, as wine
// finds a Windows name on a Linux disk; "" when there is none.
std::string NameIgnoringCase(const std::string& folder, std::string_view name);

// The Linux path of a Windows path in the wine prefix: its drive's link in
// dosdevices resolved, then each name as spelt on the disk when only its
// letter case differs; "" for a path on no drive, or on a drive the prefix lacks.
std::string PrefixPath(const std::string& prefix, std::string_view windowsPath);

}  // namespace posix_system
