/*
 * Checks the decision for an edit against small libraries written out in full, and the line
 * counting on its own. The table cases run the real CheckRegistration and ScanLibrary and pass
 * their results to DecideEdit, so a change in either can fail a case here. Action, exit status and
 * the exact message are compared. Nothing is appended or cut: the tests stop at the decision.
 */
#include "library/edit_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kPath[] = "C:\\FS\\scenery.cfg";
// The fixtures below spell out this title and folder as literals, so a change here must be made
// there too.
const char kTitle[] = "My Field";
const char kFolder[] = "Addon\\Field";

struct OutcomeCase {
  const char* name;
  bool add;
  std::string library;
  EditAction action;
  int32_t exitStatus;
  // Compared as a whole, line end included, so any change of wording in a message must be repeated
  // in the table.
  std::string message;
};

// GoogleTest finds this overload by argument lookup and would otherwise print the struct's raw
// bytes. PrintToStringParamName builds the test names from it as well, so each name must be unique
// and hold only letters, digits and underscores.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class DecideEditTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(DecideEditTest, ActsOnlyWhenTheResultIsSureAndSaysWhyNot) {
  const OutcomeCase& c = GetParam();
  // The order matters: the scan needs the folder line's position that this check finds, and both
  // must read the same text.
  const Registration found = CheckRegistration(c.library, kTitle, kFolder);
  // The title and folder are passed along because their lengths do not count against the section
  // limit.
  const LibraryScan scan = ScanLibrary(c.library, found.entryPosition, {kTitle, kFolder});
  const EditOutcome outcome = DecideEdit({c.add, kPath, kTitle, kFolder}, c.library, found, scan);
  EXPECT_EQ(outcome.action, c.action);
  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  EXPECT_EQ(outcome.message, c.message);
}

const std::string kOther = "[Area.001]\r\nTitle=Other\r\nLocal=Other\r\nLayer=1\r\n";
const std::string kOwn = "[Area.002]\r\nTitle=My Field\r\nLocal=Addon\\Field\r\nLayer=2\r\n";
// The product's folder under another title: adding is refused with 98, while removing still cuts
// the section but also ends with 98.
const std::string kUntitled = "[Area.002]\r\nTitle=Old Name\r\nLocal=Addon\\Field\r\nLayer=2\r\n";
// The product's title with another folder: both edits end with 98 and no action, since no folder
// line marks a section to cut.
const std::string kSameName = "[Area.002]\r\nTitle=My Field\r\nLocal=Elsewhere\r\nLayer=2\r\n";
// The key, 300 letters and the line end make 314 characters, so this line alone takes any section
// over the limit of 300.
const std::string kLongLine = "Description=" + std::string(300, 'x') + "\r\n";
const std::string kNothingRemoved = "Nothing was removed from C:\\FS\\scenery.cfg, because ";
const std::string kNothingAdded = "Nothing was added to C:\\FS\\scenery.cfg, because ";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecideEditTest,
    testing::Values(
        OutcomeCase{"AddNew", true, kOther, EditAction::kAppend, 0, ""},
        OutcomeCase{"AddRegisteredAlready", true, kOther + kOwn, EditAction::kNone, 0, ""},
        OutcomeCase{"AddSameName", true, kOther + kSameName, EditAction::kNone, 98,
                    ConflictMessage(RegistrationState::TitleRegistered, kTitle, kFolder)},
        OutcomeCase{"AddSameLocation", true, kOther + kUntitled, EditAction::kNone, 98,
                    ConflictMessage(RegistrationState::FolderRegistered, kTitle, kFolder)},
        OutcomeCase{"AddToAnEmptyFile", true, "", EditAction::kNone, 1,
                    kNothingAdded + "the file does not look like a scenery library: it holds "
                                    "neither an area head numbered above 0 nor a Layer= above "
                                    "0.\r\n"},
        OutcomeCase{"AddWithoutLayers", true, "[Area.001]\r\nTitle=x\r\n", EditAction::kNone, 1,
                    kNothingAdded + "the file does not look like a scenery library: it holds "
                                    "no Layer= above 0.\r\n"},
        OutcomeCase{"AddWithoutAreaNumbers", true, "[Area.000]\r\nLayer=4\r\n",
                    EditAction::kNone, 1,
                    kNothingAdded + "the file does not look like a scenery library: it holds "
                                    "no area head numbered above 0.\r\n"},
        OutcomeCase{"AddRegisteredInAFileWithoutLayers", true,
                    "[Area.001]\r\nTitle=My Field\r\nLocal=Addon\\Field\r\n", EditAction::kNone, 1,
                    kNothingAdded + "the file does not look like a scenery library: it holds "
                                    "no Layer= above 0.\r\n"},
        OutcomeCase{"AddConflictInAFileWithoutLayers", true, "Title=My Field\r\n",
                    EditAction::kNone, 98,
                    ConflictMessage(RegistrationState::TitleRegistered, kTitle, kFolder)},
        OutcomeCase{"RemoveRegistered", false, kOther + kOwn, EditAction::kCut, 0, ""},
        OutcomeCase{"RemoveNotThere", false, kOther, EditAction::kNone, 0, ""},
        OutcomeCase{"RemoveNotThereFromAnEmptyFile", false, "", EditAction::kNone, 0, ""},
        OutcomeCase{"RemoveSameName", false, kOther + kSameName, EditAction::kNone, 98,
                    kNothingRemoved + "the title 'My Field' is registered there with another "
                                      "folder, and no line names the folder 'Addon\\Field'.\r\n"},
        OutcomeCase{"RemoveSameLocation", false, kOther + kUntitled, EditAction::kCut, 98,
                    "The section [Area.002] (line 5) of C:\\FS\\scenery.cfg was removed: it "
                    "holds the folder line of 'Addon\\Field' (line 7), although it does not "
                    "carry the title 'My Field'.\r\n"},
        OutcomeCase{"RemoveBeforeAnyHead", false, "Title=My Field\nLocal=Addon\\Field\n" + kOther,
                    EditAction::kNone, 1,
                    kNothingRemoved + "the folder line of 'Addon\\Field' (line 2) stands before "
                                      "any area head, so it belongs to no section that can be "
                                      "cut.\r\n"},
        OutcomeCase{"RemoveSameLocationBeforeAnyHead", false, "Local=Addon\\Field\r\n" + kOther,
                    EditAction::kNone, 98,
                    kNothingRemoved + "the folder line of 'Addon\\Field' (line 1) stands before "
                                      "any area head, so it belongs to no section that can be "
                                      "cut. The folder is registered there without the title "
                                      "'My Field'.\r\n"},
        OutcomeCase{"RemoveTooLong", false, kOther + kOwn + kLongLine, EditAction::kNone, 1,
                    kNothingRemoved + "the section [Area.002] (line 5), which holds the folder "
                                      "line of 'Addon\\Field' (line 7), is longer than 300 "
                                      "characters besides the product's own title and folder, "
                                      "too long to be cut safely.\r\n"},
        OutcomeCase{"RemoveUnsure", false, kOther + "Title=[Area.9]\r\nLocal=Addon\\Field\r\n",
                    EditAction::kNone, 98,
                    kNothingRemoved + "the bounds of the section that holds the folder line of "
                                      "'Addon\\Field' (line 6) cannot be told for sure: line 5 "
                                      "holds a text like an area head inside a title, a folder "
                                      "or another value. The folder is registered there "
                                      "without the title 'My Field'.\r\n"},
        OutcomeCase{"RemoveUnsureAfter", false,
                    kOwn + "Remote=\\\\server\\[Area.9]\r\n" + kOther, EditAction::kNone, 1,
                    kNothingRemoved + "the bounds of the section that holds the folder line of "
                                      "'Addon\\Field' (line 3) cannot be told for sure: line 5 "
                                      "holds a text like an area head inside a title, a folder "
                                      "or another value.\r\n"},
        OutcomeCase{"RemoveFromAFileWithoutLayers", false,
                    "[Area.001]\r\nTitle=My Field\r\nLocal=Addon\\Field\r\n", EditAction::kNone, 1,
                    kNothingRemoved + "the file does not look like a scenery library: it holds "
                                      "no Layer= above 0.\r\n"},
        OutcomeCase{"RemoveNotThereFromAFileWithoutLayers", false, "[Area.001]\r\n",
                    EditAction::kNone, 0, ""}),
    testing::PrintToStringParamName());

// The head is written in small letters with text after it, and the message must quote it that way,
// without the " x". A message that rebuilt the head from its number would fail.
TEST(DecideEditTest, SectionNamedAsTheFileWritesItsHead) {
  const std::string library = kOther + "\r\n[area.12] x\r\nLocal=Addon\\Field\r\nLayer=2\r\n" +
                              kLongLine + "[AREA.0000000000000000000000000099]\r\n";
  const Registration found = CheckRegistration(library, kTitle, kFolder);
  const LibraryScan scan = ScanLibrary(library, found.entryPosition, {kTitle, kFolder});
  const EditOutcome outcome = DecideEdit({false, kPath, kTitle, kFolder}, library, found, scan);
  // Only this part is searched for, because the message goes on with the reason and, as the
  // library lacks the title, with a sentence about that. The comma makes sure that the line number
  // ends there.
  EXPECT_NE(outcome.message.find("the section [area.12] (line 6),"), std::string::npos)
      << outcome.message;
}

TEST(LineNumberAtTest, EachKindOfLineEndEndsALine) {
  // Mixes the three kinds of line end. The characters stand at a 1, b 4, c 6, d 8 and e 13, with
  // the line ends between them.
  const std::string text = "a\r\nb\nc\rd\r\n\r\ne";
  EXPECT_EQ(LineNumberAt(text, 1), 1);
  // Would give 2 if the CR of a pair were counted by itself.
  EXPECT_EQ(LineNumberAt(text, 3), 1);   // the LF of the first CR LF
  EXPECT_EQ(LineNumberAt(text, 4), 2);   // b
  EXPECT_EQ(LineNumberAt(text, 6), 3);   // c
  EXPECT_EQ(LineNumberAt(text, 8), 4);   // d
  EXPECT_EQ(LineNumberAt(text, 11), 5);  // the empty line
  EXPECT_EQ(LineNumberAt(text, 13), 6);  // e
}

}  // namespace
