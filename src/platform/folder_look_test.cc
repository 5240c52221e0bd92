// LookAtFolders when a look fails: a folder or a drive that does not answer in
// time, a lookup that says "not found", and one that fails otherwise.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault.h"
#include "platform/platform.h"
#include "testing/fault_injection.h"
#include "testing/temp_folder.h"

namespace {

struct FailedLookCase {
  const char* name;
  FaultPoint point;
  int skipCount;  // looks that pass first: the drive's root is looked at first, then each folder
  int times;
  std::vector<FolderState> states;  // of Good, Gone, Bgl
};

// The folders Good (with a scenery subfolder), Bgl (with a .bgl file) and Gone (not
// there) on one drive, with the library, as the tool sees them: on Windows their own
// paths, on Linux drive Q: of a wine prefix, so that the drive's root is looked at first
// on both.
class FailedLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool windows = std::string(FolderSeparator()) == "\\";
    const std::string drive = windows ? folder_.path() : folder_.Join("drive_q");
    if (!windows) {
      ASSERT_TRUE(MakeFolder(drive));
    }
    for (const std::string& made :
         {drive + "/sim", drive + "/Good", drive + "/Good/scenery", drive + "/Bgl"}) {
      ASSERT_TRUE(MakeFolder(made)) << made;
    }
    WriteBytes(drive + "/Bgl/mesh.bgl", "bgl");
    library_ = drive + "/sim/scenery.cfg";
    WriteBytes(library_, "");
    if (windows) {
      for (const char* name : {"Good", "Gone", "Bgl"}) folders_.push_back(folder_.Join(name));
      return;
    }
    ASSERT_TRUE(MakeFolder(folder_.Join("dosdevices")));
    std::filesystem::create_directory_symlink("../drive_q", folder_.Join("dosdevices/q:"));
    folders_ = {"Q:\\Good", "Q:\\Gone", "Q:\\Bgl"};
  }
  void TearDown() override { ClearFaults(); }

  TempFolder folder_;
  std::string library_;
  std::vector<std::string> folders_;
};

TEST_F(FailedLookTest, EachFailureGivesItsStateAndARootAskedOnce) {
  using enum FolderState;
  const FailedLookCase cases[] = {
      {"no fault", FaultPoint::kCount, 0, 0, {kThere, kNotFound, kThere}},
      {"the root does not answer", FaultPoint::kFolderLookTimeout, 0, 1,
       {kNoAnswer, kNoAnswer, kNoAnswer}},
      {"one folder does not answer", FaultPoint::kFolderLookTimeout, 1, 1,
       {kNoAnswer, kNotFound, kThere}},
      {"the root is not found", FaultPoint::kFolderLookNotFound, 0, 1,
       {kNoAnswer, kNoAnswer, kNoAnswer}},
      {"a folder that is there reads as not found", FaultPoint::kFolderLookNotFound, 1, 1,
       {kNotFound, kNotFound, kThere}},
      {"the root fails", FaultPoint::kFolderLookError, 0, 1, {kNoAnswer, kNoAnswer, kNoAnswer}},
      {"a lookup fails otherwise than not found", FaultPoint::kFolderLookError, 2, 1,
       {kThere, kNoAnswer, kThere}},
  };
  for (const FailedLookCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFaults();
    if (c.point != FaultPoint::kCount) ArmFault(c.point, c.skipCount, c.times);
    const std::vector<FolderLook> looks = LookAtFolders(library_, "", folders_);
    ASSERT_EQ(looks.size(), c.states.size());
    for (size_t at = 0; at < looks.size(); ++at) EXPECT_EQ(looks[at].state, c.states[at]) << at;
    // What a folder holds is told only for a folder that answered.
    EXPECT_EQ(looks[0].scenerySubfolder, looks[0].state == kThere);
    EXPECT_EQ(looks[2].bglFile, looks[2].state == kThere);
  }
}

}  // namespace
