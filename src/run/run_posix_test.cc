// The built tool ended in the middle of its write-back, by the file-size limit's signal or by
// SIGKILL: scenery.cfg holds its old bytes or the complete new ones, and the backup is complete
// or absent. A killed process cannot remove its temporary file: such leftovers (named
// ".sceneryreg-" and six more characters, beside the file being written) are the only other
// entries the folders may hold afterwards.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testing/process.h"
#include "testing/nonregular_file.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const char kLeftoverPrefix[] = ".sceneryreg-";
const char kTitle[] = "Sunset Valley";

// A library of about the given size: two sections, then comment lines.
std::string LargeLibrary(size_t size) {
  std::string library =
      std::string(kSampleLibrary) +
      "[Area.002]\r\nTitle=Harbour\r\nLocal=Addon Scenery\\Harbour\r\nLayer=2\r\n";
  const std::string line = "; " + std::string(76, '-') + "\r\n";
  library.reserve(size + line.size());
  while (library.size() < size) library += line;
  return library;
}

// The listing of folder without the temporary files a killed run left; *leftovers counts them.
std::string ListingWithoutLeftovers(const std::string& folder, int* leftovers) {
  std::string kept;
  const std::string listing = ListFolder(folder);
  for (size_t start = 0; start < listing.size();) {
    const size_t end = listing.find('\n', start) + 1;
    const std::string name = listing.substr(start, end - start);
    if (name.rfind(kLeftoverPrefix, 0) == 0) {
      ++*leftovers;
    } else {
      kept += name;
    }
    start = end;
  }
  return kept;
}

// A library folder with scenery.cfg and an empty product folder.
class KilledRunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(product_); }

  ProcessResult Run(const ProcessOptions& options) {
    return RunTool({folder_.path(), "ADD", product_, kTitle}, folder_.path(), options);
  }

  // The library that an addition of kTitle makes of old.
  std::string Added(const std::string& old) const {
    return old + "\r\n[Area.003]\r\nTitle=" + kTitle + "\r\nlocal=" + product_ +
           "\r\nActive=TRUE\r\nLayer=3\r\n\r\n";
  }

  // Checks the promises after a run that may have been ended at any point; gives the number
  // of temporary files it left.
  int ExpectWholeFiles(const std::string& old) {
    const std::string library = ReadBytes(library_);
    EXPECT_TRUE(library == old || library == Added(old))
        << "scenery.cfg holds " << library.size() << " bytes: neither the old "
        << old.size() << " nor the new " << Added(old).size();
    const bool backupExists = PathExists(backup_);
    if (backupExists) {
      EXPECT_TRUE(ReadBytes(backup_) == old) << "partial backup";
    }
    int leftovers = 0;
    EXPECT_EQ(ListingWithoutLeftovers(folder_.path(), &leftovers),
              "product\nscenery.cfg\n");
    EXPECT_EQ(ListingWithoutLeftovers(product_, &leftovers),
              backupExists ? "scenery_beforeinstall.cfg\n" : "");
    return leftovers;
  }

  void RemoveLeftovers() {
    for (const std::string& folder : {folder_.path(), product_}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(kLeftoverPrefix, 0) == 0) {
          fs::remove(entry.path());
        }
      }
    }
  }

  TempFolder folder_;
  const std::string library_ = folder_.Join("scenery.cfg");
  const std::string product_ = folder_.Join("product");
  const std::string backup_ = product_ + "/scenery_beforeinstall.cfg";
};

TEST_F(KilledRunTest, FileSizeLimitEndsTheRunOrFailsItWithTheLibraryKept) {
  const std::string old = LargeLibrary(256 * 1024);
  const struct {
    const char* what;
    long long limit;
    bool ignoreSignal;
    int exitCode;
    bool backupMade;
  } cases[] = {
      // Room for the backup, not for the longer library.
      {"killed writing the library", static_cast<long long>(old.size()) + 8, false, 128 + SIGXFSZ,
       true},
      {"killed writing the backup", static_cast<long long>(old.size()) / 2, false, 128 + SIGXFSZ,
       false},
      // With the signal ignored the write fails part-way and the run reports it.
      {"library write fails", static_cast<long long>(old.size()) + 8, true, 1, true},
      {"both writes fail", static_cast<long long>(old.size()) / 2, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library_, old);
    fs::remove(backup_);
    RemoveLeftovers();
    ProcessOptions options;
    options.fileSizeLimit = c.limit;
    options.ignoreFileSizeSignal = c.ignoreSignal;
    options.timeLimitSeconds = 60;
    const ProcessResult result = Run(options);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(ReadBytes(library_) == old) << "scenery.cfg was changed";
    EXPECT_EQ(PathExists(backup_), c.backupMade);
    const int leftovers = ExpectWholeFiles(old);
    // A run that lived to see its write fail removes what it wrote; a killed one wrote into
    // a file that had no name yet.
    EXPECT_EQ(leftovers, 0);
  }
}

// True when the /proc fdinfo of a handle says it was opened for writing; false when the
// handle has been closed meanwhile.
bool OpenedForWriting(const std::string& fdinfo) {
  const int file = open(fdinfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char info[512];
  const ssize_t length = read(file, info, sizeof info - 1);
  close(file);
  if (length <= 0) return false;
  info[length] = '\0';
  const char* flags = std::strstr(info, "flags:");
  return flags != nullptr && (std::strtoul(flags + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
}

// The /proc path of a file in folder that the process holds open for writing, other than the
// library, which it holds open to lock it (and replaces with a new file): the temporary file
// it writes (whose name /proc shows as "#inode (deleted)" while it has none), or whatever else
// it writes into; "" while it holds none.
std::string WrittenFile(pid_t process, const std::string& folder) {
  const std::string proc = "/proc/" + std::to_string(process);
  DIR* listing = opendir((proc + "/fd").c_str());
  if (listing == nullptr) return "";
  std::string held;
  while (const dirent* entry = readdir(listing)) {
    const std::string handle = proc + "/fd/" + entry->d_name;
    char target[4096];
    const ssize_t length = readlink(handle.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string path(target, static_cast<size_t>(length));
    // Directly in folder: the product folder lies inside the library's.
    if (path.rfind(folder + "/", 0) != 0 ||
        path.find('/', folder.size() + 1) != std::string::npos || path == folder + "/scenery.cfg" ||
        path == folder + "/scenery.cfg (deleted)") {
      continue;
    }
    if (OpenedForWriting(proc + "/fdinfo/" + entry->d_name)) {
      held = handle;
      break;
    }
  }
  closedir(listing);
  return held;
}

// The length of the file at path (a /proc handle leads to the file it stands for); -1 when
// there is none.
off_t LengthOf(const std::string& handle) {
  struct stat status;
  return stat(handle.c_str(), &status) == 0 ? status.st_size : -1;
}

// True while the process has not ended (it is not waited for here).
bool StillRunning(pid_t process) {
  siginfo_t info = {};
  return waitid(P_PID, process, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Stops the process and waits until it is stopped; false when it ended first. The report of
// the stop is looked at, not taken (WNOWAIT), so that the wait for the run's end is untouched.
bool Stop(pid_t process) {
  if (kill(process, SIGSTOP) != 0) return false;
  siginfo_t info = {};
  return waitid(P_PID, process, &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
         info.si_code == CLD_STOPPED;
}

// Polls until the process writes a file in folder; false when it ended first.
bool WaitForWrittenFile(pid_t process, const std::string& folder) {
  while (StillRunning(process)) {
    if (!WrittenFile(process, folder).empty()) return true;
  }
  return false;
}

// Stops the process at a moment when a file it writes in folder has a wanted length: polls
// until it writes one there, stops it, then lets it go on a step at a time (a stop comes into
// force when the call into the system under way returns, so a step is one write at most) and
// reads the length while it stands still, so that the length holds when it is killed. False
// when the process ended or got past every such moment first; *seen tells whether it wrote a
// file there at all.
bool StopWhileWriting(pid_t process, const std::string& folder,
                      const std::function<bool(off_t)>& wanted, bool* seen, off_t* length) {
  *seen = WaitForWrittenFile(process, folder);
  if (!*seen || !Stop(process)) return false;
  for (;;) {
    const std::string held = WrittenFile(process, folder);
    const off_t current = held.empty() ? -1 : LengthOf(held);
    if (!held.empty() && wanted(current)) {
      *length = current;
      return true;
    }
    kill(process, SIGCONT);
    if (held.empty() || !Stop(process)) return false;
  }
}

// When a run is killed, found by what it has written rather than by time, so that the moment
// is met whatever the speed of the disk.
enum class KillWhen {
  kAppears,       // as soon as the file it writes is seen
  kEarlyInWrite,  // with the file it writes at most half written, not empty
  kLateInWrite,   // with the file it writes more than half written, not whole
  kWhole,         // with the file it writes whole, before it takes the file's place
  kInPlace,       // once the new library has taken the file's place
};

TEST_F(KilledRunTest, KillDuringTheWriteBackLeavesWholeFiles) {
  // Written in pieces of a few MiB, so that the tool is seen between them.
  const std::string old = LargeLibrary(32 * 1024 * 1024);
  const struct {
    const char* what;
    bool inLibraryFolder;  // which file's write to wait for
    KillWhen when;
  } moments[] = {
      {"as the backup's temporary file appears", false, KillWhen::kAppears},
      {"early in the backup's write", false, KillWhen::kEarlyInWrite},
      {"late in the backup's write", false, KillWhen::kLateInWrite},
      {"as the library's temporary file appears", true, KillWhen::kAppears},
      {"early in the library's write", true, KillWhen::kEarlyInWrite},
      {"late in the library's write", true, KillWhen::kLateInWrite},
      {"with the library's temporary file whole", true, KillWhen::kWhole},
      {"once the new library is in place", true, KillWhen::kInPlace},
  };
  int killedWhileWriting = 0;
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.what);
    const std::string& folder = moment.inLibraryFolder ? folder_.path() : product_;
    const off_t whole =
        static_cast<off_t>(moment.inLibraryFolder ? Added(old).size() : old.size());
    bool sawWrite = false;
    off_t lengthAtKill = -1;
    ProcessOptions options;
    options.timeLimitSeconds = 120;
    options.whileRunning = [&](int processId) {
      if (moment.when == KillWhen::kAppears || moment.when == KillWhen::kInPlace) {
        if (!(sawWrite = WaitForWrittenFile(processId, folder))) return;
        while (moment.when == KillWhen::kInPlace && StillRunning(processId) &&
               LengthOf(library_) != whole) {
        }
      } else {
        const auto wanted = [&](off_t length) {
          switch (moment.when) {
            case KillWhen::kEarlyInWrite:
              return length > 0 && length <= whole / 2;
            case KillWhen::kLateInWrite:
              return length > whole / 2 && length < whole;
            default:
              return length == whole;
          }
        };
        if (!StopWhileWriting(processId, folder, wanted, &sawWrite, &lengthAtKill)) {
          return;
        }
      }
      kill(processId, SIGKILL);
    };
    // A step may still run long when this test is kept from the processor meanwhile: a moment
    // that the run got past, or a write that it made whole before the test looked, is tried
    // again on a fresh run.
    const bool inWrite =
        moment.when == KillWhen::kEarlyInWrite || moment.when == KillWhen::kLateInWrite;
    ProcessResult result;
    for (int attempt = 0; attempt < 5; ++attempt) {
      WriteBytes(library_, old);
      fs::remove(backup_);
      RemoveLeftovers();
      result = Run(options);
      if (sawWrite && (!inWrite || result.exitCode == 128 + SIGKILL)) break;
    }
    EXPECT_TRUE(sawWrite) << "the run ended before it wrote that file";
    if (inWrite) {
      // The kill met the write itself.
      EXPECT_EQ(result.exitCode, 128 + SIGKILL) << "never seen at that point of the write";
      EXPECT_GT(lengthAtKill, moment.when == KillWhen::kEarlyInWrite ? 0 : whole / 2);
      EXPECT_LT(lengthAtKill, whole);
      EXPECT_TRUE(ReadBytes(library_) == old) << "a run killed while writing changed the library";
    }
    const int leftovers = ExpectWholeFiles(old);
    if (result.exitCode == 128 + SIGKILL) {
      // Killed in the moment between naming its temporary file and the rename, a run leaves
      // it; otherwise nothing, as the file it writes has no name.
      EXPECT_LE(leftovers, 1);
      if (ReadBytes(library_) == old) ++killedWhileWriting;
      // The next run removes what the killed one left.
      EXPECT_EQ(Run(ProcessOptions()).exitCode, 0);
      EXPECT_EQ(ReadBytes(library_), Added(old));
      EXPECT_EQ(ExpectWholeFiles(old), 0);
    } else {
      // The kill came after the run's end: it finished.
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_TRUE(ReadBytes(library_) == Added(old)) << "a finished run left the old library";
      EXPECT_EQ(leftovers, 0);
    }
  }
  // The moments must have met the writes, or the test showed nothing.
  EXPECT_GE(killedWhileWriting, 3);
}

TEST_F(KilledRunTest, LibraryThatIsNoDiskFileIsNeitherReadNorReplaced) {
  const struct {
    const char* what;
    bool (*make)(const std::string&);
  } cases[] = {{"a named pipe", MakeNamedPipe}, {"a link to a device", MakeDeviceLink}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(library_);
    ASSERT_TRUE(c.make(library_));
    const fs::file_type before = fs::symlink_status(library_).type();
    ProcessOptions options;
    options.timeLimitSeconds = 30;
    const ProcessResult result = Run(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Error opening file: " + folder_.path() +
                                 "/scenery.cfg   Errorcode=3\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(fs::symlink_status(library_).type(), before);
    EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
    EXPECT_EQ(ListFolder(product_), "");
  }
}

}  // namespace
