// The health of a package list: each kind found at its package, the cut of
// the packages whose folders are gone, the components of add-on.xml, and a
// folder registered in two files.
#include "library/package_check.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using State = FolderProbe::State;

// A package section; its title "Product <titled>", by default its number.
std::string Package(const std::string& number, const std::string& folder,
                    const std::string& titled = "") {
  return "[Package." + number + "]\r\nPATH=" + folder + "\r\nTITLE=Product " +
         (titled.empty() ? number : titled) +
         "\r\nACTIVE=true\r\nREQUIRED=false\r\n\r\n";
}

// A healthy package: its folder is there and holds a SimBase.Document with one component.
PackageProbe Healthy() {
  PackageProbe probe;
  // Every field below has to be in order at once: the cases start from this probe and spoil a
  // single thing, so a finding beyond the expected one would point at the wrong rule.
  probe.folder = {State::kThere, false, false};
  probe.descriptionThere = true;
  probe.simBaseDocument = true;
  // The count, the one path and the one entry of componentFolders describe the same component. A
  // case that takes the component away has to empty both members, as noComponent does.
  probe.components = {1, {"scenery"}, {true}};
  probe.componentFolders = {{State::kThere, false, true}};
  return probe;
}

// "<where> <kind>" of each finding.
std::vector<std::string> Found(const std::vector<Finding>& findings) {
  std::vector<std::string> found;
  // Only place and kind are kept, in the order found. A comparison therefore fails on a changed
  // order or an extra finding, but not on a reworded sentence.
  for (const Finding& finding : findings)
    found.push_back(finding.where + " " + std::string(FindingKindName(finding.kind)));
  return found;
}

// packages and discoveries go by position in the text, not by the number in the head: the first
// probe belongs to the first section of its sort. "package number twice" therefore needs two
// probes although its heads are 0 and 00.
struct ListCase {
  const char* name;
  std::string text;
  std::vector<PackageProbe> packages;
  std::vector<FolderProbe> discoveries;
  std::vector<std::string> found;
};

TEST(PackageCheckTest, EachKindIsFoundAtItsPackage) {
  const std::string two = Package("0", "C:\\Addons\\One") + Package("1", "C:\\Addons\\Two");
  // Only the folder is set. The case expects missing-folder alone, so what the other members say
  // of add-on.xml must add no finding of its own once the folder is gone.
  PackageProbe gone;
  gone.folder = {State::kNotFound, false, false};
  // No answer is kept apart from not found: it is told as drive-missing, and the repair test below
  // expects such a package to stay in the list.
  PackageProbe silent;
  silent.folder = {State::kNoAnswer, false, false};
  PackageProbe noXml = Healthy();
  noXml.descriptionThere = false;
  PackageProbe broken = Healthy();
  broken.descriptionProblem = "is not well-formed XML (line 3, column 7: mismatched tag)";
  PackageProbe notSimBase = Healthy();
  notSimBase.simBaseDocument = false;
  PackageProbe noComponent = Healthy();
  // Not a single component in a SimBase.Document is told as package-description, the same kind as
  // a missing or broken add-on.xml, whereas a component whose folder is gone counts as
  // missing-folder.
  noComponent.components = {};
  noComponent.componentFolders = {};
  PackageProbe componentGone = Healthy();
  componentGone.componentFolders = {{State::kNotFound, false, false}};
  const std::string discovery = "[DiscoveryPath.0]\r\nPATH=D:\\Packages\r\nACTIVE=true\r\n";
  // Differs from discovery in ACTIVE alone, written in capitals. With the same missing folder it
  // must give no finding, so the value has to be understood in any case of letters.
  const std::string inactive = "[DiscoveryPath.0]\r\nPATH=D:\\Packages\r\nACTIVE=FALSE\r\n";

  const ListCase cases[] = {
      {"healthy", two, {Healthy(), Healthy()}, {}, {}},
      {"missing folder", two, {Healthy(), gone}, {}, {"[Package.1] missing-folder"}},
      {"drive missing", two, {silent, Healthy()}, {}, {"[Package.0] drive-missing"}},
      {"no add-on.xml", two, {noXml, Healthy()}, {}, {"[Package.0] package-description"}},
      {"not well-formed", two, {Healthy(), broken}, {}, {"[Package.1] package-description"}},
      {"not a SimBase.Document", two, {notSimBase, Healthy()}, {},
       {"[Package.0] package-description"}},
      {"no component", two, {noComponent, Healthy()}, {}, {"[Package.0] package-description"}},
      {"component folder gone", two, {componentGone, Healthy()}, {},
       {"[Package.0] missing-folder"}},
      {"package number twice",
       Package("0", "C:\\Addons\\One") + Package("00", "C:\\Addons\\Two"),
       {Healthy(), Healthy()}, {},
       {"[Package.0] package-number", "[Package.00] package-number"}},
      {"listed twice", Package("0", "C:\\Addons\\One") + Package("1", "c:/addons/one/"),
       {Healthy(), Healthy()}, {},
       {"[Package.0] registered-twice", "[Package.1] registered-twice"}},
      {"no PATH", Package("0", "C:\\Addons\\One") + "[Package.1]\r\nTITLE=Nothing\r\n",
       {Healthy(), Healthy()}, {}, {"[Package.1] missing-key"}},
      {"a head in other letters", "[package.0]\r\nPATH=C:\\Gone\r\n", {gone}, {},
       {"line 1 missing-folder"}},
      {"discovery folder gone", discovery + two, {Healthy(), Healthy()},
       {{State::kNotFound, false, false}}, {"line 1 missing-folder"}},
      {"inactive discovery folder", inactive + two, {Healthy(), Healthy()},
       {{State::kNotFound, false, false}}, {}},
      {"unreadable line", two + "junk\r\n", {Healthy(), Healthy()}, {},
       {"line 13 unreadable-line"}},
      {"not UTF-8", Package("0", "C:\\Addons\\Caf\xE9"), {Healthy()}, {},
       {"line 2 encoding"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The list has to be read from the same text that is handed on beside it, since the check
    // takes both and places its findings by lines of that text.
    const PackageList list = ReadPackageList(c.text);
    EXPECT_EQ(Found(CheckPackageListText(c.text, list, c.packages, c.discoveries)), c.found);
  }
}

// Folders 0 and 2 are gone and 3 gives no answer, so 1, 3 and 4 stay and become 0, 1 and 2.
TEST(PackageCheckTest, RepairCutsTheGonePackagesAndNumbersTheOthersDown) {
  // The comment line at the top belongs to no package and must come through the cut untouched.
  const std::string text = "; my list\r\n" + Package("0", "C:\\Gone") + Package("1", "C:\\Kept") +
                           Package("2", "C:\\Gone2") + Package("3", "Q:\\Silent") +
                           Package("4", "C:\\Last");
  PackageProbe gone;
  gone.folder = {State::kNotFound, false, false};
  PackageProbe silent;
  silent.folder = {State::kNoAnswer, false, false};
  const PackageList list = ReadPackageList(text);
  const std::vector<Finding> findings =
      CheckPackageListText(text, list, {gone, Healthy(), gone, silent, Healthy()}, {});
  // The repair rewrites its argument in place, so it gets a copy of the very text the findings
  // were drawn from, and text itself stays as it was.
  std::string repaired = text;
  const std::vector<Finding> removed = RepairPackageListText(repaired, findings);
  // Removed packages are named by the numbers they had before the cut: the second is [Package.2],
  // although that number belongs to another package afterwards.
  EXPECT_EQ(Found(removed),
            (std::vector<std::string>{"[Package.0] removed", "[Package.2] removed"}));
  // The titles still say 1, 3 and 4: renumbering touches the heads alone.
  EXPECT_EQ(repaired, "; my list\r\n" + Package("0", "C:\\Kept", "1") +
                          Package("1", "Q:\\Silent", "3") + Package("2", "C:\\Last", "4"));
  // Nothing to cut: not a byte changes.
  std::string again = repaired;
  EXPECT_TRUE(RepairPackageListText(again, {}).empty());
  EXPECT_EQ(again, repaired);
}

TEST(PackageCheckTest, ComponentsAndTheirPaths) {
  using Elements = std::vector<std::pair<std::string, std::string>>;
  const std::string component = "SimBase.Document/AddOn.Component";
  const std::string path = component + "/Path";
  // In each case paths is as long as count: a component without a path adds "", so that the path
  // at an index belongs to the component at that index.
  const struct {
    const char* name;
    Elements elements;  // as a parser hands them over, in document order
    size_t count;
    std::vector<std::string> paths;
  } cases[] = {
      {"two components, white space around a path dropped",
       {{"SimBase.Document", ""}, {component, ""}, {component + "/Category", "Scenery"},
        {path, "scenery"}, {component, "\r\n"}, {path, " C:\\A&B\r\n"}},
       2, {"scenery", "C:\\A&B"}},
      {"a component without a path",
       {{"SimBase.Document", ""}, {component, ""}, {component + "/Name", "x"}}, 1, {""}},
      {"the first path of a component counts",
       {{component, ""}, {path, "first"}, {path, "second"}}, 1, {"first"}},
      {"a path before any component, or deeper, is none",
       {{"SimBase.Document/Path", "x"}, {component, ""}, {path + "/Path", "deep"}}, 1, {""}},
      {"a longer name, another root, no component",
       {{"SimBase.Document/AddOn.ComponentList", ""}, {"AddOn.Component", ""},
        {"AddOn.Component/Path", "x"}},
       0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddOnComponents components;
    // The elements go one by one into the same object, and a Path belongs to the component begun
    // last. In the first case the count goes to 1, "scenery" fills the first path, the next
    // component raises the count to 2, and the trimmed "C:\A&B" fills the second.
    for (const auto& [elementPath, text] : c.elements)
      TakeComponentElement(elementPath, text, &components);
    EXPECT_EQ(components.count, c.count);
    EXPECT_EQ(components.paths, c.paths);
  }
  // A relative path is joined to the package folder; one with a drive or a server of its own
  // replaces it.
  EXPECT_EQ(ComponentFolder("C:\\Addons\\Pkg", "scenery\\world"),
            "C:\\Addons\\Pkg\\scenery\\world");
  EXPECT_EQ(ComponentFolder("C:\\Addons\\Pkg\\", "D:\\Else"), "D:\\Else");
  EXPECT_EQ(ComponentFolder("C:\\Addons\\Pkg", "\\\\server\\share"), "\\\\server\\share");
}

TEST(PackageCheckTest, AFolderInTwoFilesIsFoundInEach) {
  const std::vector<std::string> files = {"scenery.cfg", "add-ons.cfg", "roaming add-ons.cfg"};
  // The first member is the index into files. The folder Field stands in files 0 and 1 in
  // different spellings, while Twice stands two times in file 1 alone.
  const std::vector<RegisteredFolder> folders = {
      {0, "[Area.001]", 10, "C:\\Addons\\Field"},
      {0, "[Area.002]", 90, "C:\\Addons\\Only"},
      {1, "[Package.0]", 5, "c:/addons/field/"},
      {1, "[Package.1]", 60, "C:\\Addons\\Twice"},
      {1, "[Package.2]", 90, "C:\\Addons\\Twice"},
      {2, "[Package.0]", 5, "C:\\Addons\\Elsewhere"},
  };
  const std::vector<std::vector<Finding>> found = CheckRegisteredAcrossFiles(folders, files);
  // An assertion that ends the test, because the lines after it index found. There is one entry
  // for each file, even for one without findings.
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(Found(found[0]), std::vector<std::string>{"[Area.001] registered-twice"});
  // Packages 1 and 2 share a folder but are not reported here: a repeat within one file is no
  // finding of this check.
  EXPECT_EQ(Found(found[1]), std::vector<std::string>{"[Package.0] registered-twice"});
  EXPECT_TRUE(found[2].empty());
  EXPECT_NE(found[0][0].sentence.find("[Package.0] of add-ons.cfg"), std::string::npos)
      << found[0][0].sentence;
}

}  // namespace
