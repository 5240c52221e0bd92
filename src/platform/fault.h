// Injected failures of the file services, so that tests reach every way the
// operating system can fail them. Never armed outside tests.
#pragma once

#include <functional>
#include <string>

enum class FaultPoint {
  kOpenForRead,        // opening a file to read it or to test that it exists
  kSeek,               // taking the length of a file that opened for reading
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
  kLockFile,           // making or opening the edit lock's file
  kLock,               // taking the edit lock (it then counts as held by another run)
  kFolderRefusesNewFile,  // the folder takes no new file beside a target that may be written
  kPrivateFolder,      // having the user's own folder that keeps the copy of a rewrite in place
  kDeleteRefused,      // Windows: the target may be written but not deleted, so not replaced
  kCount
};

/// Makes the call at point fail once it has been reached skipCount more times.
void ArmFault(FaultPoint point, int skipCount = 0);

/// Disarms every fault point and drops the replace hook, the shortened wait and
/// the placed home folder.
void ClearFaults();

/// True when the call at point must fail now; counts the call.
bool FaultFires(FaultPoint point);

/// Runs action each time a file is about to be checked for changes just before
/// it is replaced: a writer that does not take the edit lock, at the worst moment.
void SetReplaceHook(std::function<void()> action);

/// Runs the replace hook, if one is set.
void RunReplaceHook();

/// Makes the wait for another run's edit lock this long instead of the usual.
void ShortenEditLockWait(int milliseconds);

/// How long a run waits for another run's edit lock now.
int EditLockWaitMilliseconds();

/// Makes home stand for the user's home folder, under which a rewrite in place
/// keeps its copy when the file's own folder takes no new file.
void PlaceHomeFolder(std::string home);

/// The home folder placed by a test; "" when the user's own is used.
const std::string& PlacedHomeFolder();
