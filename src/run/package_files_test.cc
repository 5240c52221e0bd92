// The package lists a Prepar3D version reads, named without touching them.
#include "run/package_files.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/simulators.h"
#include "testing/wine_prefix.h"

namespace {

// Has the known folders named through the scratch prefix before each test. UnderVersion5 builds
// the expected user paths from KnownFolderPath, so they do not come from PackageListFolder, which
// the tested function itself uses.
class PackageListsOfTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.NameKnownFolders(); }

  // A file under a known folder's "Lockheed Martin\Prepar3D v5", as this machine spells it.
  static std::string UnderVersion5(KnownFolder folder, const std::string& name) {
    const std::string known = KnownFolderPath(folder);
    // Returning "" here keeps an unnamed folder visible to the test's assertion; joined with the
    // rest it would look like a real path.
    if (known.empty()) return "";
    const std::string separator(FolderSeparator());
    return known + separator + "Lockheed Martin" + separator + "Prepar3D v5" + separator + name;
  }

  ScratchWinePrefix prefix_;
  const std::string separator{FolderSeparator()};
  const std::string product = "Product";
};

TEST_F(PackageListsOfTest, TheFoundLibraryReadsThreeListsInLockOrder) {
  const std::string shared = PackageListFolder("P3Dv5", KnownFolder::kProgramData);
  const std::string roaming = UnderVersion5(KnownFolder::kRoamingAppData, "add-ons.cfg");
  const std::string local = UnderVersion5(KnownFolder::kLocalAppData, "add-ons.cfg");
  ASSERT_FALSE(shared.empty() || roaming.empty() || local.empty());
  // PackageListsOf drops a list whose path is already taken, so with equal user folders the count
  // of three below could not hold.
  ASSERT_NE(roaming, local);

  // The found folder in any spelling: the ProgramData list keeps the spelling given.
  for (const std::string& library :
       {shared, shared + separator, UnderVersion5(KnownFolder::kProgramData, ".")}) {
    // The simulator is in lower case here and in mixed case above: its name must match in either.
    // The three libraries are the found folder plain, with a separator at its end, and with "."
    // below it.
    const std::vector<PackageListPlace> lists = PackageListsOf("p3dv5", library, product);
    ASSERT_EQ(lists.size(), 3u) << library;
    EXPECT_EQ(lists[0].kind, PackageListKind::kProgramData);
    // The expected path joins the given text unchanged, so the second spelling has two separators
    // before add-ons.cfg.
    EXPECT_EQ(lists[0].path, library + separator + "add-ons.cfg");
    EXPECT_EQ(lists[0].backupPath, product + separator + "add-ons_beforeinstall.cfg");
    EXPECT_EQ(lists[1].kind, PackageListKind::kRoaming);
    EXPECT_EQ(lists[1].path, roaming);
    EXPECT_EQ(lists[1].backupPath, product + separator + "add-ons_beforeinstall.roaming.cfg");
    EXPECT_EQ(lists[2].kind, PackageListKind::kLocal);
    EXPECT_EQ(lists[2].path, local);
    EXPECT_EQ(lists[2].backupPath, product + separator + "add-ons_beforeinstall.local.cfg");
  }
}

TEST_F(PackageListsOfTest, AnyOtherLibraryReadsTheListBesideItAlone) {
  const std::string shared = PackageListFolder("P3Dv5", KnownFolder::kProgramData);
  // With an empty folder the cases built on shared would no longer name the found library, and
  // would pass without testing the comparison.
  ASSERT_FALSE(shared.empty());
  struct Case {
    std::string simulator;
    std::string library;
  };
  // The first two cases change the library and keep the simulator. The last three keep the found
  // library and change the simulator, so a match of the folder alone is not enough to bring in the
  // users' lists.
  for (const Case& check : std::vector<Case>{
           {"P3Dv5", "Prepar3D v5"},                       // a folder given by path
           {"P3Dv5", shared + separator + "Backup"},       // below the found one
           {"P3Dv4", shared},                              // another version's
           {"", shared},                                   // no package simulator
           {"P3Dv3", shared},                              // one that reads no packages
       }) {
    const std::vector<PackageListPlace> lists =
        PackageListsOf(check.simulator, check.library, product);
    ASSERT_EQ(lists.size(), 1u) << check.simulator << " " << check.library;
    EXPECT_EQ(lists[0].kind, PackageListKind::kProgramData);
    EXPECT_EQ(lists[0].path, check.library + separator + "add-ons.cfg");
    EXPECT_EQ(lists[0].backupPath, product + separator + "add-ons_beforeinstall.cfg");
  }
}

}  // namespace
