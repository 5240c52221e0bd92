/*
 * Answers the platform questions of the tests for POSIX, mostly with constants, as paths need no
 * translation and no opening excludes other programs.
 */
#include "testing/test_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void DetachStandardInput() {
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    // Descriptor 0 becomes a copy of the null device's, so reads from standard input meet the end
    // of file at once.
    dup2(null, STDIN_FILENO);
    close(null);
  }
}

std::string ToolVisiblePath(const std::string& path) { return path; }

// Files here are opened with no sharing rules: any program may open a file another holds.
bool HoldWithoutSharing(const std::string&) { return false; }

void ReleaseHeldFile() {}

std::string PrivateCopyFolder(const std::string& home) { return home + "/.cache/sceneryreg"; }

std::string LeftoverTemporaryName() { return ".sceneryreg-a1B2c3"; }

uint64_t FileIndexOf(const std::string& path) {
  struct stat status;
  // A failed stat, as for a missing file, gives 0.
  return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_ino) : 0;
}

bool ReplacesLockedFiles() { return true; }

bool RunningUnderWineForTest() {
  return false;
}
