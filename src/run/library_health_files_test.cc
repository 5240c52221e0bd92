// CHECK and REPAIR of every file FS2004 reads: scenery.cfg, the pending
// NewScenery.cfg, the copies an interrupted write-back kept, and the relative
// folders taken from the simulator's own folder.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault.h"
#include "platform/platform.h"
#include "run/library_health.h"
#include "testing/fault_injection.h"
#include "testing/finding_lines.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

std::string Area(const std::string& number, const std::string& folder) {
  return "[Area." + number + "]\r\nTitle=Product " + number + "\r\nLocal=" + folder +
         "\r\nLayer=" + number + "\r\nActive=TRUE\r\n\r\n";
}

// The library lives in "FS9" of a scratch folder that has a "dosdevices" folder of its
// own, so that on Linux it stands for a wine prefix, beside the product folder "Good".
class HealthFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder :
         {"FS9", "dosdevices", "Good", "Good/scenery", "FS9/Scenery", "FS9/Scenery/World",
          "FS9/Scenery/World/scenery"}) {
      ASSERT_TRUE(MakeFolder(folder_.Join(folder))) << folder;
    }
    good_ = Area("001", ToolVisiblePath(folder_.Join("Good"))) + Area("002", "Scenery\\World");
    gone_ = Area("003", ToolVisiblePath(folder_.Join("Gone")));
  }
  void TearDown() override { ClearFaults(); }

  struct Outcome {
    int32_t status;
    std::string output;
    std::string errors;
  };
  Outcome Run(const std::string& simulator, bool repair) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int32_t status =
        CheckLibraryHealth({ToolVisiblePath(folder_.Join("FS9")), simulator, repair});
    std::string output = ::testing::internal::GetCapturedStdout();
    return {status, output, ::testing::internal::GetCapturedStderr()};
  }
  // "<file name> <where> <kind>" of each line of output.
  static std::vector<std::string> Findings(const std::string& output) {
    std::vector<std::string> findings;
    for (const FindingLine& line : FindingLines(output))
      findings.push_back(FileNameOf(line) + " " + line.where + " " + line.kind);
    return findings;
  }
  std::string Library() const { return folder_.Join("FS9/scenery.cfg"); }
  std::string Pending() const { return folder_.Join("FS9/NewScenery.cfg"); }
  // The names of the copies REPAIR kept in the library's folder.
  std::vector<std::string> RepairCopies() const {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Join("FS9"))) {
      const std::string name = entry.path().filename().string();
      if (name.find("_beforerepair_") != std::string::npos) copies.push_back(name);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
  }

  TempFolder folder_;
  std::string good_;
  std::string gone_;
};

TEST_F(HealthFilesTest, RelativeFoldersAreFS2004sOwnAndNeverMissingElsewhere) {
  const std::string lost = Area("004", "Scenery\\Lost");
  WriteBytes(Library(), good_ + lost);
  const Outcome plain = Run("", false);
  EXPECT_EQ(plain.status, 0) << plain.errors;
  EXPECT_EQ(plain.output, "");
  const Outcome fs9 = Run("FS9", false);
  EXPECT_EQ(fs9.status, 2) << fs9.errors;
  EXPECT_EQ(Findings(fs9.output),
            std::vector<std::string>{"scenery.cfg [Area.004] missing-folder"});
  const Outcome repair = Run("FS9", true);
  EXPECT_EQ(repair.status, 0) << repair.errors;
  EXPECT_EQ(Findings(repair.output), std::vector<std::string>{"scenery.cfg [Area.004] removed"});
  EXPECT_EQ(ReadBytes(Library()), good_);
}

TEST_F(HealthFilesTest, PendingNewSceneryIsCheckedAndRepairedWithTheLibrary) {
  WriteBytes(Library(), good_ + gone_);
  WriteBytes(Pending(), gone_ + good_);
  WriteBytes(folder_.Join("FS9/scenery_kept_2.cfg"), "kept");
  WriteBytes(folder_.Join("FS9/scenery_kept_x.cfg"), "not the write-back's");
  const Outcome check = Run("FS9", false);
  EXPECT_EQ(check.status, 2) << check.errors;
  EXPECT_EQ(Findings(check.output),
            (std::vector<std::string>{"scenery.cfg [Area.003] missing-folder",
                                      "scenery_kept_2.cfg line 1 leftover-copy",
                                      "NewScenery.cfg line 1 pending-file",
                                      "NewScenery.cfg [Area.003] missing-folder"}));
  EXPECT_EQ(RepairCopies(), std::vector<std::string>{});

  const Outcome repair = Run("FS9", true);
  EXPECT_EQ(repair.status, 0) << repair.errors;
  EXPECT_EQ(Findings(repair.output),
            (std::vector<std::string>{"scenery.cfg [Area.003] removed",
                                      "NewScenery.cfg [Area.003] removed"}));
  EXPECT_EQ(ReadBytes(Library()), good_);
  EXPECT_EQ(ReadBytes(Pending()), good_);
  const std::vector<std::string> copies = RepairCopies();
  ASSERT_EQ(copies.size(), 2U);
  EXPECT_TRUE(copies[0].starts_with("NewScenery_beforerepair_")) << copies[0];
  EXPECT_EQ(ReadBytes(folder_.Join("FS9/" + copies[0])), gone_ + good_);
  EXPECT_TRUE(copies[1].starts_with("scenery_beforerepair_")) << copies[1];
  EXPECT_EQ(ReadBytes(folder_.Join("FS9/" + copies[1])), good_ + gone_);

  const Outcome again = Run("FS9", false);
  EXPECT_EQ(Findings(again.output),
            (std::vector<std::string>{"scenery_kept_2.cfg line 1 leftover-copy",
                                      "NewScenery.cfg line 1 pending-file"}));
}

// A write that fails at each step in turn: each file ends as it was or repaired, a removed
// line is printed only for a file that holds its cut, success means both were repaired, and
// a run that names a file it changed has changed it.
TEST_F(HealthFilesTest, ARepairThatFailsHalfWayLeavesEachFileOldOrNew) {
  bool failureSeen = false;
  for (const FaultPoint point : {FaultPoint::kWrite, FaultPoint::kFlush}) {
    for (int skip = 0; skip < 8; ++skip) {
      SCOPED_TRACE(std::to_string(static_cast<int>(point)) + " after " + std::to_string(skip));
      WriteBytes(Library(), good_ + gone_);
      WriteBytes(Pending(), gone_ + good_);
      for (const std::string& copy : RepairCopies())
        std::filesystem::remove(folder_.Join("FS9/" + copy));
      ArmFault(point, skip, 1000);
      const Outcome repair = Run("FS9", true);
      ClearFaults();
      const bool libraryDone = ReadBytes(Library()) == good_;
      const bool pendingDone = ReadBytes(Pending()) == good_;
      EXPECT_TRUE(libraryDone || ReadBytes(Library()) == good_ + gone_);
      EXPECT_TRUE(pendingDone || ReadBytes(Pending()) == gone_ + good_);
      if (repair.status == 0) {
        EXPECT_TRUE(libraryDone && pendingDone) << repair.errors;
        EXPECT_EQ(Findings(repair.output),
                  (std::vector<std::string>{"scenery.cfg [Area.003] removed",
                                            "NewScenery.cfg [Area.003] removed"}));
        break;
      }
      failureSeen = true;
      EXPECT_NE(repair.errors, "");
      for (const std::string& line : Findings(repair.output)) {
        EXPECT_TRUE(line.starts_with("scenery.cfg") ? libraryDone : pendingDone) << line;
      }
      for (const auto& [path, done] : {std::pair{Library(), libraryDone},
                                       std::pair{Pending(), pendingDone}}) {
        if (repair.errors.find("could be repaired; " + ToolVisiblePath(path)) !=
            std::string::npos) {
          EXPECT_TRUE(done) << repair.errors;
        }
      }
      // What the failed run left for the next one to finish is finished before the next case.
      EXPECT_EQ(Run("FS9", true).status, 0);
      EXPECT_EQ(ReadBytes(Library()), good_);
      EXPECT_EQ(ReadBytes(Pending()), good_);
    }
  }
  EXPECT_TRUE(failureSeen);
}

}  // namespace
