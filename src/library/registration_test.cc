/*
 * Checks the line searches, the combined outcome and the message text against literal libraries.
 * Two table-driven suites run FindKeyLine on small texts and CheckRegistration on the shared
 * kLibrary; plain tests cover drive roots, lines around the 64 KiB and 128 KiB marks, and the
 * wording of the messages. Expected positions are 1-based with 0 for no line, either written out
 * or worked out by a search for the line itself.
 */
#include "library/registration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One call of FindKeyLine and its result. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores and must differ from the others in the table.
struct KeyLineCase {
  const char* name;
  std::string text;
  std::string key;
  std::string value;
  bool ignoreTrailingSeparator;
  int32_t expected;
};

// GoogleTest finds this overload by the argument's type, and PrintToStringParamName turns its
// output into the test's name, so it must print nothing but the name.
void PrintTo(const KeyLineCase& c, std::ostream* os) { *os << c.name; }

class FindKeyLineTest : public testing::TestWithParam<KeyLineCase> {};

TEST_P(FindKeyLineTest, FindsOnlyLinesThatEndWithTheValue) {
  const KeyLineCase& c = GetParam();
  EXPECT_EQ(FindKeyLine(c.text, c.key, c.value, c.ignoreTrailingSeparator), c.expected);
}

// Expected numbers are the bytes before the hit plus one: "Title=Abc Pro" with its CR LF takes 15
// bytes, so the exact line after it stands at 16. A key may begin inside a line, as 4 for
// "SubTitle=Abc" and 9 for "Comment Title=Abc" show. In OnlyOneSeparatorIgnored one separator is
// passed over and the second still stands before the CR, so the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindKeyLineTest,
    testing::Values(
        KeyLineCase{"AtEndOfText", "x\r\nTitle=Abc", "Title=", "Abc", false, 4},
        KeyLineCase{"BeforeCrLf", "Title=Abc\r\nLayer=2", "Title=", "Abc", false, 1},
        KeyLineCase{"BeforeLfOnly", "Title=Abc\nLayer=2", "Title=", "Abc", false, 1},
        KeyLineCase{"BeforeCrOnly", "Title=Abc\rLayer=2", "Title=", "Abc", false, 1},
        KeyLineCase{"BlanksAndTabsAfter", "Title=Abc \t \r\n", "Title=", "Abc", false, 1},
        KeyLineCase{"BlankThenMoreText", "Title=Abc \tX\r\n", "Title=", "Abc", false, 0},
        KeyLineCase{"LongerValueOnly", "Title=Abcd\r\n", "Title=", "Abc", false, 0},
        KeyLineCase{"PrefixLineThenExactLine", "Title=Abc Pro\r\nTitle=Abc\r\n", "Title=",
                    "Abc", false, 16},
        KeyLineCase{"ExactLineThenPrefixLine", "Title=Abc\r\nTitle=Abc Pro\r\n", "Title=",
                    "Abc", false, 1},
        KeyLineCase{"LetterCaseIgnored", "tItLe=aBC\r\n", "Title=", "AbC", false, 1},
        KeyLineCase{"EndOfLongerKey", "SubTitle=Abc\r\n", "Title=", "Abc", false, 4},
        KeyLineCase{"ValueMustFollowKey", "Title= Abc\r\n", "Title=", "Abc", false, 0},
        KeyLineCase{"MatchInsideLine", "Comment Title=Abc\r\n", "Title=", "Abc", false, 9},
        // 0xE9 and 0xC9 are a lower and an upper accented letter in the ANSI code
        // page; only "a" to "z" are raised, so they stay different.
        KeyLineCase{"HighBytesKeepTheirCase", "Title=\xC9t\xC9\r\n", "Title=", "\xE9t\xE9",
                    false, 0},
        KeyLineCase{"HighBytesMatchThemselves", "TITLE=\xE9T\xE9\r\n", "Title=", "\xE9t\xE9",
                    false, 1},
        KeyLineCase{"NotThere", "Title=Other\r\n", "Title=", "Abc", false, 0},
        KeyLineCase{"EmptyText", "", "Title=", "Abc", false, 0},
        KeyLineCase{"SeparatorCountsWithoutIgnoring", "Title=C:\\X\\\r\n", "Title=", "C:\\X",
                    false, 0},
        KeyLineCase{"SeparatorInLineOnly", "Local=C:\\X\\\r\n", "Local=", "C:\\X", true, 1},
        KeyLineCase{"SlashInLineOnly", "Local=C:/X/\r\n", "Local=", "C:/X", true, 1},
        KeyLineCase{"SeparatorInValueOnly", "Local=C:\\X\r\n", "Local=", "C:\\X\\", true, 1},
        KeyLineCase{"SeparatorOnBothSides", "Local=C:\\X\\\r\n", "Local=", "C:\\X\\", true, 1},
        KeyLineCase{"MixedSeparators", "Local=C:\\X/\r\n", "Local=", "C:\\X\\", true, 1},
        KeyLineCase{"SeparatorThenBlanks", "Local=C:\\X\\  \r\n", "Local=", "C:\\X", true, 1},
        KeyLineCase{"OnlyOneSeparatorIgnored", "Local=C:\\X\\\\\r\n", "Local=", "C:\\X", true,
                    0},
        KeyLineCase{"FolderBelow", "Local=C:\\X\\Sub\r\n", "Local=", "C:\\X", true, 0},
        KeyLineCase{"FolderBelowValueWithSeparator", "Local=C:\\X\\Sub\r\n", "Local=",
                    "C:\\X\\", true, 0},
        KeyLineCase{"LongerFolderName", "Local=C:\\XY\r\n", "Local=", "C:\\X\\", true, 0},
        KeyLineCase{"FolderBelowThenOwnFolder", "Local=C:\\X\\Sub\r\nLocal=c:\\x\r\n",
                    "Local=", "C:\\X", true, 17}),
    testing::PrintToStringParamName());

// A library with a product "My Field Pro" whose title and folder both begin
// with those of the product "My Field".
const std::string kLibrary =
    "[General]\r\nTitle=FS World\r\n\r\n"
    "[Area.001]\r\nTitle=My Field Pro\r\nLocal=C:\\Scenery\\My Field Pro\r\nLayer=1\r\n\r\n"
    "[Area.002]\r\nTitle=Harbour\r\nLocal=C:\\Scenery\\Harbour\\Sub\r\nLayer=2\r\n\r\n"
    "[Area.003]\r\nTitle=Harbour Two\r\nlocal=C:\\Scenery\\Harbour\r\nLayer=3\r\n";

// The 1-based position of the first exact match, letter case included. Case matters in kLibrary:
// "local=C:\Scenery\Harbour" skips the line of Harbour\Sub, which "Local=" with a capital would
// hit first.
int32_t PositionOf(const std::string& text, const std::string& piece) {
  const size_t index = text.find(piece);
  return index == std::string::npos ? 0 : static_cast<int32_t>(index) + 1;
}

// The folder line is given as text rather than as a number, so kLibrary can change without new
// positions; it must be spelled as in kLibrary, even where the folder is given in another case.
struct RegistrationCase {
  const char* name;
  std::string title;
  std::string folder;
  RegistrationState expected;
  std::string folderLine;  // the line entryPosition must point at; "" for none
  bool conflict;
};

void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class CheckRegistrationTest : public testing::TestWithParam<RegistrationCase> {};

TEST_P(CheckRegistrationTest, TellsTheOutcome) {
  const RegistrationCase& c = GetParam();
  const Registration result = CheckRegistration(kLibrary, c.title, c.folder);
  EXPECT_EQ(result.registration, c.expected);
  // The empty case needs its own branch: find reports an empty piece at index 0, which PositionOf
  // would turn into 1.
  EXPECT_EQ(result.entryPosition, c.folderLine.empty() ? 0 : PositionOf(kLibrary, c.folderLine));
  EXPECT_EQ(result.conflict, c.conflict);
}

// In OwnFolderLineAfterFolderBelow the title stands in Area.002 and the folder line in Area.003,
// yet there is no conflict, since the searches do not compare sections. PrefixProductIsNew fails
// on both lines, because " Pro" follows the title as well as the folder that are sought.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRegistrationTest,
    testing::Values(
        RegistrationCase{"Neither", "Unknown", "C:\\Scenery\\Unknown",
                         RegistrationState::NotRegistered, "", false},
        RegistrationCase{"Both", "My Field Pro", "C:\\Scenery\\My Field Pro",
                         RegistrationState::FolderRegistered,
                         "Local=C:\\Scenery\\My Field Pro", false},
        RegistrationCase{"BothInOtherCase", "MY FIELD PRO", "c:\\scenery\\my field pro\\",
                         RegistrationState::FolderRegistered,
                         "Local=C:\\Scenery\\My Field Pro", false},
        RegistrationCase{"PrefixProductIsNew", "My Field", "C:\\Scenery\\My Field",
                         RegistrationState::NotRegistered, "", false},
        RegistrationCase{"FolderUnderAnotherTitle", "Unknown", "C:\\Scenery\\My Field Pro",
                         RegistrationState::FolderRegistered,
                         "Local=C:\\Scenery\\My Field Pro", true},
        RegistrationCase{"TitleUnderAnotherFolder", "Harbour", "C:\\Scenery\\Elsewhere",
                         RegistrationState::TitleRegistered, "", true},
        // The folder line below the product's folder comes first; the product's
        // own (lower-case key) line decides.
        RegistrationCase{"OwnFolderLineAfterFolderBelow", "Harbour", "C:\\Scenery\\Harbour",
                         RegistrationState::FolderRegistered, "local=C:\\Scenery\\Harbour",
                         false},
        RegistrationCase{"TitleOutsideAnySection", "FS World", "C:\\Scenery\\Nowhere",
                         RegistrationState::TitleRegistered, "", true}),
    testing::PrintToStringParamName());

// A drive root keeps its separator: "C:" alone is the current folder of drive C, another
// folder; any other folder is one with or without a final separator.
TEST(FindFolderLineTest, DriveRootIsNotTheDrivesCurrentFolder) {
  // The names hold blanks and slashes, so they label a failure through SCOPED_TRACE and are not
  // test names.
  const struct {
    const char* name;
    std::string line;
    std::string folder;
    bool found;
  } cases[] = {
      {"root and root", "Local=C:\\", "C:\\", true},
      {"root and root with /", "Local=C:\\", "C:/", true},
      {"root and root, blanks after", "Local=C:\\  \t", "c:\\", true},
      {"root and the drive's current folder", "Local=C:\\", "C:", false},
      {"the drive's current folder and root", "Local=C:", "C:\\", false},
      {"the drive's current folder and root with /", "Local=C:", "C:/", false},
      {"the drive's current folder twice", "Local=C:", "C:", true},
      {"a folder with a final separator", "Local=C:\\Addons\\X\\", "C:\\Addons\\X", true},
      {"a folder without one", "Local=C:\\Addons\\X", "C:\\Addons\\X\\", true},
      {"blanks before and after a final separator", "Local=C:\\Addons\\X \t\\ ",
       "C:\\Addons\\X", true},
      {"the root of a relative path", "Local=\\", "\\", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The line starts after 12 + 12 bytes, at position 25, and the "Layer=1" behind it makes a CR,
    // not the end of the text, close the value.
    const std::string text = "[Area.001]\r\nTitle=Root\r\n" + c.line + "\r\nLayer=1\r\n";
    EXPECT_EQ(FindFolderLine(text, c.folder), c.found ? PositionOf(text, c.line) : 0);
  }
}

TEST(CheckRegistrationTest, FindsLinesFarIntoTheLibraryBehindALongerFolder) {
  // Each line is moved across the 64 KiB and 128 KiB marks of the library,
  // behind a line that only begins like it (a longer folder) and that crosses
  // them too.
  const std::string decoy = "\r\nLocal=C:\\My Field Pro\r\n";
  const std::string lines = "\r\nTitle=My Field\r\nLocal=C:\\My Field\\\r\n";
  for (const size_t boundary : {size_t{1} << 16, size_t{2} << 16}) {
    for (size_t shift = 0; shift < 80; ++shift) {
      // The fill puts the title line at index boundary - 33 + shift and the product's own folder
      // line at boundary - 17 + shift. With 14 and 18 bytes, the folder line straddles the mark at
      // shifts 0 to 16 and the title line at 20 to 32; the decoy's folder line does so at 38 to
      // 57, and at 79 all of them lie past the mark.
      const std::string text = std::string(boundary - 60 + shift, 'x') + decoy + lines + "Layer=1";
      // The final separator in the piece keeps find from stopping at the decoy, where a blank
      // follows "My Field".
      const int32_t folderLine = static_cast<int32_t>(text.find("Local=C:\\My Field\\")) + 1;
      const Registration result = CheckRegistration(text, "my field", "C:\\MY FIELD");
      ASSERT_EQ(result.entryPosition, folderLine) << "boundary " << boundary << " + " << shift;
      ASSERT_EQ(result.registration, RegistrationState::FolderRegistered);
      ASSERT_FALSE(result.conflict) << "the title line was missed, shift " << shift;
      ASSERT_EQ(FindKeyLine(text, "Local=", "C:\\My Field", true), folderLine);
    }
  }
}

// The whole text is compared, so the blank after the colon and the number of line ends are fixed
// too. The folder passed in must not appear.
TEST(ConflictMessageTest, SameName) {
  EXPECT_EQ(ConflictMessage(RegistrationState::TitleRegistered, "My Field", "C:\\X"),
            "Adding your Product to your FS scenery Library:\r\n\r\n\r\n\r\n"
            "Caution another product found using the same name: \r\n\r\n"
            "'My Field'\r\n\r\n"
            "But it is using another directory location\r\n"
            "Your scenery library has not been changed, because of this.\r\n");
}

// Here the folder is quoted instead of the title, and the line about another directory is left
// out.
TEST(ConflictMessageTest, SameLocation) {
  EXPECT_EQ(ConflictMessage(RegistrationState::FolderRegistered, "My Field", "C:\\X"),
            "Adding your Product to your FS scenery Library:\r\n\r\n\r\n\r\n"
            "Caution another product found using the same product location: \r\n\r\n"
            "'C:\\X'\r\n\r\n"
            "Your scenery library has not been changed, because of this.\r\n");
}

TEST(ConflictMessageTest, NoneWithoutARegistration) {
  EXPECT_EQ(ConflictMessage(RegistrationState::NotRegistered, "My Field", "C:\\X"), "");
}

}  // namespace
