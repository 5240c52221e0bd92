// Every way the file services can fail during the editing run, for both files it writes and
// in both modes: scenery.cfg keeps its old bytes or takes the complete new ones, a backup is
// complete or absent (an existing one is never rewritten, so a partial one would stay for
// good), a run whose write-back failed never ends with status 0, and no temporary file is
// left in either folder.
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/update.h"
#include "testing/fault_injection.h"
#include "testing/nonregular_file.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

const char kTitle[] = "New Field";

// A library folder holding scenery.cfg and the product folder, fresh for every case.
struct Scene {
  TempFolder folder;
  const std::string library = folder.Join("scenery.cfg");
  const std::string product = folder.Join("product");
  const std::string backup = product + "/scenery_beforeinstall.cfg";
};

// The library before the run and the complete library that the run writes back.
struct LibraryTexts {
  std::string old;
  std::string changed;
};

// ADD appends the product's section; REMOVE cuts it out of a library that holds it.
LibraryTexts TextsFor(const std::string& mode, const Scene& scene) {
  const std::string base = kSampleLibrary;
  if (mode == "ADD") {
    return {base, base + "\r\n[Area.002]\r\nTitle=" + kTitle + "\r\nlocal=" + scene.product +
                      "\r\nActive=TRUE\r\nLayer=2\r\n\r\n"};
  }
  return {base + "[Area.002]\r\nTitle=" + kTitle + "\r\nLocal=" + scene.product +
              "\r\nLayer=2\r\nActive=TRUE\r\n",
          base + "\r\n"};
}

enum class LibraryAfter {
  kOld,        // the bytes it held
  kChanged,    // the complete new bytes
  kUntouched,  // what was put in place of the file stays as it was
};

enum class BackupAfter {
  kAbsent,
  kLoaded,   // the library as the run loaded it
  kEarlier,  // the backup an earlier run made
};

const char kEarlierBackup[] = "earlier backup\r\n";

struct FaultCase {
  std::string what;
  // Sets the failure up; false where the platform cannot have it.
  std::function<bool(const Scene&)> arrange;
  LibraryAfter library;
  BackupAfter backup;
  int32_t exitStatus;
  // Why a platform may be unable to arrange it; nullptr where every platform can.
  const char* unavailable = nullptr;
};

void MakeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Puts something that is no disk file where the library is. The run's library check has
// passed by then: this is the library replaced between that check and the read.
bool ReplaceLibrary(const Scene& scene, bool (*make)(const std::string&)) {
  fs::remove(scene.library);
  return make(scene.library);
}

std::vector<FaultCase> FaultCases() {
  const struct {
    FaultPoint point;
    const char* what;
  } writePoints[] = {
      {FaultPoint::kCreateTemporary, "creating the temporary file"},
      {FaultPoint::kWrite, "writing"},
      {FaultPoint::kFlush, "flushing"},
      {FaultPoint::kClose, "closing"},
      {FaultPoint::kReplace, "moving it over the target"},
  };
  std::vector<FaultCase> cases;
  for (const auto& write : writePoints) {
    const FaultPoint point = write.point;
    // The backup is written first, the library second: one skipped call reaches the library.
    cases.push_back({std::string("backup fails ") + write.what,
                     [point](const Scene&) {
                       ArmFault(point, 0);
                       return true;
                     },
                     LibraryAfter::kChanged, BackupAfter::kAbsent, 0});
    cases.push_back({std::string("library fails ") + write.what,
                     [point](const Scene&) {
                       if (point == FaultPoint::kReplace && !ReplacesLockedFiles()) return false;
                       ArmFault(point, 1);
                       return true;
                     },
                     LibraryAfter::kOld, BackupAfter::kLoaded, 1,
                     "the locked library is rewritten in place here, never moved over"});
  }
  cases.push_back({"both writes fail",
                   [](const Scene&) {
                     ArmFault(FaultPoint::kCreateTemporary, 0);  // the backup's
                     ArmFault(FaultPoint::kWrite, 0);            // the library's
                     return true;
                   },
                   LibraryAfter::kOld, BackupAfter::kAbsent, 1});
  cases.push_back({"read-only library",
                   [](const Scene& scene) {
                     MakeReadOnly(scene.library);
                     return true;
                   },
                   LibraryAfter::kOld, BackupAfter::kLoaded, 1});
  cases.push_back({"read-only earlier backup",
                   [](const Scene& scene) {
                     WriteBytes(scene.backup, kEarlierBackup);
                     MakeReadOnly(scene.backup);
                     return true;
                   },
                   LibraryAfter::kChanged, BackupAfter::kEarlier, 0});
  cases.push_back({"missing product folder",
                   [](const Scene& scene) { return fs::remove(scene.product); },
                   LibraryAfter::kChanged, BackupAfter::kAbsent, 0});
  cases.push_back({"library replaced by a folder",
                   [](const Scene& scene) {
                     return ReplaceLibrary(scene, [](const std::string& path) {
                       return fs::create_directory(path);
                     });
                   },
                   LibraryAfter::kUntouched, BackupAfter::kAbsent, 1});
  cases.push_back({"library replaced by a named pipe",
                   [](const Scene& scene) { return ReplaceLibrary(scene, MakeNamedPipe); },
                   LibraryAfter::kUntouched, BackupAfter::kAbsent, 1,
                   "no named pipe can stand among this platform's files"});
  cases.push_back({"library replaced by a link to a device",
                   [](const Scene& scene) { return ReplaceLibrary(scene, MakeDeviceLink); },
                   LibraryAfter::kUntouched, BackupAfter::kAbsent, 1,
                   "this platform has no device that reads without end to link to"});
  return cases;
}

// One cell of the matrix: a failure in one mode.
struct FaultInMode {
  std::string mode;
  FaultCase fault;
};

std::vector<FaultInMode> FaultMatrix() {
  std::vector<FaultInMode> matrix;
  for (const std::string mode : {"ADD", "REMOVE"}) {
    for (const FaultCase& fault : FaultCases()) matrix.push_back({mode, fault});
  }
  return matrix;
}

// The words of text run together, each capitalised: "read-only library" gives
// "ReadOnlyLibrary".
std::string JoinedWords(const std::string& text) {
  std::string joined;
  bool wordStart = true;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      wordStart = true;
      continue;
    }
    joined += static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
    wordStart = false;
  }
  return joined;
}

// "Add_LibraryReplacedByANamedPipe" for ADD with "library replaced by a named pipe".
std::string CellName(const ::testing::TestParamInfo<FaultInMode>& cell) {
  return JoinedWords(cell.param.mode) + "_" + JoinedWords(cell.param.fault.what);
}

// What stands at path: its kind, and where it leads when it is a link.
std::string Describe(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  std::string description = std::to_string(static_cast<int>(status.type()));
  if (fs::is_symlink(status)) description += " -> " + fs::read_symlink(path, error).string();
  return description;
}

class UpdateFaultTest : public ::testing::TestWithParam<FaultInMode> {
 protected:
  void SetUp() override { DetachStandardInput(); }  // the failure notices must not wait
  void TearDown() override { ClearFaults(); }
};

TEST_P(UpdateFaultTest, KeepsBothFilesWholeAndLeavesNoTemporaryFile) {
  const std::string& mode = GetParam().mode;
  const FaultCase& c = GetParam().fault;
  Scene scene;
  const LibraryTexts texts = TextsFor(mode, scene);
  ASSERT_NE(texts.old, texts.changed);
  fs::create_directory(scene.product);
  WriteBytes(scene.library, texts.old);
  const UpdateRequest request = {scene.folder.path(), mode, scene.product, kTitle, {}, false, ""};
  if (!c.arrange(scene)) {
    ASSERT_NE(c.unavailable, nullptr) << "could not be arranged";
    GTEST_SKIP() << c.unavailable;
  }
  const std::string libraryBefore = Describe(scene.library);
  // Nothing is left beside the library.
  const std::string folderAfter = ListFolder(scene.folder.path());
  const bool productExists = PathExists(scene.product);

  const UpdateOutcome outcome = UpdateSceneryLibrary(request);
  ClearFaults();

  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  EXPECT_EQ(Describe(scene.library), libraryBefore);
  switch (c.library) {
    case LibraryAfter::kOld:
      EXPECT_EQ(ReadBytes(scene.library), texts.old);
      break;
    case LibraryAfter::kChanged:
      EXPECT_EQ(ReadBytes(scene.library), texts.changed);
      break;
    case LibraryAfter::kUntouched:
      break;
  }
  switch (c.backup) {
    case BackupAfter::kAbsent:
      EXPECT_FALSE(PathExists(scene.backup));
      break;
    case BackupAfter::kLoaded:
      EXPECT_EQ(ReadBytes(scene.backup), texts.old);
      break;
    case BackupAfter::kEarlier:
      EXPECT_EQ(ReadBytes(scene.backup), kEarlierBackup);
      break;
  }
  // No temporary file stays beside either file, and no folder is made.
  EXPECT_EQ(ListFolder(scene.folder.path()), folderAfter);
  EXPECT_EQ(PathExists(scene.product), productExists);
  if (productExists) {
    EXPECT_EQ(ListFolder(scene.product),
              c.backup == BackupAfter::kAbsent ? "" : "scenery_beforeinstall.cfg\n");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, UpdateFaultTest, ::testing::ValuesIn(FaultMatrix()),
                         CellName);

}  // namespace
