// An elevated run never writes through a link or junction that another user made to what
// that user may not write. Wine makes no such links, and gives every file its user's
// owner: the link's owner that tells is a fault point, which has a name on the way to the
// library read as another user's link.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "run/update.h"
#include "testing/fault_injection.h"
#include "testing/sample_library.h"
#include "testing/scratch_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

constexpr int kForGood = 1 << 30;

// Which name on the way to the library reads as another user's link.
enum class LinkAt { kNone, kFirstFolder, kLibrary };

struct LinkRun {
  const char* what;
  bool elevated;
  LinkAt link;
  int32_t exitStatus;
};

void PrintTo(const LinkRun& run, std::ostream* out) { *out << run.what; }

// The names of the full path, from the one after the drive to the last.
int NamesOnTheWay(const std::string& path) {
  int names = 0;
  for (const char byte : path.substr(path.find_first_of("\\/"))) {
    if (byte == '\\' || byte == '/') ++names;
  }
  return names;
}

class ForeignLinkWin32Test : public ScratchLibraryTest,
                             public ::testing::WithParamInterface<LinkRun> {};

const LinkRun kLinkRuns[] = {
    {"elevated, no link", true, LinkAt::kNone, 0},
    {"elevated, the first folder another user's link", true, LinkAt::kFirstFolder, 1},
    {"elevated, the library another user's link", true, LinkAt::kLibrary, 1},
    {"not elevated, every name another user's link", false, LinkAt::kFirstFolder, 0},
};

TEST_P(ForeignLinkWin32Test, ElevatedRunWritesNothingThroughAnotherUsersLink) {
  const LinkRun& run = GetParam();
  if (run.elevated) CountRunAsElevated();
  const uint64_t index = FileIndexOf(library);
  if (run.link == LinkAt::kFirstFolder) ArmFault(FaultPoint::kForeignLink, 0, kForGood);
  // The walk looks at each name of the library's path before the backup's.
  if (run.link == LinkAt::kLibrary) ArmFault(FaultPoint::kForeignLink, NamesOnTheWay(library) - 1);
  ::testing::internal::CaptureStderr();
  const UpdateOutcome outcome = UpdateSceneryLibrary(request);
  const std::string told = Backslashed(::testing::internal::GetCapturedStderr());
  ClearFaults();

  const std::string text = ReadBytes(library);
  if (run.exitStatus == 0) {
    EXPECT_EQ(told.find("is a link that another user made"), std::string::npos) << told;
    if (outcome.exitStatus == 0) {
      EXPECT_EQ(text.rfind(kSampleLibrary, 0), 0u);
      EXPECT_NE(text.find("Title=New Field\r\n"), std::string::npos);
      EXPECT_EQ(ReadBytes(product + "\\scenery_beforeinstall.cfg"), kSampleLibrary);
    } else {
      // Wine keeps no ACL: an elevated run there has no folder of the administrators' alone
      // for the record its rewrite in place needs, and refuses the edit, as it says.
      EXPECT_TRUE(run.elevated);
      EXPECT_TRUE(ElevatedRunRefusedUnderWine(told)) << told;
      EXPECT_EQ(text, kSampleLibrary);
    }
  } else {
    EXPECT_EQ(outcome.exitStatus, 1) << told;
    EXPECT_EQ(text, kSampleLibrary);
    EXPECT_EQ(FileIndexOf(library), index);
    EXPECT_EQ(ListFolder(product), "");
    const std::string refused = run.link == LinkAt::kLibrary ? library : "";
    EXPECT_NE(told.find(Backslashed(refused + ", on the way to " + library) +
                        ", is a link that another user made"),
              std::string::npos)
        << told;
  }
  EXPECT_EQ(ListFolder(folder.path()), "product\nscenery.cfg\n");
}

INSTANTIATE_TEST_SUITE_P(EveryName, ForeignLinkWin32Test, ::testing::ValuesIn(kLinkRuns));

}  // namespace
