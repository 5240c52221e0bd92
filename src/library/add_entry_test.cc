/*
 * Pins down the appended area section byte for byte, the limit on its length and the report
 * returned with it. Parameterized suites cover number padding and the whole block, while plain
 * tests cover raw bytes, the buffer staying in place and the two forms of the report. The expected
 * section and report texts are written out here rather than taken from the code under test, so a
 * change to a written byte shows up as a failure.
 */
#include "library/add_entry.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

struct AreaTextCase {
  int32_t area;
  std::string expected;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// type. A failure then shows the area number.
void PrintTo(const AreaTextCase& c, std::ostream* os) { *os << c.area; }

class AreaNumberTextTest : public testing::TestWithParam<AreaTextCase> {};

TEST_P(AreaNumberTextTest, PadsToThreeDigits) {
  EXPECT_EQ(AreaNumberText(GetParam().area), GetParam().expected);
}

// The values sit on both sides of each change in padding: 9 gets two zeros, 10 and 99 get one, 100
// gets none. Longer numbers stay whole.
INSTANTIATE_TEST_SUITE_P(Cases, AreaNumberTextTest,
                         testing::Values(AreaTextCase{0, "000"}, AreaTextCase{2, "002"},
                                         AreaTextCase{9, "009"}, AreaTextCase{10, "010"},
                                         AreaTextCase{99, "099"}, AreaTextCase{100, "100"},
                                         AreaTextCase{1000, "1000"},
                                         AreaTextCase{2147483647, "2147483647"}));

struct BlockCase {
  // Ends up in the test's name, so it must be unique in the suite and hold only letters, digits
  // and underscores.
  const char* name;
  std::string library;
  int32_t area;
  int32_t layer;
  std::string expectedBlock;
};

// PrintToStringParamName builds the test name from this output, so nothing but the name may be
// printed.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class AppendedBlockTest : public testing::TestWithParam<BlockCase> {};

TEST_P(AppendedBlockTest, AppendsTheExactBlockAfterTheUnchangedText) {
  const BlockCase& c = GetParam();
  std::string text = c.library;
  AppendAreaEntry(text, c.area, c.layer, "My Field", "C:\\Scenery\\My Field", false);
  EXPECT_EQ(text, c.library + c.expectedBlock);
}

// The heading comes in already padded, so padding is checked against a literal. The leading CR LF
// ends a last line that lacks its own: "Layer=4" is followed by a line break and then
// "[Area.002]".
std::string Block(const std::string& head, const std::string& layer) {
  return "\r\n" + head + "\r\nTitle=My Field\r\nlocal=C:\\Scenery\\My Field\r\n"
         "Active=TRUE\r\nLayer=" + layer + "\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendedBlockTest,
    testing::Values(
        BlockCase{"EndsWithCrLf", "[Area.011]\r\nLayer=30\r\n", 12, 31,
                  Block("[Area.012]", "31")},
        BlockCase{"EndsWithoutLineEnd", "[Area.001]\r\nLayer=4", 2, 5,
                  Block("[Area.002]", "5")},
        BlockCase{"LfOnly", "[Area.098]\nLayer=1\n", 99, 2, Block("[Area.099]", "2")},
        BlockCase{"Empty", "", 100, 10, Block("[Area.100]", "10")},
        BlockCase{"FourDigits", "x", 1000, 1001, Block("[Area.1000]", "1001")}),
    testing::PrintToStringParamName());

TEST(AppendAreaEntryTest, KeepsTitleAndFolderBytesAsTheyCome) {
  std::string text;
  const std::string title = " caf\xE9 \"Deluxe\" ";
  const std::string folder = "d:/Scenery/caf\xE9\\";
  AppendAreaEntry(text, 2, 2, title, folder, false);
  EXPECT_NE(text.find("\r\nTitle=" + title + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nlocal=" + folder + "\r\n"), std::string::npos);
}

// The largest number has ten characters, the smallest eleven because of its sign, so the smallest
// decides the limit.
TEST(AppendAreaEntryTest, LengthLimitHoldsTheLongestSectionSoTheTextStaysInPlace) {
  const std::string library = "[Area.011]\r\nLayer=30\r\n";
  const std::string title = "My Field";
  const std::string folder = "C:\\Scenery\\My Field";
  const size_t limit = AreaEntryLengthLimit(title, folder);
  const int32_t extremes[] = {std::numeric_limits<int32_t>::min(), -1, 0, 12, 999,
                              std::numeric_limits<int32_t>::max()};
  for (int32_t area : extremes) {
    for (int32_t layer : extremes) {
      std::string text = library;
      text.reserve(library.size() + limit);
      // Growing past the reserved room would move the text to another buffer, so an unchanged
      // address shows that the room was enough.
      const char* const before = text.data();
      AppendAreaEntry(text, area, layer, title, folder, false);
      EXPECT_EQ(text.data(), before) << area << ", " << layer;
      EXPECT_LE(text.size() - library.size(), limit) << area << ", " << layer;
    }
  }
  // The limit is reached: it reserves no more than the longest numbers need.
  std::string longest;
  // A limit set too high would pass the loop above; this exact comparison catches it.
  AppendAreaEntry(longest, std::numeric_limits<int32_t>::min(),
                  std::numeric_limits<int32_t>::min(), title, folder, false);
  EXPECT_EQ(longest.size(), limit);
}

// The report for area 12 on layer 31, before the line that tells of a backup.
const std::string kReportBody =
    "Scenery AREA added:\r\n\r\n"
    "AREA=12\r\n"
    "Title=My Field\r\n"
    "localv=C:\\Scenery\\My Field\r\n"
    "Active=TRUE\r\n"
    "Layer=31\r\n\r\n"
    "If you wish to move this Layer, please use the FS scenery library";
const std::string kReportEnd = "\r\n\r\nPRESS ANY KEY";

// The report shows the area as 12, without the padding of the section's heading, 012.
TEST(AdditionReportTest, WithoutBackupLine) {
  std::string text = "[Area.011]\r\n";
  EXPECT_EQ(AppendAreaEntry(text, 12, 31, "My Field", "C:\\Scenery\\My Field", false),
            kReportBody + kReportEnd);
}

TEST(AdditionReportTest, WithBackupLine) {
  std::string text = "[Area.011]\r\n";
  EXPECT_EQ(AppendAreaEntry(text, 12, 31, "My Field", "C:\\Scenery\\My Field", true),
            kReportBody +
                "\r\n\r\nBackup made of 'scenery.cfg' at "
                "C:\\Scenery\\My Field\\scenery_beforeinstall.cfg" +
                kReportEnd);
}

}  // namespace
