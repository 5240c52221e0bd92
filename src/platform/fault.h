// Points where a file service can be made to fail, so that tests reach every
// way the operating system can fail it. The shipped tool links no_faults.cc,
// where no point ever fires; the tests link testing/fault_injection.cc, which
// arms them (testing/fault_injection.h).
#pragma once

#include <cstdint>
#include <string>

enum class FaultPoint {
  kOpenForRead,        // opening a file to read it or to test that it exists
  kKindAndLength,      // taking the kind and length of a file that opened for reading
  kRead,               // reading the bytes of a file
  kCreateTemporary,    // creating the temporary file beside the target
  kWrite,              // writing bytes to the temporary file (or to the target, in place)
  kFlush,              // flushing the temporary file (or the target, in place) to the disk
  kClose,              // closing the temporary file
  kReplace,            // moving the temporary file over the target
  kQueryPath,          // asking whether anything is at a path
  kReplaceUnsupported, // the volume cannot replace a file while keeping its identity
  kCopyIdentity,       // giving the temporary file the target's owner, mode or attributes
  kOpenForWrite,       // opening the target to rewrite it in place
  kVersion,            // taking the version of the target just before it is replaced
  kLock,               // taking the edit lock (it then counts as held by another run)
  kFolderRefusesNewFile,  // the folder takes no new file beside a target that may be written
  kPrivateFolder,      // having the user's own folder that keeps the copy of a rewrite in place
  kDeleteRefused,      // Windows: the target may be written but not deleted, so not replaced
  kDeleteFile,         // deleting a file the run checked to be the one it may delete
  kSharingViolation,   // Windows: opening the target to replace it meets another program's
                       // handle that shares no deletion (ERROR_SHARING_VIOLATION)
  kFinalPath,          // Windows: asking for the path an open file has (GetFinalPathNameByHandleW)
  kFileId,             // Windows: the volume's 128-bit file ID (FileIdInfo) reads 0 (none given)
  kForeignOwner,       // Windows: the owner of a record or a leftover copy reads as another user's
  kHiddenStart,        // Windows: the process was started hidden (STARTF_USESHOWWINDOW, SW_HIDE)
  kHiddenConsole,      // Windows: the console window is not visible (IsWindowVisible)
  kDllDirectoriesUnsupported,  // Windows: SetDefaultDllDirectories is missing (Windows 7
                               // without KB2533623)
  kOtherConsoleUser,   // Windows: the user of the active console session reads as another
                       // account than the run's
  kInvisibleStation,   // Windows: the process's window station is not visible (WSF_VISIBLE),
                       // as in the services' session
  kSearchFlagsUnsupported,  // Windows: loading a system DLL from the system folder by a flag
  kTruncate,           // cutting a file rewritten in place to its new length
  kForeignLink,        // a link on the way to a file reads as made by another user (on Windows
                       // any name on the way reads as such a link)
  kQueryAttributes,    // Windows: asking what is at a path after a replace left half done
                       // (GetFileAttributesW failing as on a network share)
  kFileIndex,          // Windows: the volume's 64-bit file index reads all ones (none given)
  kAdministratorsOwner,  // Windows: a leftover copy reads as owned by the Administrators group
  kNoOwnersKept,       // Windows: the volume keeps no owners or ACLs (FAT)
  kLockUnsupported,    // Windows: LockFileEx fails for another reason than another's lock
                       // (ERROR_NOT_SUPPORTED, a volume that takes no byte-range locks)
  kOpenToLock,         // Windows: opening the file to lock it meets another program's handle
                       // (ERROR_SHARING_VIOLATION)
  kLockedFileName,     // Windows: the name a locked file without ID has now is another than
                       // its path's (renamed or deleted since; GetFinalPathNameByHandleW)
  kFolderLookTimeout,   // a look at a folder a library names, or at its drive or share root,
                        // does not end in time (a hung network share or mount)
  kFolderLookNotFound,  // that look says "not found" (GetFileAttributesW, stat)
  kFolderLookError,     // that look fails with another error (access denied, EIO)
  kXmlParserMissing,   // having the XML parser (Windows: xmllite.dll or CreateXmlReader missing;
                       // Linux, where expat is linked in, stands for it likewise)
  kXmlParserFailure,   // starting the parser on the bytes (out of memory; Windows: SetInput)
  kQueryIdentity,      // Windows: asking the file ID of what is at a path after a replace left
                       // half done (failing as on a network share)
  kCount
};

/// True when the call at point must fail now; counts the call.
bool FaultFires(FaultPoint point);

/// The error that a test has the next replace of a file by a new one (Windows's
/// ReplaceFileW) end with, once what Windows leaves with that error is left; 0
/// when none is injected. Taking it counts the replace.
uint32_t TakeInjectedReplaceError();

/// True while a test has errors injected for replaces (TakeInjectedReplaceError):
/// the write then takes the path of Windows also under wine.
bool ReplaceErrorInjected();

/// True when a test has the run count as elevated (an administrator's run under
/// UAC); false leaves it to the system.
bool ElevatedByTest();

/// Runs what a test asked to run when a notice is about to be shown; nothing in
/// the shipped tool.
void RunNoticeHook();

/// Runs what a test asked to run once a replace of a file by a new one has
/// failed, before what it left is looked at; nothing in the shipped tool.
void RunFailedReplaceHook();

/// Runs what a test asked to run when a file is about to be checked for changes
/// just before it is replaced, or a new file is about to take its name;
/// nothing in the shipped tool.
void RunReplaceHook();

/// How long a run waits for another run's edit lock.
int EditLockWaitMilliseconds();

/// The home folder placed by a test; "" when the user's own is used.
const std::string& PlacedHomeFolder();
