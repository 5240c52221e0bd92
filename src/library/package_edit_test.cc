/*
 * Checks the edit decisions for add-ons.cfg and the exact text of their messages, without touching
 * a file. The short list texts below are joined into lists, read with ReadPackageList and searched
 * with FindPackage, and the result goes to DecidePackageEdit or PackageListProblem just as a
 * caller would pass it. Since the messages quote line and byte numbers, the length of these shared
 * texts is part of what the tests expect: a changed text changes the numbers.
 */
#include "library/package_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/registration.h"

namespace {

const char kPath[] = "C:\\ProgramData\\Lockheed Martin\\Prepar3D v5\\add-ons.cfg";
const char kTitle[] = "My Field";
const char kFolder[] = "C:\\Addons\\Field";

const std::string kOther = "[Package.0]\r\nPATH=C:\\Addons\\Other\r\nTITLE=Other\r\n\r\n";
// The product's package in another spelling: a separator ends the PATH and the TITLE is in small
// letters. It must still match both kFolder and kTitle.
const std::string kOwn = "[Package.1]\r\nPATH=C:\\Addons\\Field\\\r\nTITLE=my field\r\n\r\n";
// Has the product's folder and no TITLE, which counts as the product's package for ADD and REMOVE
// alike.
const std::string kUntitled = "[Package.1]\r\nPATH=C:\\Addons\\Field\r\nACTIVE=true\r\n\r\n";
// The product's folder under another title: status 98 both ways, yet REMOVE cuts it.
const std::string kRenamed = "[Package.1]\r\nPATH=C:\\Addons\\Field\r\nTITLE=Old Name\r\n\r\n";
// The product's title with another folder: status 98 both ways, and REMOVE leaves it alone.
const std::string kSameName = "[Package.1]\r\nPATH=C:\\Elsewhere\r\nTITLE=My Field\r\n\r\n";

struct PackageCase {
  const char* name;
  bool add;
  std::string list;
  PackageAction action;
  int32_t exitStatus;
  std::string message;
};

// GoogleTest finds this overload by the namespace of PackageCase and prints the name of a failed
// case; without it the parameter would be shown as raw bytes.
void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class DecidePackageEditTest : public testing::TestWithParam<PackageCase> {};

TEST_P(DecidePackageEditTest, AsForTheSceneryLibrary) {
  const PackageCase& c = GetParam();
  const PackageList list = ReadPackageList(c.list);
  // The same list serves the match and the decision, because the match holds indexes into it.
  const PackageOutcome outcome = DecidePackageEdit({c.add, kPath, kTitle, kFolder}, c.list, list,
                                                   FindPackage(list, kTitle, kFolder));
  EXPECT_EQ(outcome.action, c.action);
  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  EXPECT_EQ(outcome.message, c.message);
  // Holds in both directions: a cut always names at least one package, and no other action leaves
  // indexes behind.
  EXPECT_EQ(outcome.cut.empty(), outcome.action != PackageAction::kCut);
  for (const size_t index : outcome.cut) {
    // Guards against the worst mistake, cutting a package that belongs to another folder, whatever
    // the case's own expectations are.
    EXPECT_TRUE(IsSameFolder(list.packages[index].path, kFolder));
  }
}

TEST(DecidePackageEditTest, RemoveCutsEveryPackageOfTheFolderInAnySpelling) {
  const std::string slashes = "[Package.2]\r\nPATH=C:/Addons/Field/\r\nTITLE=My Field\r\n";
  // Names the folder by way of "X\..", so folders have to be compared after such steps are
  // resolved. It has no TITLE and thus never causes 98.
  const std::string dots = "[Package.3]\r\nPATH=C:\\Addons\\X\\..\\Field\r\n";
  const std::string renamed = "[Package.4]\r\nPATH=c:\\addons\\field\r\nTITLE=Old\r\n";
  // The indexes in cut are positions in the text and not package numbers. In the second case kOwn
  // is headed [Package.1] but comes first, so the cut is 0, 2 and 3, and kOther at position 1
  // stays. In the last case the package at position 0 shares only the title and stays, while the
  // untitled one at 1 is cut with status 0.
  const struct {
    const char* name;
    std::string list;
    std::vector<size_t> cut;
    int32_t exitStatus;
  } cases[] = {
      {"listed twice, once with a final separator", kOther + kOwn + kUntitled, {1, 2}, 0},
      {"in three spellings", kOwn + kOther + slashes + dots, {0, 2, 3}, 0},
      {"one of them under another title", slashes + renamed + kOther, {0, 1}, 98},
      {"the title elsewhere too", kSameName + dots, {1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageList list = ReadPackageList(c.list);
    const PackageOutcome outcome = DecidePackageEdit({false, kPath, kTitle, kFolder}, c.list,
                                                     list, FindPackage(list, kTitle, kFolder));
    EXPECT_EQ(outcome.action, PackageAction::kCut);
    EXPECT_EQ(outcome.cut, c.cut);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    // REMOVE has something to tell exactly when it ends with 98, even though the cut is made in
    // every case here.
    EXPECT_EQ(outcome.message.empty(), c.exitStatus == 0);
  }
}

// Built with ConflictMessage itself, so the cases check which conflict is told and for which title
// and folder, and do not repeat its wording.
const std::string kSameNameMessage = ConflictMessage(RegistrationState::TitleRegistered, kTitle,
                                                     kFolder);
const std::string kSameFolderMessage =
    ConflictMessage(RegistrationState::FolderRegistered, kTitle, kFolder);

INSTANTIATE_TEST_SUITE_P(
    Cases, DecidePackageEditTest,
    testing::Values(
        PackageCase{"AddToAnEmptyList", true, "", PackageAction::kAppend, 0, ""},
        PackageCase{"AddBesideAnother", true, kOther, PackageAction::kAppend, 0, ""},
        PackageCase{"AddWhatIsThere", true, kOther + kOwn, PackageAction::kNone, 0, ""},
        PackageCase{"AddAFolderListedWithoutATitle", true, kUntitled, PackageAction::kNone,
                    0, ""},
        PackageCase{"AddAFolderListedUnderAnotherTitle", true, kRenamed,
                    PackageAction::kNone, 98, kSameFolderMessage},
        PackageCase{"AddATitleListedWithAnotherFolder", true, kSameName,
                    PackageAction::kNone, 98, kSameNameMessage},
        PackageCase{"AddTheFoldersOwnPackageDecides", true, kSameName + kOwn,
                    PackageAction::kNone, 0, ""},
        PackageCase{"RemoveWhatIsThere", false, kOther + kOwn, PackageAction::kCut, 0, ""},
        PackageCase{"RemoveAPackageWithoutATitle", false, kUntitled, PackageAction::kCut, 0,
                    ""},
        PackageCase{"RemoveWhatIsNotThere", false, kOther, PackageAction::kNone, 0, ""},
        PackageCase{"RemoveFromAnEmptyList", false, "", PackageAction::kNone, 0, ""},
        PackageCase{"RemoveAFolderListedUnderAnotherTitle", false, kOther + kRenamed,
                    PackageAction::kCut, 98,
                    std::string("The package [Package.1] (line 5) of ") + kPath +
                        " was removed: its PATH is 'C:\\Addons\\Field', although its TITLE is "
                        "not 'My Field'.\r\n"},
        PackageCase{"RemoveATitleListedWithAnotherFolder", false, kSameName,
                    PackageAction::kNone, 98,
                    std::string("Nothing was removed from ") + kPath +
                        ", because the title 'My Field' is registered there with another "
                        "folder, and no package names the folder 'C:\\Addons\\Field'.\r\n"}),
    [](const testing::TestParamInfo<PackageCase>& param) { return param.param.name; });

TEST(SemicolonRefusalTest, TitleOrFolderThatReadersWouldCut) {
  // A semicolon is refused wherever it stands, even as the whole title or in the middle of a
  // folder's name.
  const struct {
    const char* title;
    const char* folder;
    const char* refused;  // "title", "folder" or "" for none
  } cases[] = {
      {"My Field", "C:\\Addons\\Field", ""},
      {"My Field; Deluxe", "C:\\Addons\\Field", "title"},
      {";", "C:\\Addons\\Field", "title"},
      {"My Field", "C:\\Addons\\Field;2", "folder"},
      {"My Field", "C:\\Add;ons\\Field", "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " | " + c.folder);
    const std::string refusal = SemicolonRefusal(kPath, c.title, c.folder);
    // The start of the message tells which of the two was refused; for a case without a refusal
    // this text is not used.
    const std::string named = std::string("The product ") + c.refused + " '";
    EXPECT_EQ(refusal.empty(), std::string(c.refused).empty());
    if (!refusal.empty()) {
      EXPECT_TRUE(refusal.starts_with(named)) << refusal;
      EXPECT_NE(refusal.find(std::string("Nothing was added to ") + kPath), std::string::npos);
    }
  }
}

TEST(PackageListProblemTest, RefusesOnlyWhatTouchesTheProductOrIsNoList) {
  const std::string notChanged = " The package list was not changed.\r\n";
  const struct {
    const char* name;
    std::string text;
    std::string problem;
  } cases[] = {
      {"empty", "", ""},
      {"comments alone", "; nothing yet\r\n", ""},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Package.0]\r\nTITLE=Caf\xC3\xA9\r\n", ""},
      {"UTF-16", std::string("\xFF\xFE[\0P\0", 6),
       std::string(kPath) + " is written in UTF-16 (it begins with a byte order mark), which "
                            "this tool cannot edit: the package list is read as UTF-8." +
           notChanged},
      {"UTF-32", std::string("\xFF\xFE\0\0[\0\0\0", 8),
       std::string(kPath) + " is written in UTF-32 (it begins with a byte order mark), which "
                            "this tool cannot edit: the package list is read as UTF-8." +
           notChanged},
      {"a stray byte in another package", "[Package.0]\r\nTITLE=Caf\xE9\r\n" + kOwn, ""},
      {"an odd line in another package", "[Package.0]\r\nPATH=C:\\A\r\nroot:x:0:0\r\n" + kOwn,
       ""},
      {"an odd line before any section", "odd\r\n[DiscoveryPath.0]\r\nPATH=C:\\D\r\n", ""},
      {"a stray byte in the product's package", kOther + kOwn + "X=\xE9\r\n",
       std::string(kPath) + " is no UTF-8 text in the product's package [Package.1] (line 5): "
                            "its byte 107 (0xE9) begins no valid character, and the package "
                            "list is read as UTF-8." + notChanged},
      {"an odd line in the product's package", kOther + kOwn + "odd\r\n",
       std::string(kPath) + " holds a line in the product's package [Package.1] (line 5) that "
                            "belongs in no package list: its line 9 is neither a section head, "
                            "a key=value line, a comment nor empty." + notChanged},
      {"no package list at all", "root:x:0:0\nbin:x:1:1\n[General]\n",
       std::string(kPath) + " does not look like a package list: it has no [Package.N] or "
                            "[DiscoveryPath.N] section." + notChanged},
      {"the title in the Windows code page", "[Package.0]\r\nPATH=C:\\B\r\nTITLE=My F\xEEld\r\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageList list = ReadPackageList(c.text);
    // An empty problem means that the list may be edited, so the cases with "" are as important as
    // the refusals: trouble in another's package must not keep the product from being added or
    // removed.
    EXPECT_EQ(PackageListProblem(kPath, c.text, list, FindPackage(list, kTitle, kFolder), kTitle,
                                 kFolder),
              c.problem);
  }
}

TEST(PackageListProblemTest, ProductNamedInTheWindowsCodePageIsRefused) {
  // Here é is the two bytes C3 A9, while the lists below have the single byte E9. Refusal
  // therefore depends on encoding the product's name before it is compared.
  const char title[] = "Caf\xC3\xA9 Field";
  const char folder[] = "C:\\Addons\\Caf\xC3\xA9";
  // The first two cases also change the case of letters or the separators, so the comparison has
  // to be as lenient as for UTF-8 names. The third has a stray byte but names another product, and
  // the last names this one in proper UTF-8; neither may be refused.
  const struct {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"its TITLE", "[Package.0]\r\nPATH=C:\\Other\r\nTITLE=caf\xE9 field\r\n", true},
      {"its PATH", "[Package.0]\r\nPATH=C:/Addons/Caf\xE9/\r\nTITLE=Other\r\n", true},
      {"another TITLE", "[Package.0]\r\nPATH=C:\\Other\r\nTITLE=Th\xE9 Other\r\n", false},
      {"its TITLE in UTF-8", std::string("[Package.0]\r\nPATH=C:\\Other\r\nTITLE=") + title +
                                 "\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageList list = ReadPackageList(c.text);
    const std::string problem =
        PackageListProblem(kPath, c.text, list, FindPackage(list, title, folder), title, folder);
    EXPECT_EQ(!problem.empty(), c.refused) << problem;
    EXPECT_EQ(problem.find('\xE9'), std::string::npos);  // its bytes are never quoted
  }
}

TEST(OneRegistrationTest, MessagesSayHowToMoveTheProduct) {
  // The whole text is compared, because the two paths and the two prefixes are easily swapped: the
  // first path is where the folder stands already, the last is the list left unchanged.
  EXPECT_EQ(RegisteredInLibraryMessage("P3Dv5", "C:\\P3D\\scenery.cfg", "C:\\P3D\\add-ons.cfg",
                                       kFolder),
            "The folder 'C:\\Addons\\Field' is registered in C:\\P3D\\scenery.cfg already, and a "
            "product is registered once: in scenery.cfg or as an add-on package, never both. To "
            "move it, run REMOVE with sim:P3Dv5, then ADD with pkg:P3Dv5. Nothing was added to "
            "C:\\P3D\\add-ons.cfg.\r\n");
  // The opposite direction, with another simulator name, which shows that the name in both
  // commands comes from the argument.
  EXPECT_EQ(RegisteredAsPackageMessage("P3Dv4", "C:\\P3D\\add-ons.cfg", "C:\\P3D\\scenery.cfg",
                                       kFolder),
            "The folder 'C:\\Addons\\Field' is registered as an add-on package in "
            "C:\\P3D\\add-ons.cfg already, and a product is registered once: in scenery.cfg or "
            "as an add-on package, never both. To move it, run REMOVE with pkg:P3Dv4, then ADD "
            "with sim:P3Dv4. Nothing was added to C:\\P3D\\scenery.cfg.\r\n");
}

}  // namespace
