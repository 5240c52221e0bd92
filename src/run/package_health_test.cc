// pkg:<name> CHECK and REPAIR of a package list: each kind found at its
// package and in its file, the gone packages cut and the others numbered
// down, and a folder both in scenery.cfg and in the list.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/package_health.h"
#include "testing/finding_lines.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that contains from is not
  // replaced again. An empty from would match at every position, so it must not be given.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The number is text so that a test can write "01". It also goes into the title, which keeps the
// old number when a repair renumbers the section.
std::string Package(const std::string& number, const std::string& folder) {
  return "[Package." + number + "]\r\nPATH=" + folder + "\r\nTITLE=Product " + number +
         "\r\nACTIVE=true\r\nREQUIRED=false\r\n\r\n";
}

std::string AddOnXml(const std::string& componentPath) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SimBase.Document Type=\"AddOnXml\" "
         "version=\"4,0\" id=\"add-on\">\r\n<AddOn.Name>Good</AddOn.Name>\r\n<AddOn.Component>"
         "\r\n<Category>Scenery</Category>\r\n<Path>" +
         componentPath + "</Path>\r\n</AddOn.Component>\r\n</SimBase.Document>\r\n";
}

// The list lives in "sim" of a scratch folder, beside the package folders: "Good" (a
// SimBase.Document whose component is its scenery subfolder), "Other" (likewise), "NoXml",
// "NotSimBase", "NoComponent" and "LostComponent" (whose component folder is gone). In a
// text, <dir> stands for the scratch folder as the tool sees it.
class PackageHealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parent comes before its subfolder, as "Good" before "Good/scenery". "NoXml" is made here
    // and given no file below.
    for (const char* folder : {"sim", "dosdevices", "Good", "Good/scenery", "Other",
                               "Other/scenery", "NoXml", "NotSimBase", "NoComponent",
                               "LostComponent", "Broken"}) {
      ASSERT_TRUE(MakeFolder(folder_.Join(folder))) << folder;
    }
    WriteBytes(folder_.Join("Good/add-on.xml"), AddOnXml("scenery"));
    // This component is given by its full path and that of "Good" relative to the package, so a
    // healthy list covers both forms.
    WriteBytes(folder_.Join("Other/add-on.xml"), AddOnXml(Expand("<dir>/Other/scenery")));
    WriteBytes(folder_.Join("NotSimBase/add-on.xml"), "<?xml version=\"1.0\"?><Other/>");
    // The root element is right and no component follows, so the missing component is the one
    // thing to find.
    WriteBytes(folder_.Join("NoComponent/add-on.xml"),
               "<SimBase.Document><AddOn.Name>x</AddOn.Name></SimBase.Document>");
    WriteBytes(folder_.Join("LostComponent/add-on.xml"), AddOnXml("gone"));
    WriteBytes(folder_.Join("Broken/add-on.xml"),
               "<?xml version=\"1.0\"?>\r\n<SimBase.Document>\r\n<AddOn.Component>\r\n"
               "</SimBase.Document>\r\n");
  }

  std::string Expand(const std::string& text) const {
    return Replaced(text, "<dir>", ToolVisiblePath(folder_.path()));
  }
  std::string List() const { return folder_.Join("sim/add-ons.cfg"); }

  struct Outcome {
    int32_t status;
    std::string output;
    std::string errors;
  };
  // Runs the check or the repair on the "sim" folder and captures both streams, so that a test can
  // compare what was printed as well as the status.
  Outcome Run(bool repair) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int32_t status =
        CheckPackageHealth({ToolVisiblePath(folder_.Join("sim")), "P3Dv5", repair});
    std::string output = ::testing::internal::GetCapturedStdout();
    return {status, output, ::testing::internal::GetCapturedStderr()};
  }
  // "<file name> <where> <kind>" of each line of output.
  static std::vector<std::string> Findings(const std::string& output) {
    // Reduces each line to file, place and kind, which leaves the tests independent of the wording
    // of the messages.
    std::vector<std::string> findings;
    for (const FindingLine& line : FindingLines(output))
      findings.push_back(FileNameOf(line) + " " + line.where + " " + line.kind);
    return findings;
  }

  TempFolder folder_;
};

// Keeps <dir> unexpanded, as the scratch folder does not exist until a test's fixture is made.
const std::string kHealthy = Package("0", "<dir>/Good") + Package("1", "<dir>/Other");

TEST_F(PackageHealthTest, CheckFindsEachKindAtItsPackageAndWritesNothing) {
  const struct {
    const char* name;
    std::string list;
    std::string library;  // scenery.cfg beside it; none when ""
    // Expected in printed order: scenery.cfg before the list, then by position in the file, then
    // by kind.
    std::vector<std::string> findings;
  } cases[] = {
      {"healthy", kHealthy, "", {}},
      {"missing folder", kHealthy + Package("2", "<dir>/Gone"), "",
       {"add-ons.cfg [Package.2] missing-folder"}},
      {"no add-on.xml", kHealthy + Package("2", "<dir>/NoXml"), "",
       {"add-ons.cfg [Package.2] package-description"}},
      {"not a SimBase.Document", kHealthy + Package("2", "<dir>/NotSimBase"), "",
       {"add-ons.cfg [Package.2] package-description"}},
      {"not well-formed", kHealthy + Package("2", "<dir>/Broken"), "",
       {"add-ons.cfg [Package.2] package-description"}},
      {"no component", kHealthy + Package("2", "<dir>/NoComponent"), "",
       {"add-ons.cfg [Package.2] package-description"}},
      {"component folder gone", kHealthy + Package("2", "<dir>/LostComponent"), "",
       {"add-ons.cfg [Package.2] missing-folder"}},
      {"package number twice", kHealthy + Package("01", "<dir>/NoXml"), "",
       {"add-ons.cfg [Package.1] package-number", "add-ons.cfg [Package.01] package-description",
        "add-ons.cfg [Package.01] package-number"}},
      {"discovery folder gone",
       "[DiscoveryPath.0]\r\nPATH=" + std::string("<dir>/Packages") + "\r\nACTIVE=true\r\n\r\n" +
           kHealthy,
       "", {"add-ons.cfg line 1 missing-folder"}},
      {"in scenery.cfg and the list", kHealthy,
       "[Area.001]\r\nTitle=Good\r\nLocal=<dir>/Good/\r\nLayer=1\r\nActive=TRUE\r\n",
       {"scenery.cfg [Area.001] registered-twice", "add-ons.cfg [Package.0] registered-twice"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(List(), Expand(c.list));
    // Clears what an earlier case left, which would otherwise add its areas to this one. Removing
    // a file that is not there is no error.
    std::filesystem::remove(folder_.Join("sim/scenery.cfg"));
    // The area's folder ends in a slash and the package's PATH does not; they must still count as
    // one folder.
    if (!c.library.empty()) WriteBytes(folder_.Join("sim/scenery.cfg"), Expand(c.library));
    const Outcome check = Run(false);
    EXPECT_EQ(check.status, c.findings.empty() ? 0 : 2) << check.errors;
    // For the number given twice, [Package.1] and [Package.01] both stand for 1 and each is
    // reported. The second also lacks its add-on.xml, so it has two findings, ordered by kind.
    EXPECT_EQ(Findings(check.output), c.findings);
    EXPECT_EQ(ReadBytes(List()), Expand(c.list));
    // The listing shows that a check leaves no copy or temporary file beside the list.
    EXPECT_EQ(ListFolder(folder_.Join("sim")), c.library.empty() ? "add-ons.cfg\n"
                                                                 : "add-ons.cfg\nscenery.cfg\n");
  }
}

TEST_F(PackageHealthTest, ADescriptionThatIsNotWellFormedNamesItsLine) {
  WriteBytes(List(), Expand(kHealthy + Package("2", "<dir>/Broken")));
  const Outcome check = Run(false);
  EXPECT_EQ(check.status, 2) << check.errors;
  EXPECT_NE(check.output.find("is not well-formed XML (line 4, column "), std::string::npos)
      << check.output;
}

TEST_F(PackageHealthTest, RepairCutsTheGonePackagesNumbersTheRestDownAndKeepsACopy) {
  // Packages 0 and 3 are gone, so 1, 2 and 4 must become 0, 1 and 2. "LostComponent" has its own
  // folder and lacks just that of its component.
  const std::string list = Package("0", "<dir>/Gone") + Package("1", "<dir>/Good") +
                           Package("2", "<dir>/LostComponent") + Package("3", "<dir>/Gone2") +
                           Package("4", "<dir>/Other");
  WriteBytes(List(), Expand(list));
  const Outcome repair = Run(true);
  EXPECT_EQ(repair.status, 0) << repair.errors;
  // The removed packages are named by the numbers they had before the repair: the last one is
  // [Package.3], though three packages remain.
  EXPECT_EQ(Findings(repair.output),
            (std::vector<std::string>{"add-ons.cfg [Package.0] removed",
                                      "add-ons.cfg [Package.3] removed"}));
  // A component's folder is never a reason to cut its package.
  const std::string expected = Replaced(
      Replaced(Replaced(Package("1", "<dir>/Good") + Package("2", "<dir>/LostComponent") +
                            Package("4", "<dir>/Other"),
                        "[Package.1]", "[Package.0]"),
               "[Package.2]", "[Package.1]"),
      "[Package.4]", "[Package.2]");
  // The expected text is made by renaming the heads from the lowest up, 1 to 0, 2 to 1, then 4 to
  // 2. In the other order the new [Package.1] would be renamed again. The titles keep their old
  // numbers.
  EXPECT_EQ(ReadBytes(List()), Expand(expected));
  std::vector<std::string> copies;
  // The rest of the copy's name is not fixed, so it is searched for by its beginning; exactly one
  // copy with the bytes from before the repair must be there.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Join("sim"))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("add-ons_beforerepair_")) copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1U);
  EXPECT_EQ(ReadBytes(folder_.Join("sim/" + copies[0])), Expand(list));

  // The lost component is still reported after the repair, now at number 1, because a repair
  // leaves such a package in the list.
  const Outcome check = Run(false);
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(Findings(check.output),
            std::vector<std::string>{"add-ons.cfg [Package.1] missing-folder"});
  // With no package left to cut, a second repair prints nothing and leaves the bytes as they were,
  // although a check still has a finding.
  const Outcome again = Run(true);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(ReadBytes(List()), Expand(expected));
}

TEST_F(PackageHealthTest, AListThatCannotBeReadGivesOne) {
  // A folder under the list's name counts as being there, so the list is not passed over as
  // absent, yet it cannot be read as a file.
  ASSERT_TRUE(MakeFolder(List()));
  for (const bool repair : {false, true}) {
    const Outcome run = Run(repair);
    // Both modes must give 1 and tell why on standard error, with nothing on standard output that
    // could be taken for a result.
    EXPECT_EQ(run.status, 1) << repair;
    EXPECT_EQ(run.output, "") << repair;
    EXPECT_NE(run.errors, "") << repair;
  }
}

}  // namespace
