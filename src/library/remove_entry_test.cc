/*
 * Runs RemoveAreaEntry on a copy of a three-section library and compares the whole text that is
 * left, so bytes outside the section are checked as well.
 */
#include "library/remove_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kLibrary =
    "[Area.001]\r\nLocal=A\r\n\r\n"   // head at 1
    "[Area.002]\r\nLocal=B\r\n\r\n"   // head at 24
    "[Area.003]\r\nLocal=C\r\n";      // head at 47; 67 bytes

struct RemoveCase {
  const char* name;
  int32_t sectionStart;
  int32_t sectionEnd;
  std::string expected;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class RemoveAreaEntryTest : public testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveAreaEntryTest, ReplacesTheSectionWithOneLineEnd) {
  const RemoveCase& c = GetParam();
  std::string text = kLibrary;
  RemoveAreaEntry(text, c.sectionStart, c.sectionEnd);
  EXPECT_EQ(text, c.expected);
}

// Middle cuts positions 24 to 46, 23 bytes, and keeps the "[" at 47; Last cuts 47 to 67, 21 bytes,
// because an end equal to the length takes the final byte too. An end of 68 exceeds the 67 bytes,
// so nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveAreaEntryTest,
    testing::Values(
        RemoveCase{"Middle", 24, 47,
                   "[Area.001]\r\nLocal=A\r\n\r\n\r\n[Area.003]\r\nLocal=C\r\n"},
        RemoveCase{"HeadAtTheStart", 1, 24,
                   "\r\n[Area.002]\r\nLocal=B\r\n\r\n[Area.003]\r\nLocal=C\r\n"},
        RemoveCase{"Last", 47, 67,
                   "[Area.001]\r\nLocal=A\r\n\r\n[Area.002]\r\nLocal=B\r\n\r\n\r\n"},
        RemoveCase{"WholeText", 1, 67, "\r\n"},
        RemoveCase{"StartNotLocated", 0, 24, kLibrary},
        RemoveCase{"EndNotLocated", 24, 0, kLibrary},
        RemoveCase{"NeitherLocated", 0, 0, kLibrary},
        RemoveCase{"EndBeyondTheText", 47, 68, kLibrary}),
    testing::PrintToStringParamName());

}  // namespace
