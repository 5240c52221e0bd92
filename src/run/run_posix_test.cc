// The built tool ended in the middle of its write-back, by the file-size limit's signal or by
// SIGKILL: scenery.cfg holds its old bytes or the complete new ones, and the backup is complete
// or absent. A killed process cannot remove its temporary file: such leftovers (named
// ".sceneryreg-" and six more characters, beside the file being written) are the only other
// entries the folders may hold afterwards.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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
  std::string library = std::string(kSampleLibrary) +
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
              "product\nscenery.cfg\nscenery.cfg.sceneryreg-lock\n");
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

// True while the process holds a temporary file open in folder: one named as the tool names
// them, or one without a name (which /proc shows as "#inode (deleted)").
bool HoldsTemporaryFile(pid_t process, const std::string& folder) {
  const std::string handles = "/proc/" + std::to_string(process) + "/fd";
  DIR* listing = opendir(handles.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    char target[4096];
    const ssize_t length =
        readlink((handles + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string path(target, static_cast<size_t>(length));
    if (path.rfind(folder + "/", 0) != 0) continue;
    const std::string name = path.substr(folder.size() + 1);
    if (name.rfind(kLeftoverPrefix, 0) == 0 || name.find(" (deleted)") != std::string::npos) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

// True while the process has not ended (it is not waited for here).
bool StillRunning(pid_t process) {
  siginfo_t info = {};
  return waitid(P_PID, process, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

TEST_F(KilledRunTest, KillDuringTheWriteBackLeavesWholeFiles) {
  const std::string old = LargeLibrary(32 * 1024 * 1024);
  const struct {
    const char* what;
    bool inLibraryFolder;  // which file's temporary file to wait for
    int delayMilliseconds;
    bool untilMoved;       // and then until it has taken the file's place
  } moments[] = {
      {"as the backup's temporary file appears", false, 0, false},
      {"while the backup is written", false, 15, false},
      {"as the library's temporary file appears", true, 0, false},
      {"while the library is written", true, 5, false},
      {"later in the library's write-back", true, 30, false},
      {"once the new library is in place", true, 0, true},
  };
  int killedWhileWriting = 0;
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.what);
    WriteBytes(library_, old);
    fs::remove(backup_);
    RemoveLeftovers();
    bool sawTemporary = false;
    ProcessOptions options;
    options.timeLimitSeconds = 120;
    options.whileRunning = [&](int processId) {
      const std::string& folder = moment.inLibraryFolder ? folder_.path() : product_;
      while (StillRunning(processId) &&
             !(sawTemporary = HoldsTemporaryFile(processId, folder))) {
      }
      if (!sawTemporary) return;
      while (moment.untilMoved && StillRunning(processId) &&
             fs::file_size(library_) != Added(old).size()) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(moment.delayMilliseconds));
      kill(processId, SIGKILL);
    };
    const ProcessResult result = Run(options);
    EXPECT_TRUE(sawTemporary) << "the run ended before it wrote that file";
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
                                 "\\scenery.cfg   Errorcode=3\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(fs::symlink_status(library_).type(), before);
    EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
    EXPECT_EQ(ListFolder(product_), "");
  }
}

}  // namespace
