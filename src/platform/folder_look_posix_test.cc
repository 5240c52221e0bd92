// LookAtFolders on Linux: drive-letter folders through the dosdevices of the
// wine prefix that holds the library, names in any letter case.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/temp_folder.h"

namespace {

struct LookCase {
  const char* folder;
  FolderState state;
  bool scenerySubfolder;
  bool bglFile;
};

TEST(FolderLookPosixTest, ResolvesThroughThePrefixThatHoldsTheLibrary) {
  TempFolder prefix;
  for (const char* folder : {"dosdevices", "drive_c", "drive_c/FSX", "drive_c/Addons",
                             "drive_c/Addons/Good", "drive_c/Addons/Good/Scenery",
                             "drive_c/Addons/Mesh", "drive_c/Addons/Empty"}) {
    ASSERT_TRUE(MakeFolder(prefix.Join(folder))) << folder;
  }
  ASSERT_EQ(symlink("../drive_c", prefix.Join("dosdevices/c:").c_str()), 0);
  WriteBytes(prefix.Join("drive_c/Addons/Mesh/mesh.bgl"), "bgl");
  const std::string library = prefix.Join("drive_c/FSX/scenery.cfg");
  WriteBytes(library, "");

  const LookCase cases[] = {
      {"C:\\ADDONS\\good", FolderState::kThere, true, false},
      {"c:/addons/MESH/", FolderState::kThere, false, true},
      {"C:\\Addons\\Empty", FolderState::kThere, false, false},
      {"C:\\Addons\\Gone", FolderState::kNotFound, false, false},
      {"C:\\Gone\\Below", FolderState::kNotFound, false, false},
      {"Q:\\Addons\\Field", FolderState::kNoAnswer, false, false},
      {"Scenery\\World", FolderState::kNotResolved, false, false},
  };
  // Twice each, so that an answer kept for a drive gives the same.
  std::vector<std::string> folders;
  for (int round = 0; round < 2; ++round) {
    for (const LookCase& c : cases) folders.emplace_back(c.folder);
  }
  const std::vector<FolderLook> looks = LookAtFolders(library, "", folders);
  ASSERT_EQ(looks.size(), folders.size());
  for (size_t at = 0; at < folders.size(); ++at) {
    const LookCase& c = cases[at % std::size(cases)];
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(looks[at].state, c.state);
    EXPECT_EQ(looks[at].scenerySubfolder, c.scenerySubfolder);
    EXPECT_EQ(looks[at].bglFile, c.bglFile);
  }

  // A Linux path is looked up as it is; outside any prefix a drive letter leads nowhere.
  TempFolder outside;
  WriteBytes(outside.Join("scenery.cfg"), "");
  const std::vector<FolderLook> plain = LookAtFolders(
      outside.Join("scenery.cfg"), "",
      {prefix.Join("drive_c/Addons/Good"), prefix.Join("drive_c/Addons/Gone"), "C:\\Addons"});
  ASSERT_EQ(plain.size(), 3U);
  EXPECT_EQ(plain[0].state, FolderState::kThere);
  EXPECT_TRUE(plain[0].scenerySubfolder);
  EXPECT_EQ(plain[1].state, FolderState::kNotFound);
  EXPECT_EQ(plain[2].state, FolderState::kNotResolved);
}

TEST(FolderLookPosixTest, RelativeFoldersAreTakenFromTheSimulatorsFolderInAnyCase) {
  TempFolder prefix;
  for (const char* folder : {"dosdevices", "drive_c", "drive_c/FS9", "drive_c/FS9/Scenery",
                             "drive_c/FS9/Scenery/World", "drive_c/FS9/Scenery/World/scenery"}) {
    ASSERT_TRUE(MakeFolder(prefix.Join(folder))) << folder;
  }
  const std::string library = prefix.Join("drive_c/FS9/scenery.cfg");
  WriteBytes(library, "");
  const std::vector<std::string> folders = {"Scenery\\World", "SCENERY/world/", "Scenery\\Gone",
                                            "..\\FS9\\Scenery\\World", "\\Scenery\\World"};
  const std::vector<FolderLook> looks =
      LookAtFolders(library, prefix.Join("drive_c/FS9"), folders);
  ASSERT_EQ(looks.size(), folders.size());
  EXPECT_EQ(looks[0].state, FolderState::kThere);
  EXPECT_TRUE(looks[0].scenerySubfolder);
  EXPECT_EQ(looks[1].state, FolderState::kThere);
  EXPECT_EQ(looks[2].state, FolderState::kNotFound);
  // A folder that climbs out of the simulator's, or hangs from no drive, is left alone.
  EXPECT_EQ(looks[3].state, FolderState::kNotResolved);
  EXPECT_EQ(looks[4].state, FolderState::kNotResolved);
  // Without the simulator's folder a relative folder is never looked at.
  EXPECT_EQ(LookAtFolders(library, "", {"Scenery\\Gone"}).front().state,
            FolderState::kNotResolved);
}

}  // namespace
