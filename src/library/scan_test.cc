#include "library/scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NumberCase {
  const char* name;
  std::string text;
  int32_t expected;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class HighestAreaTest : public testing::TestWithParam<NumberCase> {};

TEST_P(HighestAreaTest, ReadsTheNumberAfterEachHead) {
  EXPECT_EQ(ScanLibrary(GetParam().text, 0).highestArea, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HighestAreaTest,
    testing::Values(
        NumberCase{"Padded", "[Area.012]\r\nTitle=X\r\n", 12},
        NumberCase{"HighestOfSeveral", "[Area.3]\r\n[Area.41]\r\n[Area.7]\r\n", 41},
        NumberCase{"AnyLetterCase", "[aReA.5]\r\n", 5},
        NumberCase{"LfOnly", "[Area.6]\nTitle=X\n", 6},
        NumberCase{"NoLineEndAtTheEnd", "[Area.8]", 8},
        NumberCase{"EndsInsideTheNumber", "x\r\n[Area.19", 19},
        NumberCase{"EndsAfterTheDot", "[Area.", 0},
        NumberCase{"NumberEndsAtNextDot", "[Area.7.5]\r\n", 7},
        NumberCase{"FirstEightDigitsOnly", "[Area.123456789]\r\n", 12345678},
        NumberCase{"LeadingBlank", "[Area. 14]\r\n", 14},
        NumberCase{"Radix", "[Area.&H1F]\r\n", 31},
        NumberCase{"RadixLowerCase", "[Area.&h1f]\r\n", 31},
        NumberCase{"Exponent", "[Area.1E2]\r\n", 100},
        NumberCase{"ExponentD", "[Area.12d1]\r\n", 120},
        NumberCase{"NegativeNeverRaises", "[Area.-5]\r\n", 0},
        NumberCase{"NegativeBesideAnother", "[Area.-5]\r\n[Area.3]\r\n", 3},
        NumberCase{"ZeroNeverRaises", "[Area.000]\r\n", 0},
        NumberCase{"NoNumber", "[Area.abc]\r\n", 0},
        NumberCase{"HexFormIsNoNumber", "[Area.0x1A]\r\n", 0},
        NumberCase{"TooLargeNeverRaises", "[Area.3]\r\n[Area.9E9]\r\n", 3},
        NumberCase{"TooSmallNeverRaises", "[Area.3]\r\n[Area.-9E9]\r\n", 3},
        NumberCase{"InfinityNeverRaises", "[Area.3]\r\n[Area.1E999]\r\n", 3},
        NumberCase{"HeadInsideAValue", "Title=a[area.77]b\r\n", 77},
        NumberCase{"OverlappingHeads", "[Area.[Area.9]\r\n", 9},
        NumberCase{"NoHeads", "Title=X\r\nLayer=3\r\n", 0},
        NumberCase{"Empty", "", 0}),
    testing::PrintToStringParamName());

class HighestLayerTest : public testing::TestWithParam<NumberCase> {};

TEST_P(HighestLayerTest, ReadsTheNumberAfterEachLayerKey) {
  EXPECT_EQ(ScanLibrary(GetParam().text, 0).highestLayer, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HighestLayerTest,
    testing::Values(
        NumberCase{"Plain", "Layer=7\r\nActive=TRUE\r\n", 7},
        NumberCase{"HighestOfSeveral", "Layer=4\r\nLAYER=44\r\nlayer=9\r\n", 44},
        NumberCase{"InsideATitle", "Title=Player=90 Deluxe\r\nLayer=3\r\n", 90},
        NumberCase{"HalfRoundsDownToEven", "Layer=2.5\r\n", 2},
        NumberCase{"HalfRoundsUpToEven", "Layer=3.5\r\n", 4},
        NumberCase{"BelowHalf", "Layer=6.49\r\n", 6},
        NumberCase{"AboveHalf", "Layer=6.51\r\n", 7},
        NumberCase{"ExponentD", "Layer=1D3\r\n", 1000},
        NumberCase{"NumberEndsAtNextEquals", "Layer=5=6\r\n", 5},
        NumberCase{"FirstEightCharacters", "Layer=123456789\r\n", 12345678},
        NumberCase{"LargestThatFits", "Layer=2.1E9\r\n", 2100000000},
        NumberCase{"TooLargeNeverRaises", "Layer=3\r\nLayer=2.2E9\r\n", 3},
        NumberCase{"BlankAfterEquals", "Layer= 5\r\n", 5},
        NumberCase{"TabAfterEquals", "Layer=\t5\r\n", 5},
        NumberCase{"NoNumber", "Layer=top\r\n", 0},
        NumberCase{"AtTheEnd", "Layer=", 0},
        NumberCase{"Radix", "Layer=&B101\r\n", 5}),
    testing::PrintToStringParamName());

TEST(ReadNumberAfterTest, ReadsFromTheMatchInTheTextsOwnCase) {
  const std::string text = "xx[area.042]\r\nlayer=17\r\n";
  EXPECT_EQ(ReadNumberAfter(text, 3, '.'), 42);
  EXPECT_EQ(ReadNumberAfter(text, 15, '='), 17);
}

struct SkipCase {
  const char* name;
  std::string text;
  bool skipped;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkipRuleTest : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipRuleTest, SkipsWithoutAnAreaNumberOrALayer) {
  EXPECT_EQ(EditIsSkipped(ScanLibrary(GetParam().text, 0)), GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipRuleTest,
    testing::Values(SkipCase{"Both", "[Area.001]\r\nLayer=1\r\n", false},
                    SkipCase{"Empty", "", true},
                    SkipCase{"NoHeads", "Title=X\r\nLayer=4\r\n", true},
                    SkipCase{"NoLayers", "[Area.004]\r\nTitle=X\r\n", true},
                    SkipCase{"HeadsAllZeroOrNone", "[Area.000]\r\n[Area.x]\r\nLayer=4\r\n", true},
                    SkipCase{"LayersAllZeroOrNone", "[Area.004]\r\nLayer=0\r\nLayer=\r\n", true},
                    SkipCase{"NegativeOnly", "[Area.-4]\r\nLayer=-1\r\n", true}),
    testing::PrintToStringParamName());

// Three sections; the middle one holds "Local=B".
const std::string kSections =
    "[General]\r\nLocal=G\r\n"
    "[Area.001]\r\nLocal=A\r\nLayer=1\r\n"
    "[Area.002]\r\nLocal=B\r\nLayer=2\r\n"
    "[Area.003]\r\nLocal=C\r\nLayer=3\r\n";

int32_t PositionOf(const std::string& piece) {
  return static_cast<int32_t>(kSections.find(piece)) + 1;
}

struct BoundsCase {
  const char* name;
  std::string folderLine;  // "" for no folder line
  std::string head;        // expected sectionStart: this head's position, "" for 0
  std::string next;        // expected sectionEnd: this head's position, "" for the length
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class SectionBoundsTest : public testing::TestWithParam<BoundsCase> {};

TEST_P(SectionBoundsTest, FindsTheSectionAroundTheFolderLine) {
  const BoundsCase& c = GetParam();
  const int32_t entry = c.folderLine.empty() ? 0 : PositionOf(c.folderLine);
  const LibraryScan scan = ScanLibrary(kSections, entry);
  EXPECT_EQ(scan.sectionStart, c.head.empty() ? 0 : PositionOf(c.head));
  if (entry == 0) {
    EXPECT_EQ(scan.sectionEnd, 0);
  } else {
    EXPECT_EQ(scan.sectionEnd,
              c.next.empty() ? static_cast<int32_t>(kSections.size()) : PositionOf(c.next));
  }
  EXPECT_EQ(scan.highestArea, 3);
  EXPECT_EQ(scan.highestLayer, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectionBoundsTest,
    testing::Values(BoundsCase{"Middle", "Local=B", "[Area.002]", "[Area.003]"},
                    BoundsCase{"First", "Local=A", "[Area.001]", "[Area.002]"},
                    BoundsCase{"Last", "Local=C", "[Area.003]", ""},
                    BoundsCase{"BeforeTheFirstHead", "Local=G", "", "[Area.001]"},
                    BoundsCase{"NoFolderLine", "", "", ""}),
    testing::PrintToStringParamName());

TEST(SectionBoundsTest, FolderLineWithoutAnyHead) {
  const std::string text = "Local=X\r\nLayer=1\r\n";
  const LibraryScan scan = ScanLibrary(text, 1);
  EXPECT_EQ(scan.sectionStart, 0);
  EXPECT_EQ(scan.sectionEnd, static_cast<int32_t>(text.size()));
}

// A section of exactly size bytes from its head: "[Area.002]" CR LF "Local=X"
// CR LF, padded with "x".
std::string SectionOfSize(size_t size) {
  std::string section = "[Area.002]\r\nLocal=X\r\n";
  section.resize(size, 'x');
  return section;
}

struct LimitCase {
  const char* name;
  size_t sectionSize;
  bool last;  // the section runs to the end of the text
  bool located;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SectionLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(SectionLimitTest, DropsBoundsMoreThan300Apart) {
  const LimitCase& c = GetParam();
  const std::string before = "[Area.001]\r\nLayer=1\r\n";
  const std::string after = c.last ? "" : "[Area.003]\r\n";
  const std::string text = before + SectionOfSize(c.sectionSize) + after;
  const int32_t head = static_cast<int32_t>(before.size()) + 1;
  const LibraryScan scan = ScanLibrary(text, head + 12);
  if (c.located) {
    EXPECT_EQ(scan.sectionStart, head);
    EXPECT_EQ(scan.sectionEnd, c.last ? static_cast<int32_t>(text.size())
                                      : head + static_cast<int32_t>(c.sectionSize));
  } else {
    EXPECT_EQ(scan.sectionStart, 0);
    EXPECT_EQ(scan.sectionEnd, 0);
  }
  EXPECT_EQ(scan.highestArea, c.last ? 2 : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectionLimitTest,
    testing::Values(LimitCase{"Last301", 301, true, true},
                    LimitCase{"Last302", 302, true, false},
                    LimitCase{"Middle300", 300, false, true},
                    LimitCase{"Middle301", 301, false, false}),
    testing::PrintToStringParamName());

}  // namespace
