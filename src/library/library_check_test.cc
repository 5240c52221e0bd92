/*
 * Runs sample library texts through reading, checking and repair, and compares the findings in a
 * short "where kind" form. Check is the path the cases share: ReadAreaSections splits the text,
 * ProbesFor looks the folders up in a fixed table in place of a disk, and CheckLibraryText judges
 * the result. The repair cases hand those findings to RepairLibraryText, compare the bytes that
 * are left, then check the outcome once more. Area builds most of the sample sections, so many
 * line numbers the cases expect rest on its six-line form.
 */
#include "library/library_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using State = FolderProbe::State;

// A probe for every folder the cases name; any other folder is not probed.
const std::map<std::string, FolderProbe, std::less<>> kProbes = {
    {"C:\\Addons\\Good", {State::kThere, true, false}},
    {"C:\\Addons\\Bgl", {State::kThere, false, true}},
    {"C:\\Addons\\Empty", {State::kThere, false, false}},
    {"C:\\Addons\\Gone", {State::kNotFound, false, false}},
    {"C:\\Addons\\Gone2", {State::kNotFound, false, false}},
    {"E:\\Usb\\Field", {State::kNoAnswer, false, false}},
    {"C:\\Addons\\Field\\scenery", {State::kThere, false, true}},
    {"C:\\Addons\\Nested\\Scenery", {State::kThere, true, false}},
};

// Gives one probe for each section, in section order, because CheckLibraryText pairs the two lists
// by position. A folder outside the table still takes a slot with a default probe, kNotProbed;
// skipping it would shift the later probes onto the wrong sections.
std::vector<FolderProbe> ProbesFor(const std::vector<AreaSection>& sections) {
  std::vector<FolderProbe> probes;
  for (const AreaSection& section : sections) {
    // The lookup goes by exact spelling: "c:\addons\good\" misses the "C:\Addons\Good" entry and
    // stays unprobed, so that case yields its registered-twice findings and nothing about the
    // folder itself. std::less<> in the map's type is what lets a string_view serve as the key.
    const auto found = kProbes.find(section.folder);
    probes.push_back(found == kProbes.end() ? FolderProbe{} : found->second);
  }
  return probes;
}

// The sections hold string_views, so text must stay alive and unchanged until CheckLibraryText
// returns; the findings own their strings and can outlive it.
std::vector<Finding> Check(const std::string& text, CheckContext context = {}) {
  const std::vector<AreaSection> sections = ReadAreaSections(text);
  return CheckLibraryText(text, sections, ProbesFor(sections), context);
}

// "<where> <kind>" for each finding, in the order given.
std::vector<std::string> Summary(const std::vector<Finding>& findings) {
  std::vector<std::string> summary;
  for (const Finding& finding : findings)
    summary.push_back(finding.where + " " + std::string(FindingKindName(finding.kind)));
  return summary;
}

std::string Area(const std::string& head, const std::string& folder, int layer,
                 const std::string& active = "TRUE") {
  return head + "\r\nTitle=Product at " + folder + "\r\nLocal=" + folder + "\r\nLayer=" +
         std::to_string(layer) + "\r\nActive=" + active + "\r\n\r\n";
}

const std::string kGeneral = "[General]\r\nTitle=FS World\r\nClean_on_Exit=TRUE\r\n\r\n";

struct CheckCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
  bool mustBeUtf8 = false;
};

// GoogleTest finds this overload by argument-dependent lookup, and PrintToStringParamName makes
// the test's name from what it prints. A name must therefore consist of letters, digits and
// underscores and be unique in its suite.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckLibraryTextTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckLibraryTextTest, FindsEachKindAtItsSection) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(Summary(Check(c.text, {c.mustBeUtf8})), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckLibraryTextTest,
    testing::Values(
        CheckCase{"Healthy",
                  kGeneral + Area("[Area.001]", "C:\\Addons\\Good", 1) +
                      Area("[Area.002]", "C:\\Addons\\Bgl", 2) +
                      Area("[Area.003]", "Scenery\\World", 3) + "; a comment\r\n",
                  {}},
        CheckCase{"MissingFolder",
                  Area("[Area.001]", "C:\\Addons\\Good", 1) +
                      Area("[Area.002]", "C:\\Addons\\Gone", 2),
                  {"[Area.002] missing-folder"}},
        CheckCase{"DriveMissing", Area("[Area.001]", "E:\\Usb\\Field", 1),
                  {"[Area.001] drive-missing"}},
        CheckCase{"DuplicateArea",
                  Area("[Area.012]", "C:\\Addons\\Good", 1) +
                      Area("[Area.12]", "C:\\Addons\\Bgl", 2) +
                      Area("[Area.013]", "Scenery\\World", 3),
                  {"[Area.012] duplicate-area", "[Area.12] duplicate-area"}},
        CheckCase{"DuplicateLayerOfActiveAreasOnly",
                  Area("[Area.001]", "C:\\Addons\\Good", 5) +
                      Area("[Area.002]", "C:\\Addons\\Bgl", 5) +
                      Area("[Area.003]", "Scenery\\World", 5, "FALSE"),
                  {"[Area.001] duplicate-layer", "[Area.002] duplicate-layer"}},
        CheckCase{"RegisteredTwiceInAnotherSpelling",
                  Area("[Area.001]", "C:\\Addons\\Good", 1) +
                      Area("[Area.002]", "c:\\addons\\good\\", 2),
                  {"[Area.001] registered-twice", "[Area.002] registered-twice"}},
        CheckCase{"RegisteredTwiceWithSlashesAndDots",
                  Area("[Area.001]", "C:\\Addons\\Good", 1) +
                      Area("[Area.002]", "C:/Addons/Other/../Good", 2),
                  {"[Area.001] registered-twice", "[Area.002] registered-twice"}},
        CheckCase{"ScenerySubfolder", Area("[Area.001]", "C:\\Addons\\Field\\scenery", 1),
                  {"[Area.001] scenery-subfolder"}},
        CheckCase{"SceneryNamedFolderThatHoldsOne",
                  Area("[Area.001]", "C:\\Addons\\Nested\\Scenery", 1), {}},
        CheckCase{"NoScenerySubfolder", Area("[Area.001]", "C:\\Addons\\Empty", 1),
                  {"[Area.001] no-scenery-subfolder"}},
        CheckCase{"MissingKey",
                  "[Area.001]\r\nTitle=A\r\nLayer=1\r\n\r\n[Area.002]\r\nLocal=C:\\Addons\\Good"
                  "\r\n",
                  {"[Area.001] missing-key", "[Area.002] missing-key"}},
        CheckCase{"UnreadableLines",
                  "stray before any head\r\n" + Area("[Area.001]", "C:\\Addons\\Good", 1) +
                      "no key here\r\n=no key\r\n",
                  {"line 1 unreadable-line", "line 8 unreadable-line", "line 9 unreadable-line"}},
        CheckCase{"ByteOrderMarkBeforeTheFirstHead",
                  "\xEF\xBB\xBF" + Area("[Area.001]", "C:\\Addons\\Good", 1), {}},
        CheckCase{"EncodingWhenReadAsUtf8",
                  Area("[Area.001]", "C:\\Addons\\Good", 1) + "; caf\xE9\r\n; \xFF\r\n",
                  {"line 7 encoding"}, true},
        CheckCase{"AnsiBytesWhenNotReadAsUtf8",
                  Area("[Area.001]", "C:\\Addons\\Good", 1) + "; caf\xE9\r\n", {}},
        CheckCase{"HeadNotExactlyAnAreaNumber",
                  kGeneral + Area("[area.001]", "C:\\Addons\\Gone", 1) +
                      Area("[Area.2 ]", "C:\\Addons\\Gone2", 2),
                  {"line 5 missing-folder", "line 11 missing-folder"}},
        CheckCase{"HeadInsideATitleIsNoSection",
                  "[Area.001]\r\nTitle=See [Area.002]\r\nLocal=C:\\Addons\\Good\r\nLayer=1\r\n",
                  {}},
        CheckCase{"KeysInAnyLetterCase",
                  "[Area.001]\r\ntitle=A\r\nLOCAL=C:\\Addons\\Gone\r\nlayer=1\r\n",
                  {"[Area.001] missing-folder"}},
        CheckCase{"SeveralKindsInOneSectionInKindOrder",
                  Area("[Area.001]", "C:\\Addons\\Gone", 1) +
                      "[Area.001]\r\nLocal=C:\\Addons\\Gone\r\n",
                  {"[Area.001] missing-folder", "[Area.001] duplicate-area",
                   "[Area.001] registered-twice", "[Area.001] missing-folder",
                   "[Area.001] duplicate-area", "[Area.001] registered-twice",
                   "[Area.001] missing-key"}}),
    testing::PrintToStringParamName());

TEST(FindingLineTest, SeparatesTheFieldsWithTabs) {
  const std::vector<Finding> findings =
      Check(Area("[Area.002]", "C:\\Addons\\Gone", 2));
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(FindingLine("C:\\FSX\\scenery.cfg", findings[0]),
            "C:\\FSX\\scenery.cfg\t[Area.002]\tmissing-folder\tthe folder \"C:\\Addons\\Gone\" "
            "does not exist; REPAIR removes this section\r\n");
}

struct RepairCase {
  const char* name;
  std::string text;
  std::string expected;
  std::vector<std::string> removed;
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class RepairLibraryTextTest : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairLibraryTextTest, CutsExactlyTheMissingFolderSections) {
  const RepairCase& c = GetParam();
  std::string text = c.text;
  // The findings come from c.text and the cut is made in a copy with the same bytes, so their
  // positions fit text.
  const std::vector<Finding> removed = RepairLibraryText(text, Check(c.text));
  EXPECT_EQ(text, c.expected);
  EXPECT_EQ(Summary(removed), c.removed);
  // Nothing the repair leaves is missing-folder and cuttable.
  for (const Finding& finding : Check(text)) EXPECT_EQ(finding.cutStart, 0) << finding.where;
}

// The four sections differ in number, folder and layer, so joining them brings up no duplicate
// findings, and just the two with gone folders are candidates for a cut.
const std::string kGood = Area("[Area.001]", "C:\\Addons\\Good", 1);
const std::string kGone = Area("[Area.002]", "C:\\Addons\\Gone", 2);
const std::string kUsb = Area("[Area.003]", "E:\\Usb\\Field", 3);
const std::string kGone4 = Area("[Area.004]", "C:\\Addons\\Gone2", 4);

// A cut runs from a section's head up to the next head. With "Layer=2[Area.003]" it ends at the
// bracket: "Layer=2" goes and the glued head stays. A section with a gone folder is left in place
// when a head of another kind follows it, or when something like "[Area.009]" stands inside a
// value and leaves the section's end in doubt.
INSTANTIATE_TEST_SUITE_P(
    Cuts, RepairLibraryTextTest,
    testing::Values(
        RepairCase{"Middle", kGood + kGone + kUsb, kGood + kUsb, {"[Area.002] removed"}},
        RepairCase{"First", kGone + kGood, kGood, {"[Area.002] removed"}},
        RepairCase{"LastWithoutLineEnd", kGood + "[Area.002]\r\nLocal=C:\\Addons\\Gone",
                   kGood, {"[Area.002] removed"}},
        RepairCase{"TwoApart", kGone + kGood + kGone4 + kUsb, kGood + kUsb,
                   {"[Area.002] removed", "[Area.004] removed"}},
        RepairCase{"TwoTogether", kGood + kGone + kGone4, kGood,
                   {"[Area.002] removed", "[Area.004] removed"}},
        RepairCase{"NeverAnUnansweringDrive", kGood + kUsb, kGood + kUsb, {}},
        RepairCase{"LfLineEndsKept",
                   "[Area.001]\nLocal=C:\\Addons\\Good\n\n[Area.002]\nLocal=C:\\Addons\\Gone\n"
                   "\n[Area.003]\nLocal=E:\\Usb\\Field\n",
                   "[Area.001]\nLocal=C:\\Addons\\Good\n\n[Area.003]\nLocal=E:\\Usb\\Field\n",
                   {"[Area.002] removed"}},
        RepairCase{"AnotherHeadAfterIsKept",
                   kGood + kGone + "[Other]\r\nKey=1\r\n", kGood + kGone + "[Other]\r\nKey=1\r\n",
                   {}},
        RepairCase{"UnsureBoundIsKept",
                   kGood + "[Area.002]\r\nLocal=C:\\Addons\\Gone\r\nDescription=x [Area.009]\r\n" +
                       kUsb,
                   kGood + "[Area.002]\r\nLocal=C:\\Addons\\Gone\r\nDescription=x [Area.009]\r\n" +
                       kUsb,
                   {}},
        RepairCase{"GluedHeadAfterBoundsTheCut",
                   kGood + "[Area.002]\r\nLocal=C:\\Addons\\Gone\r\nLayer=2[Area.003]\r\n"
                           "Local=C:\\Addons\\Good2\r\n",
                   kGood + "[Area.003]\r\nLocal=C:\\Addons\\Good2\r\n", {"[Area.002] removed"}}),
    testing::PrintToStringParamName());

// The instantiated cases run under the suite name "Cuts/RepairLibraryTextTest", so this plain test
// can use the bare name beside them. It pins that a section REPAIR will not cut is still reported,
// with a sentence that says so.
TEST(RepairLibraryTextTest, AKeptSectionSaysWhyAndIsNotCut) {
  const std::string text = kGood + kGone + "[Other]\r\n";
  const std::vector<Finding> findings = Check(text);
  ASSERT_EQ(Summary(findings), std::vector<std::string>{"[Area.002] missing-folder"});
  EXPECT_NE(findings[0].sentence.find("REPAIR leaves it"), std::string::npos);
}

}  // namespace
