// File and console services: the one layer that touches the operating system,
// and the seam the rest of the tool calls. platform.cc holds what is the same
// everywhere; the files named *_posix.cc and *_win32.cc hold each platform's
// own, and the build takes one set by that suffix.
// Paths and console texts are UTF-8 on Windows (the system is asked in
// UTF-16) and bytes as they stand on Linux; both "/" and "\" separate folders
// on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/encoding.h"

/// Outcome codes of the file services below.
enum FileErrorCode : int32_t {
  kFileOk = 0,
  kFileNoHandle = 1,      // no file handle could be had
  kFileRefused = 2,       // missing, its folder missing, access denied, a folder, a bad name,
                          // or (when writing) a read-only target
  kFileUnreadable = 3,    // opened, but its bytes cannot be had: no disk file (a device, a
                          // pipe), too large, or a read that failed
  kFileWriteFailed = 4,   // the new content could not be written in full, flushed or moved
                          // into place (no room, an I/O error); the target is unchanged
  kFileChanged = 5,       // the target is no longer the version that was read; unchanged
  kFileLocked = 6,        // another run held the edit lock for the whole wait
  kFileLockFailed = 7,    // Windows: the edit lock cannot be taken for another reason than
                          // another run's hold (a volume that takes no byte-range locks)
};

/// What tells one state of a file from another: which file it is, its length
/// and the time of its last change. Equal versions: nobody wrote in between.
struct FileVersion {
  uint64_t volume = 0;
  uint64_t index = 0;      // the inode, or the file ID's low 64 bits
  uint64_t indexHigh = 0;  // the high 64 bits of a 128-bit file ID (ReFS); 0 elsewhere
  uint64_t length = 0;
  int64_t modified = 0;  // last change of the content, in the system's own units
  int64_t changed = 0;   // last change of content or attributes; 0 where unknown
  bool operator==(const FileVersion&) const = default;
};

/// A run's hold on the edit lock of one file: a lock on the file itself, so
/// that every name and spelling of it meets the one lock. The hold ends when
/// the object goes, or at Release; a move hands it on.
class EditLock {
 public:
  EditLock() = default;
  EditLock(EditLock&& other) noexcept
      : handle_(std::exchange(other.handle_, kNone)),
        volume_(std::exchange(other.volume_, 0)),
        index_(std::exchange(other.index_, 0)),
        indexHigh_(std::exchange(other.indexHigh_, 0)) {}
  EditLock& operator=(EditLock&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = std::exchange(other.handle_, kNone);
      volume_ = std::exchange(other.volume_, 0);
      index_ = std::exchange(other.index_, 0);
      indexHigh_ = std::exchange(other.indexHigh_, 0);
    }
    return *this;
  }
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;
  ~EditLock() { Release(); }

  /// True while this object holds a lock.
  bool held() const { return handle_ != kNone; }

  /// The locked file's identity, as FileVersion tells it; 0 when none is held.
  uint64_t volume() const { return volume_; }
  uint64_t index() const { return index_; }

  /// True when version is one of the file this lock is held on.
  bool Locks(const FileVersion& version) const {
    return held() && version.volume == volume_ && version.index == index_ &&
           version.indexHigh == indexHigh_;
  }

  /// Ends the hold now; nothing when none is held.
  void Release();

 private:
  friend FileErrorCode LockForEditing(std::string_view path, EditLock* lock);

  static constexpr intptr_t kNone = -1;

  EditLock(intptr_t handle, const FileVersion& file)
      : handle_(handle), volume_(file.volume), index_(file.index), indexHigh_(file.indexHigh) {}

  intptr_t handle_ = kNone;  // the open file the lock is taken through: a descriptor, a HANDLE
  uint64_t volume_ = 0;
  uint64_t index_ = 0;
  uint64_t indexHigh_ = 0;
};

/// How long a run waits for another run's edit lock.
constexpr int kEditLockWaitMilliseconds = 30000;

/// A file's bytes as one read found them, and the outcome of that read.
struct FileText {
  std::string text;         // every byte of the file; "" when it could not be read
  FileErrorCode code = kFileOk;  // kFileOk, or why the file could not be read
  FileVersion version;      // the version that was read, when code is kFileOk
  uint32_t permissions = 0777;  // who may read and write it (POSIX mode bits); 0777 on
                                // Windows, where a new file takes its folder's ACL
};

/// Every byte of the file at path, in a text with room for spareCapacity more
/// bytes: appending that many moves nothing, where growing the text later
/// would move it into a bigger buffer and hold a large library twice meanwhile.
FileText ReadWholeFile(std::string_view path, size_t spareCapacity);

/// Replaces the content of the file at path with exactly the bytes of text, or
/// leaves it as it was: returns kFileOk, or the code of the failure. A new
/// file is made durable before it takes the place of the old one, keeps the
/// old one's permissions, and no temporary file is left behind.
FileErrorCode WriteWholeFile(std::string_view path, std::string_view text);

/// WriteWholeFile of an existing file that is replaced only while it is still
/// the version that was read: kFileChanged (and the file untouched) otherwise.
/// The file keeps its owner, group, mode, ACL, extended attributes and links.
FileErrorCode ReplaceWholeFile(std::string_view path, std::string_view text,
                               const FileVersion& readVersion);

/// Makes a new file at path holding exactly text, durable, with no more than
/// mostPermissions (POSIX mode bits) of what the umask allows: kFileOk, or the
/// code of the failure. Whatever is at path already (a file, a link, a pipe)
/// is never replaced or written through: kFileRefused.
FileErrorCode WriteNewFile(std::string_view path, std::string_view text,
                           uint32_t mostPermissions);

/// Takes the lock that runs of this tool hold while they edit the file at path,
/// waiting up to kEditLockWaitMilliseconds for another run to release it:
/// kFileOk, or kFileLocked. No lock is held (and kFileOk returned) when the
/// file is missing or is no disk file, nor, on Linux, when this user cannot
/// open it for writing, and so cannot write it either; a volume that cannot
/// tell the path of an open file still has its files locked. On Windows a file
/// that another program holds open without sharing is waited for like a lock,
/// and a lock the volume refuses for any other reason than another's hold
/// gives kFileLockFailed at once, with the last error set. A lock *lock held
/// before is released first. The system releases the lock when the process
/// ends in any way.
FileErrorCode LockForEditing(std::string_view path, EditLock* lock);

/// What a run with more rights than other users (root; elevated on Windows) finds on the
/// way to a file it is about to write.
struct LinksOnPath {
  std::string untrustedLink;  // the first link another user made that the run must not
                              // follow; "" when none (always for other runs)
  FileVersion reached;        // the identity of the file the path leads to (volume and
                              // index); 0 when nothing is there or the run is no such run
};

/// Looks at every link on the way to path, also links that links lead through: a link is
/// followed only when root (an administrator) or the running user made it, or when its
/// maker owns what it leads to or the file the path reaches.
LinksOnPath CheckLinksOnPath(std::string_view path);

/// Removes the temporary files that killed runs left beside the file at path:
/// on Linux only this user's own; on Windows those this user may delete and
/// no one holds open (a run still writing one holds it without sharing).
void RemoveLeftoverTemporaries(std::string_view path);

/// What became of a copy that a rewrite in place left (see FinishInterruptedRewrites).
enum class LeftoverCopyFate {
  kFinished,      // the file was in the state its run left: the rewrite is finished
  kChangedSince,  // the file was changed since: the copy was not applied, and is removed
  kNotTrusted,    // not made by this user (or no regular file of this user's alone): unused
  kCannotFinish,  // the file is half rewritten, and the rewrite cannot be finished now
};

struct LeftoverCopy {
  std::string path;  // where the copy is, as messages show it
  LeftoverCopyFate fate = LeftoverCopyFate::kFinished;
};

/// Finishes the rewrites in place of the file at path that runs of this user
/// ended in the middle: a copy is applied only to the same file (device and
/// inode, or volume and file index) in the state its run left it (see
/// StateAgainstRewrite). Returns every copy found and its fate. Call only while
/// holding the file's edit lock.
std::vector<LeftoverCopy> FinishInterruptedRewrites(std::string_view path);

/// The copies FinishInterruptedRewrites would find, and their fates, with
/// nothing written or removed: kCannotFinish for every file it would finish.
std::vector<LeftoverCopy> LookForInterruptedRewrites(std::string_view path);

/// A record of an unfinished rewrite in place of the file at path that the other kind of
/// run keeps (an elevated run's, seen by a run without elevation, and the other way round;
/// Windows alone): looked at, never applied or removed here.
struct OtherRunsRewrite {
  std::string path;  // the record, when the file is partly rewritten as it tells, or when
                     // it cannot be read; "" otherwise
  bool leftByElevatedRun = false;
};

/// The other kind of run's record of the file at path, when the file must not be edited as
/// it stands; an empty path when there is none, or the file is not in the state it tells.
OtherRunsRewrite LookForOtherRunsRewrite(std::string_view path);

/// Deletes the file at path only when it is, as it is opened, a regular file
/// of one name and no link, that holds exactly text and, on Linux, belongs to
/// the user who runs the tool: kFileOk once it is gone; kFileRefused, and
/// nothing deleted, when it is anything else or missing; kFileWriteFailed
/// when the system did not delete it.
FileErrorCode DeleteFileHolding(std::string_view path, std::string_view text);

/// What became of the whole copy of a file that a replace by a new file keeps
/// beside it while the file is moved (see RecoverInterruptedReplace).
enum class ReplacedCopyFate {
  kNone,        // no such copy beside the file
  kPutBack,     // the file was missing: the copy was put back in its place
  kRemoved,     // the file is there: the copy, left by an earlier run, was removed
  kNotTrusted,  // owned by no account that may have made it (or no disk file of one name):
                // left as it is
  kKept,        // the file is missing, and the copy could not be put back: kept
  kKeptAside,   // the file is there but holds other bytes: the copy is kept under a name of
                // its own beside it (keptPath)
};

struct ReplacedCopy {
  std::string path;  // where the copy is, as messages show it
  ReplacedCopyFate fate = ReplacedCopyFate::kNone;
  std::string keptPath;  // the name it is kept under, for kKeptAside
};

/// Looks for the copy of the file at path that a replace ended in the middle
/// (a run killed, or a replace that the system left half done) kept under a
/// name of its own beside it, and puts it back when nothing is at path; where
/// the file is there, removes it only when it holds the file's very bytes, and
/// else keeps it beside the file as <name>_kept_<n>.cfg, the first n free. A
/// copy that no account that may have made it owns, or that is no disk file of
/// one name, is left as it is. Nothing on Linux, where a replace is one step.
ReplacedCopy RecoverInterruptedReplace(std::string_view path);

/// The copy of the file at path that Windows keeps for this user's programs
/// that it virtualizes (32-bit programs without a manifest, run without
/// elevation, writing under Program Files or Windows): the file such a
/// program reads from then on. "" when there is none, the file lies in no
/// virtualized folder, or on Linux, whose wine prefixes virtualize nothing.
std::string VirtualStoreCopy(std::string_view path);

/// The paths of what folder holds under name in any letter case (a to z), in
/// the folder's order: on Windows, whose names ignore case, the one path or
/// none; on Linux every spelling there. None when the folder cannot be read.
std::vector<std::string> PathsOfNameInAnyCase(std::string_view folder, std::string_view name);

/// The names (without the folder) of what folder holds, in the folder's order;
/// none when it cannot be read.
std::vector<std::string> NamesInFolder(std::string_view folder);

/// True when path names a file, not a folder, that opens for reading.
bool FileExists(std::string_view path);

/// False only when the system tells that nothing (no file, folder or link) is
/// at path; true when something is there, readable or not, or when that
/// cannot be told.
bool AnythingAtPath(std::string_view path);

/// Writes text and CR LF to standard output, then waits for one key press when
/// standard input is an interactive console that a person can see; returns at
/// once otherwise (on Windows also for a process started hidden, or whose
/// console window is hidden).
void ShowNotice(std::string_view text);

/// Writes the text to standard output and flushes it: on Linux the bytes
/// unchanged; on Windows in the ANSI code page, or as characters to a console.
void WriteStandardOutput(std::string_view text);

/// Writes the text to standard error as WriteStandardOutput writes it.
void WriteStandardError(std::string_view text);

/// The number of the system's ANSI code page; 1252 on Linux, where
/// Windows-1252 stands in for it.
uint32_t AnsiCodePage();

/// The UTF-8 text in the system's ANSI code page, without any best-fit
/// substitute for a character that the code page lacks.
EncodedText EncodeInAnsiCodePage(std::string_view utf8);

/// The current folder, or "" when it cannot be read.
std::string CurrentFolder();

/// The path as a full one, taken from the current folder when it is relative;
/// the path itself when that cannot be told.
std::string FullFilePath(std::string_view path);

/// The separator this platform shows after a folder name: "\" or "/".
std::string_view FolderSeparator();

/// Makes path the current folder; false (and no change) when that fails.
bool ChangeFolder(std::string_view path);

/// The program path of argument 0 in the form that run control takes the
/// tool's own folder from, the text before its last "\": on Linux with every
/// "/" written as "\", on Windows as given.
std::string ProgramPathForFolderLookup(std::string_view argumentZero);

/// Folders that the system keeps for programs' data.
enum class KnownFolder {
  kProgramData,     // shared by every user: C:\ProgramData
  kRoamingAppData,  // the user's own roaming application data
  kLocalAppData,    // the user's own application data on this machine alone
  kDocuments,       // the user's documents
};

/// The known folder's path as this machine spells it, "" when the system has
/// none: on Windows asked of the shell; on Linux that of the wine prefix
/// ($WINEPREFIX, else ~/.wine), read from its registry and reached through its
/// drive letters (dosdevices).
std::string KnownFolderPath(KnownFolder folder);

/// The folder as a simulator under this system reads a path: on Windows as
/// given; on Linux the folder's full path through the drive letters of the
/// wine prefix that KnownFolderPath looks in (C:\Addons\Field for
/// <prefix>/drive_c/Addons/Field), "" when no drive of the prefix holds it.
std::string SimulatorPath(std::string_view folder);

/// The folder's full path as a simulator under this system reads it: on
/// Windows as the system completes a relative one, "" when it cannot; on Linux
/// SimulatorPath.
std::string SimulatorFullPath(std::string_view folder);

/// The folder that a simulator's path names (a Windows path such as a
/// DiscoveryPath's; on Linux also a Linux path), as this system reaches it with
/// every link on the way followed and each name as the disk spells it, for
/// telling two spellings of one folder apart from two folders; on Linux a
/// Windows path is reached through the wine prefix's drive letters. "" when
/// nothing is there.
std::string ResolvedFolder(std::string_view folder);

/// The two registry roots a simulator's folder is looked up under.
enum class RegistryRoot { kLocalMachine, kCurrentUser };

/// The folder that a string value of the registry's 32-bit view names, as this
/// machine spells it; "" when the key or the value is missing or no text. On
/// Linux the registry is the wine prefix's (system.reg, user.reg) and the
/// folder is reached through the prefix's drive letters.
std::string RegistryFolderPath(RegistryRoot root, std::string_view key,
                               std::string_view valueName);

/// The name of the user at this computer's console (the active console session) when the run
/// acts for another account (an installer elevated with another account's password, a
/// deployment as SYSTEM): that user's own files are not found by this run. "" when the run is
/// that user's, nobody is at the console, and on Linux.
std::string OtherConsoleUser();
/// What a look at a folder that a library names found.
enum class FolderState {
  kNotResolved,  // a relative folder, or one that no drive of this system leads to
  kThere,        // a folder is there (or something else is, which is never taken for gone)
  kNotFound,     // the lookup said "not found", and the drive or share root answered
  kNoAnswer,     // the drive or share did not answer in time, or any error but "not found"
};

struct FolderLook {
  FolderState state = FolderState::kNotResolved;
  bool scenerySubfolder = false;  // kThere: it holds a folder named "scenery", in any case
  bool bglFile = false;           // kThere: it holds a file whose name ends in ".bgl"
};

/// Looks at each folder as the simulator whose library is at libraryPath
/// would find it: on Windows as given, with no "insert a disk" box; on Linux a
/// drive-letter path through the dosdevices of the nearest folder above the
/// library that has them, names matched in any letter case as wine matches
/// them, and a Linux path as it is. A relative folder ("Scenery\World") is
/// taken from simulatorFolder, names in any letter case, and is not resolved
/// when that is "". Each drive or share root is asked once; a look that does
/// not end within a few seconds counts as no answer (its root is not asked
/// again), and the whole run of looks is bounded in time.
std::vector<FolderLook> LookAtFolders(std::string_view libraryPath,
                                      std::string_view simulatorFolder,
                                      const std::vector<std::string>& folders);

/// The path at which this system opens a file that the simulator whose file
/// is at libraryPath names simulatorPath: on Windows as given; on Linux a
/// drive-letter path through the wine prefix that holds the library, names in
/// any letter case, and a Linux path as it is; "" when no drive leads to it.
std::string OpenablePath(std::string_view libraryPath, std::string_view simulatorPath);

/// One element of an XML document and the text directly inside it.
struct XmlElementText {
  std::string path;  // the element's name and its ancestors', from the root: "a/b/c"
  std::string text;  // its character data in UTF-8, not that of the elements inside it
};

/// What a real XML parser made of a document's bytes.
struct XmlCheck {
  bool wellFormed = false;     // one well-formed XML document
  bool parserMissing = false;  // no parser could be had or started: nothing was checked
  int line = 0;                // not well-formed: the line of the first error, from 1
  int column = 0;              // and its column, as the parser counts it (they differ)
  std::string reason;          // the parser's word on the first error, or why it is missing
  std::vector<XmlElementText> elements;  // well-formed: every element, in document order
};

/// Parses the bytes as one XML document: with expat on Linux, with the system's XmlLite
/// (xmllite.dll from the system folder) on Windows.
XmlCheck CheckXmlWellFormed(std::string_view bytes);

/// The local date and time now as "YYYYMMDD-HHMMSS".
std::string LocalTimeStamp();

/// Sets up standard output for bytes (no line-end translation).
void StartConsole();
