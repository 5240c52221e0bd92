/*
 * Checks reading, searching, numbering, appending and cutting on package lists held in memory.
 * Tests with a table of cases put the running row into SCOPED_TRACE, so a failure tells which one
 * broke. The edit tests read a text, change it and compare the whole result byte for byte. The
 * texts are strings or literals that outlive the lists read from them, because a list's values are
 * views into its text.
 */
#include "library/package_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A list as the simulator leaves it: a discovery path, then two packages.
const std::string kList =
    "[DiscoveryPath.0]\r\n"
    "PATH=C:\\Users\\pilot\\Documents\\Prepar3D v5 Add-ons\r\n"
    "TITLE=Default\r\n"
    "ACTIVE=true\r\n"
    "\r\n"
    "[Package.0]\r\n"
    "PATH=C:\\Addons\\Mesh\r\n"
    "TITLE=Mesh\r\n"
    "ACTIVE=true\r\n"
    "REQUIRED=false\r\n"
    "\r\n"
    "[Package.1]\r\n"
    "PATH=C:\\Addons\\Airport\r\n"
    "TITLE=Airport\r\n"
    "ACTIVE=false\r\n"
    "REQUIRED=false\r\n";

// Copies the numbers as the heads write them, so "007" and "7" stay different in a comparison.
std::vector<std::string> Numbers(const PackageList& list) {
  std::vector<std::string> numbers;
  for (const PackageSection& section : list.packages) numbers.emplace_back(section.number);
  return numbers;
}

// The blank line before the next head belongs to the package above it, which is why the expected
// section ends with two line ends. The last package runs to the end of the text.
TEST(ReadPackageListTest, ReadsPackagesTheirKeysAndBounds) {
  const PackageList list = ReadPackageList(kList);
  ASSERT_EQ(list.packages.size(), 2u);
  EXPECT_EQ(list.lineEnd, "\r\n");
  EXPECT_EQ(list.strayLine, 0u);
  const PackageSection& mesh = list.packages[0];
  EXPECT_EQ(mesh.number, "0");
  EXPECT_EQ(mesh.path, "C:\\Addons\\Mesh");
  EXPECT_EQ(mesh.title, "Mesh");
  EXPECT_EQ(mesh.active, "true");
  EXPECT_EQ(kList.substr(mesh.start, mesh.end - mesh.start),
            "[Package.0]\r\nPATH=C:\\Addons\\Mesh\r\nTITLE=Mesh\r\nACTIVE=true\r\n"
            "REQUIRED=false\r\n\r\n");
  EXPECT_EQ(kList.substr(mesh.digits, 1), "0");
  const PackageSection& airport = list.packages[1];
  EXPECT_EQ(airport.active, "false");
  EXPECT_EQ(airport.end, kList.size());
}

// Heads with "x", "-1" or nothing for a number, and "[General]", begin no package but still end
// the one before them, so their keys are dropped. They are heads all the same, so strayLine stays
// 0. The comment that holds a "=" checks that comments are told apart before keys are looked for.
TEST(ReadPackageListTest, HeadsAndKeysInAnyLetterCaseWithBlanksAround) {
  const std::string text =
      "\xEF\xBB\xBF[package.4]\n"
      "  path =  C:\\Addons\\Lower  \n"
      "Title\t=\tLower\t\n"
      "PATH=C:\\Second\\Path\n"
      "\t[PACKAGE.007] \n"
      "; a comment= that is no key\n"
      "# another\n"
      "[Package.x]\n"
      "PATH=C:\\Not\\A\\Package\n"
      "[Package.]\n"
      "[Package.-1]\n"
      "[General]\n"
      "Title=Not a package's\n";
  const PackageList list = ReadPackageList(text);
  EXPECT_EQ(list.lineEnd, "\n");
  EXPECT_EQ(list.strayLine, 0u);
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"4", "007"}));
  const PackageSection& lower = list.packages[0];
  EXPECT_EQ(lower.start, 3u);  // after the byte order mark
  EXPECT_EQ(lower.path, "C:\\Addons\\Lower");  // the first PATH counts
  EXPECT_EQ(lower.title, "Lower");
  EXPECT_FALSE(lower.hasActive);
  const PackageSection& padded = list.packages[1];
  // The section starts at its line's first byte, here a tab, while head points past it to the
  // bracket.
  EXPECT_EQ(text.substr(padded.start, 2), "\t[");
  EXPECT_EQ(text.substr(padded.head, 13), "[PACKAGE.007]");
  EXPECT_FALSE(padded.hasPath);  // [Package.x] ends it, and its keys are no package's
  // The comments directly above the next head belong to what follows.
  EXPECT_EQ(text.substr(padded.end, 13), "; a comment= ");
}

// The first stray line is reported even when more follow. A head that lacks its "]" is such a
// line, the third in its text. The row with lone CR breaks checks that they count as line ends
// too.
TEST(ReadPackageListTest, TellsTheFirstLineThatBelongsInNoList) {
  const struct {
    const char* text;
    size_t strayLine;
  } cases[] = {
      {"", 0},
      {"\r\n  \r\n\t\r\n", 0},
      {"[Package.0]\r\nPATH=C:\\A\r\n", 0},
      {"root:x:0:0:root:/root:/bin/bash\n", 1},
      {"[Package.0]\r\nPATH=C:\\A\r\n[Package.1\r\nPATH=C:\\B\r\n", 3},
      {"[Package.0]\rPATH=C:\\A\rjust words\rmore words\r", 3},
      {"[]\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadPackageList(c.text).strayLine, c.strayLine);
  }
}

// The first break decides, whatever comes later: in the third text the LF after "a=b", in the
// fourth a CR followed by "c", so a lone CR.
TEST(ReadPackageListTest, TakesTheFilesOwnLineEnd) {
  EXPECT_EQ(ReadPackageList("").lineEnd, "\r\n");
  EXPECT_EQ(ReadPackageList("[Package.0]").lineEnd, "\r\n");
  EXPECT_EQ(ReadPackageList("a=b\nc=d\r\n").lineEnd, "\n");
  EXPECT_EQ(ReadPackageList("a=b\rc=d\r\n").lineEnd, "\r");
  EXPECT_EQ(ReadPackageList("a=b\r\nc=d\n").lineEnd, "\r\n");
}

// Folders compare by the place they name: case, slash direction, trailing slashes and "." or ".."
// steps do not matter, but a parent, a subfolder or a longer name is another folder. Titles
// compare as text, so a trailing backslash makes a difference.
TEST(FindPackageTest, FolderInAnySpellingAndTitleAsWholeValuesIgnoringCaseAndBlanks) {
  const struct {
    const char* value;
    const char* folder;
    bool same;
  } folders[] = {
      {"C:\\Addons\\Field", "C:\\Addons\\Field", true},
      {"c:\\addons\\FIELD", "C:\\Addons\\Field", true},
      {"C:\\Addons\\Field\\", "C:\\Addons\\Field", true},
      {"C:\\Addons\\Field", "C:\\Addons\\Field/", true},
      {"  C:\\Addons\\Field\t", "C:\\Addons\\Field", true},
      {"C:\\Addons\\Field\\\\", "C:\\Addons\\Field", true},
      {"C:/Addons/Field", "C:\\Addons\\Field", true},
      {"C:\\Addons\\Y\\..\\Field", "C:\\Addons\\.\\Field\\", true},
      {"Addons\\Field", "C:\\Addons\\Field", false},
      {"C:\\Addons\\Field 2", "C:\\Addons\\Field", false},
      {"C:\\Addons\\Field\\Sub", "C:\\Addons\\Field", false},
      {"C:\\Addons", "C:\\Addons\\Field", false},
      {"C:\\ADDONS\\\xC3\x89LAN", "C:\\Addons\\\xC3\xA9lan", false},  // only a to z fold
  };
  for (const auto& c : folders) {
    SCOPED_TRACE(std::string(c.value) + " | " + c.folder);
    EXPECT_EQ(IsSameFolder(c.value, c.folder), c.same);
  }
  EXPECT_TRUE(IsSameTitle(" my FIELD ", "My Field"));
  EXPECT_FALSE(IsSameTitle("My Field Pro", "My Field"));
  EXPECT_FALSE(IsSameTitle("My Field\\", "My Field"));

  // The first package has the title alone, the second the folder alone, the third both, so path
  // and title have to come from different packages.
  const PackageList list = ReadPackageList(
      "[Package.0]\r\nPATH=C:\\Other\r\nTITLE=Field\r\n"
      "[Package.1]\r\nPATH=C:\\Field\r\n"
      "[Package.2]\r\nPATH=C:\\Field\r\nTITLE=Field\r\n"
      "[DiscoveryPath.0]\r\nPATH=C:\\Lost\r\nTITLE=Lost\r\n");
  const PackageMatch match = FindPackage(list, "Field", "C:\\Field");
  EXPECT_EQ(match.path, 1);
  EXPECT_EQ(match.title, 0);
  EXPECT_EQ(match.paths, (std::vector<size_t>{1, 2}));
  // The first spelling resolves to C:\Other and adds package 0; the second stands for C:\Field and
  // adds 1 and 2.
  const PackageMatch spelt =
      FindPackage(list, "Field", std::vector<std::string>{"C:\\Other\\X\\..", "C:/Field/"});
  EXPECT_EQ(spelt.paths, (std::vector<size_t>{0, 1, 2}));
  // Folder and title both match the discovery section, but its keys are no package's.
  const PackageMatch lost = FindPackage(list, "Lost", "C:\\Lost");
  EXPECT_EQ(lost.path, -1);
  EXPECT_EQ(lost.title, -1);
}

// Gaps are not filled: 0 and 5 give 6. A discovery head's number does not count. "007" is compared
// as 7, so it beats 3 and gives a plain 8. The long rows pass what 32 and 64 bits can hold.
TEST(NextPackageNumberTest, OneAboveTheHighestWhateverItsDigits) {
  const struct {
    const char* list;
    const char* next;
  } cases[] = {
      {"", "0"},
      {"[DiscoveryPath.4]\r\n", "0"},
      {"[Package.0]\r\n[Package.1]\r\n[Package.2]\r\n", "3"},
      {"[Package.2]\r\n[Package.0]\r\n", "3"},
      {"[Package.9]\r\n", "10"},
      {"[Package.007]\r\n[Package.3]\r\n", "8"},
      {"[Package.0]\r\n[Package.5]\r\n", "6"},
      {"[Package.4294967295]\r\n", "4294967296"},
      {"[Package.99999999999999999999]\r\n[Package.12]\r\n", "100000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(NextPackageNumber(ReadPackageList(c.list)), c.next);
  }
}

// What stood in the text stays byte for byte. The row whose last line has no end gets a break
// before the new head; an empty text and a mark alone do not.
TEST(AppendPackageTest, AppendsTheSectionInTheFilesLineEnds) {
  const struct {
    const char* name;
    std::string text;
    std::string appended;
  } cases[] = {
      {"new file", "",
       "[Package.0]\r\nPATH=C:\\Addons\\Field\r\nTITLE=My Field\r\nACTIVE=true\r\n"
       "REQUIRED=false\r\n\r\n"},
      {"a mark alone", "\xEF\xBB\xBF",
       "[Package.0]\r\nPATH=C:\\Addons\\Field\r\nTITLE=My Field\r\nACTIVE=true\r\n"
       "REQUIRED=false\r\n\r\n"},
      {"line feeds", "[Package.0]\nPATH=C:\\A\n",
       "[Package.1]\nPATH=C:\\Addons\\Field\nTITLE=My Field\nACTIVE=true\nREQUIRED=false\n\n"},
      {"no final line end", "[Package.3]\r\nPATH=C:\\A",
       "\r\n[Package.4]\r\nPATH=C:\\Addons\\Field\r\nTITLE=My Field\r\nACTIVE=true\r\n"
       "REQUIRED=false\r\n\r\n"},
      {"carriage returns", "[Package.0]\rPATH=C:\\A\r",
       "[Package.1]\rPATH=C:\\Addons\\Field\rTITLE=My Field\rACTIVE=true\rREQUIRED=false\r\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    AppendPackage(text, ReadPackageList(text), "My Field", "C:\\Addons\\Field");
    EXPECT_EQ(text, c.text + c.appended);
    const PackageList after = ReadPackageList(text);
    const PackageMatch match = FindPackage(after, "My Field", "C:\\Addons\\Field");
    ASSERT_GE(match.path, 0);
    EXPECT_EQ(match.title, match.path);
    EXPECT_EQ(after.packages[static_cast<size_t>(match.path)].active, "true");
  }
}

// Higher numbers fall by one wherever they stand, also before the cut. With 9 cut, 10 becomes 9,
// 100 becomes 99, 010 becomes 009 and 8 stays. A second package with the cut number keeps it,
// since it is not above it.
TEST(RemovePackageTest, CutsTheSectionAndNumbersTheHigherOnesDownInTheirDigitsAlone) {
  const struct {
    const char* name;
    std::string text;
    // The package's place in the text from 0, not its number.
    size_t index;
    // Comments directly above the next head stay, whether it is a package's or "[General]". A
    // blank line in between, or no later head, leaves them with the package that goes.
    std::string expected;
  } cases[] = {
      {"the middle one", kList, 0,
       "[DiscoveryPath.0]\r\nPATH=C:\\Users\\pilot\\Documents\\Prepar3D v5 Add-ons\r\n"
       "TITLE=Default\r\nACTIVE=true\r\n\r\n"
       "[Package.0]\r\nPATH=C:\\Addons\\Airport\r\nTITLE=Airport\r\nACTIVE=false\r\n"
       "REQUIRED=false\r\n"},
      {"the last one", kList, 1,
       "[DiscoveryPath.0]\r\nPATH=C:\\Users\\pilot\\Documents\\Prepar3D v5 Add-ons\r\n"
       "TITLE=Default\r\nACTIVE=true\r\n\r\n"
       "[Package.0]\r\nPATH=C:\\Addons\\Mesh\r\nTITLE=Mesh\r\nACTIVE=true\r\nREQUIRED=false\r\n"
       "\r\n"},
      {"after a byte order mark", "\xEF\xBB\xBF[Package.0]\nPATH=A\n[package.1]\nPATH=B\n", 0,
       "\xEF\xBB\xBF[package.0]\nPATH=B\n"},
      {"numbers of every width", "[Package.9]\nPATH=A\n[Package.10]\nPATH=B\n[Package.010]\n"
       "[Package.100]\n[Package.1000]\n[Package.8]\n", 0,
       "[Package.9]\nPATH=B\n[Package.009]\n[Package.99]\n[Package.999]\n[Package.8]\n"},
      {"heads before it numbered higher", "  [Package.2] \nPATH=C\n[Package.1]\nPATH=B\n", 1,
       "  [Package.1] \nPATH=C\n"},
      {"a twin number stays", "[Package.1]\nPATH=A\n[Package.1]\nPATH=B\n[Package.2]\n", 0,
       "[Package.1]\nPATH=B\n[Package.1]\n"},
      {"other sections between", "[Package.0]\nPATH=A\n; note\n[General]\nX=1\n[Package.1]\n",
       0, "; note\n[General]\nX=1\n[Package.0]\n"},
      {"comments above the next package stay with it",
       "[Package.0]\nPATH=A\n# one\n; two\n[Package.1]\nPATH=B\n", 0,
       "# one\n; two\n[Package.0]\nPATH=B\n"},
      {"a comment apart from the next package goes", "[Package.0]\nPATH=A\n; A's\n\n[Package.1]\n",
       0, "[Package.0]\n"},
      {"the last package's comments go with it", "[Package.0]\nPATH=A\n[Package.1]\n; B's\n", 1,
       "[Package.0]\nPATH=A\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    RemovePackage(text, ReadPackageList(text), c.index);
    EXPECT_EQ(text, c.expected);
  }
}

// With 0 and 2 cut, 1 has one cut below it and becomes 0, while 3 has two and becomes 1. With 01
// and 02 cut, 010 goes to 009 and then to 008.
TEST(RemovePackagesTest, CutsThemAllAndNumbersTheOthersDownByTheCutsBelowThem) {
  const struct {
    const char* name;
    std::string text;
    std::vector<size_t> indices;
    std::string expected;
  } cases[] = {
      {"two of four", "[Package.0]\nA\n[Package.1]\nB\n[Package.2]\nC\n[Package.3]\nD\n", {0, 2},
       "[Package.0]\nB\n[Package.1]\nD\n"},
      {"the last two", "[Package.0]\nA\n[Package.1]\nB\n[Package.2]\nC\n", {1, 2},
       "[Package.0]\nA\n"},
      {"with leading zeros", "[Package.01]\nA\n[Package.02]\nB\n[Package.010]\nC\n", {0, 1},
       "[Package.008]\nC\n"},
      {"none", "[Package.0]\nA\n", {}, "[Package.0]\nA\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    RemovePackages(text, ReadPackageList(text), c.indices);
    EXPECT_EQ(text, c.expected);
  }
}

// The appended number is the highest, so cutting it renumbers nothing. No starting text lacks its
// last line end: a break added before the new head would lie outside the cut and remain.
TEST(RemovePackageTest, RemovingWhatWasAppendedGivesTheListBack) {
  // The last text ends in a comment that then stands directly above the new head; it survives
  // because a cut starts at the head's own line.
  const std::string lists[] = {"", kList, "[Package.0]\nPATH=C:\\A\n", "\xEF\xBB\xBF",
                               "[Package.5]\r\nPATH=C:\\A\r\n\r\n\r\n; end\r\n"};
  for (const std::string& before : lists) {
    SCOPED_TRACE(before);
    std::string text = before;
    AppendPackage(text, ReadPackageList(text), "My Field", "C:\\Addons\\Field");
    const PackageList list = ReadPackageList(text);
    const PackageMatch match = FindPackage(list, "My Field", "C:\\Addons\\Field");
    // Stops the test before a -1 is cast to an index.
    ASSERT_GE(match.path, 0);
    RemovePackage(text, list, static_cast<size_t>(match.path));
    EXPECT_EQ(text, before);
  }
}

}  // namespace

namespace {

// The head with "x" for a number makes no section and its PATH is dropped, so five discovery heads
// give four sections. The package head among them ends the discovery section before it.
TEST(ReadPackageListTest, DiscoveryPathsWithTheirPathAndActive) {
  const std::string text =
      "[DiscoveryPath.0]\r\nPATH=C:\\Addons\r\nACTIVE=true\r\n\r\n"
      "[Package.0]\r\nPATH=C:\\Addons\\Field\r\nTITLE=Field\r\n\r\n"
      "[discoverypath.1]\r\n  path = D:\\More Addons  \r\nactive= FALSE \r\n"
      "[DiscoveryPath.2]\r\nPATH=E:\\Elsewhere\r\n"
      "[DiscoveryPath.x]\r\nPATH=F:\\NoSection\r\n"
      "[DiscoveryPath.3]\r\nPATH=G:\\Odd\r\nACTIVE=no\r\n";
  const PackageList list = ReadPackageList(text);
  struct Expected {
    std::string_view head;
    std::string_view path;
    bool active;
  };
  const std::vector<Expected> expected = {
      {"[DiscoveryPath.0]", "C:\\Addons", true},
      {"[discoverypath.1]", "D:\\More Addons", false},
      {"[DiscoveryPath.2]", "E:\\Elsewhere", true},  // no ACTIVE: active
      {"[DiscoveryPath.3]", "G:\\Odd", true},        // only "false" turns it off
  };
  // An assert, because the loop below indexes the sections by the expected count.
  ASSERT_EQ(list.discoveryPaths.size(), expected.size());
  for (size_t at = 0; at < expected.size(); ++at) {
    const PackageSection& section = list.discoveryPaths[at];
    EXPECT_EQ(text.substr(section.head, expected[at].head.size()), expected[at].head);
    EXPECT_EQ(section.path, expected[at].path);
    EXPECT_EQ(IsActiveDiscovery(section), expected[at].active) << expected[at].head;
  }
  // The package between them keeps its own keys.
  ASSERT_EQ(list.packages.size(), 1u);
  EXPECT_EQ(list.packages[0].path, "C:\\Addons\\Field");
}

}  // namespace
