/*
 * Checks the placement functions against tables of small library texts, down to the exact wording
 * of each refusal. The groups follow the path of a placement: the argument is parsed, resolved to
 * a layer in the library, and the Layer= lines from that layer on are planned and then raised. The
 * resolve cases get their Placement from ParsePlacement and their highest layer from ScanLibrary,
 * so they depend on both. The shift cases hand the moves of PlanLayerShift to ApplyLayerShift
 * together with the same text, because the moves are positions in that text. A seeded random test
 * adds a comparison at scale and checks that the text's buffer stays where it is.
 */
#include "library/placement.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "library/scan.h"

namespace {

// ParsePlacement: what the fifth argument of ADD may be.

struct ParseCase {
  const char* argument;
  bool valid;
  PlacementKind kind;
  int32_t layer;
  const char* title;
};

// The limit is on the value, not on the number of digits: fifteen digits that come to 1 are taken,
// 99999999 is the last value taken and 100000000 the first refused. Twenty nines would not fit
// even 64 bits, so a number that overflows has to be refused and not wrap into range. A title is
// all that follows the first "=", so "ABOVE=Title=Layer=5 " keeps its other "=" signs and its last
// blank.
TEST(ParsePlacementTest, TakesOnlyAPlacementThatIsWhole) {
  const ParseCase cases[] = {
      {"", true, PlacementKind::kTop, 0, ""},
      {"LAYER=5", true, PlacementKind::kLayer, 5, ""},
      {"layer=12", true, PlacementKind::kLayer, 12, ""},
      {"LaYeR=007", true, PlacementKind::kLayer, 7, ""},
      {"LAYER=000000000000001", true, PlacementKind::kLayer, 1, ""},
      {"LAYER=99999999", true, PlacementKind::kLayer, 99999999, ""},
      {"BELOW=My Field", true, PlacementKind::kBelow, 0, "My Field"},
      {"below=x", true, PlacementKind::kBelow, 0, "x"},
      {"ABOVE=Title=Layer=5 ", true, PlacementKind::kAbove, 0, "Title=Layer=5 "},
      {"LAYER=", false, PlacementKind::kTop, 0, ""},
      {"LAYER=0", false, PlacementKind::kTop, 0, ""},
      {"LAYER=000", false, PlacementKind::kTop, 0, ""},
      {"LAYER=100000000", false, PlacementKind::kTop, 0, ""},
      {"LAYER=99999999999999999999", false, PlacementKind::kTop, 0, ""},
      {"LAYER=-1", false, PlacementKind::kTop, 0, ""},
      {"LAYER=+1", false, PlacementKind::kTop, 0, ""},
      {"LAYER= 5", false, PlacementKind::kTop, 0, ""},
      {"LAYER=5 ", false, PlacementKind::kTop, 0, ""},
      {"LAYER=2.5", false, PlacementKind::kTop, 0, ""},
      {"LAYER=1e3", false, PlacementKind::kTop, 0, ""},
      {"LAYER=&H10", false, PlacementKind::kTop, 0, ""},
      {"LAYER 5", false, PlacementKind::kTop, 0, ""},
      {"LAYERS=5", false, PlacementKind::kTop, 0, ""},
      {"5", false, PlacementKind::kTop, 0, ""},
      {"BELOW=", false, PlacementKind::kTop, 0, ""},
      {"BELOW", false, PlacementKind::kTop, 0, ""},
      {"BELOW =x", false, PlacementKind::kTop, 0, ""},
      {"UNDER=x", false, PlacementKind::kTop, 0, ""},
      {"TOP", false, PlacementKind::kTop, 0, ""},
      {"ABOVE=a\r\nb", false, PlacementKind::kTop, 0, ""},
      {"ABOVE=a\n", false, PlacementKind::kTop, 0, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.argument);
    // A placement left from an earlier argument shows what a failed parse keeps or sets.
    Placement placement{PlacementKind::kAbove, 3, "left"};
    // The stale start value matters for the valid rows too: "" passes only if the parse sets all
    // three fields back to kTop, 0 and "", and "LAYER=5" only if it clears the title "left".
    ASSERT_EQ(ParsePlacement(c.argument, &placement), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(placement.kind, c.kind);
    EXPECT_EQ(placement.layer, c.layer);
    EXPECT_EQ(placement.title, c.title);
  }
}

// FindLayerLines: which lines are layer key lines, and which of them a move can rewrite.

struct LineFound {
  std::string key;     // the text from the key on, as far as the test pins it
  // Set for lines that are not plain as well, since a shift decides by this value whether such a
  // line is in the way. A half goes to the even neighbour: 2.5 is read as 2, and 3.5 as 4.
  int32_t value;
  std::string digits;  // "" when not plain
};

struct LinesCase {
  const char* name;
  std::string text;
  // In the order of the text; an empty list means that no line of the text counts as a layer line.
  std::vector<LineFound> lines;
};

// The rows around the window show that eight bytes after the "=" are read, blanks included: seven
// blanks and a digit give 5, eight blanks and a digit give 0. "000000005" therefore reads as 0 and
// "123456789" as 12345678, and neither is plain, because raising the digits would not raise what
// the scan reads. CR, LF and the pair each end a line, and a key counts only with nothing but
// blanks or tabs before it, so "[Area.001]Layer=6" gives no line.
TEST(FindLayerLinesTest, FindsKeyLinesAndTellsTheOnesAMoveCanRewrite) {
  const LinesCase cases[] = {
      {"plain", "[Area.001]\r\nLayer=5\r\n", {{"Layer=5", 5, "5"}}},
      {"any letter case, indented, blanks after",
       "\tlayer=12 \t\r\n  LAYER=3", {{"layer=12", 12, "12"}, {"LAYER=3", 3, "3"}}},
      {"the first line, LF and lone CR line ends",
       "Layer=1\nLayer=2\rLayer=3\r\n",
       {{"Layer=1", 1, "1"}, {"Layer=2", 2, "2"}, {"Layer=3", 3, "3"}}},
      {"leading zeros", "Layer=007\r\n", {{"Layer=007", 7, "007"}}},
      {"eight digits fill the window", "Layer=00000005\r\n", {{"Layer=00000005", 5, "00000005"}}},
      {"nine zeros, the last not read", "Layer=000000000\r\n", {{"Layer=000000000", 0, ""}}},
      {"a ninth digit is not read", "Layer=000000005\r\n", {{"Layer=000000005", 0, ""}}},
      {"too long for the window", "Layer=123456789\r\n", {{"Layer=123456789", 12345678, ""}}},
      {"blanks before the digits, inside the window", "Layer=  42\r\n", {{"Layer=  42", 42, "42"}}},
      {"seven blanks and a digit", "Layer=       5\r\n", {{"Layer=       5", 5, "5"}}},
      {"eight blanks leave the digit outside", "Layer=        5\r\n", {{"Layer=        5", 0, ""}}},
      {"a tab before the digits", "Layer=\t5\r\n", {{"Layer=\t5", 5, "5"}}},
      {"decimal point", "Layer=2.5\r\n", {{"Layer=2.5", 2, ""}}},
      {"rounded up", "Layer=3.5\r\n", {{"Layer=3.5", 4, ""}}},
      {"second delimiter", "Layer=5=6\r\n", {{"Layer=5=6", 5, ""}}},
      {"radix", "Layer=&H10\r\n", {{"Layer=&H10", 16, ""}}},
      {"exponent", "Layer=1E3\r\n", {{"Layer=1E3", 1000, ""}}},
      {"negative", "Layer=-4\r\n", {{"Layer=-4", -4, ""}}},
      {"empty", "Layer=\r\nLayer=", {{"Layer=\r", 0, ""}, {"Layer=", 0, ""}}},
      {"a comment after", "Layer=5 ; top\r\n", {{"Layer=5 ;", 5, ""}}},
      {"a head glued after", "Layer=7[Area.002]\r\n", {{"Layer=7[", 7, ""}}},
      {"in a title", "Title=Layer=5\r\nPlayer=90 Deluxe\r\nTitle=Player=9\r\n", {}},
      {"after other text on its line", "x Layer=5\r\n[Area.001]Layer=6\r\n", {}},
      {"a blank inside the key", "Layer =5\r\n", {}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<LayerLine> lines = FindLayerLines(c.text);
    // This must stop the test when the counts differ, because the loop uses one index for both
    // lists.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const LayerLine& line = lines[i];
      const LineFound& expected = c.lines[i];
      // Positions count from 1 and substr from 0, hence the minus one. In the first row the head
      // and its line end take 12 bytes, so the key is at position 13 and the digit at 19, which is
      // offset 18.
      EXPECT_EQ(c.text.substr(static_cast<size_t>(line.keyPosition) - 1, expected.key.size()),
                expected.key);
      EXPECT_EQ(line.value, expected.value);
      // The table has no column for plain: an empty digits text stands for a line that is not
      // plain.
      EXPECT_EQ(line.plain, !expected.digits.empty());
      if (expected.digits.empty()) {
        // No digit can be at position 0, so 0 marks the missing digits and must not be used as a
        // place in the text.
        EXPECT_EQ(line.digitsStart, 0);
        EXPECT_EQ(line.digitsLength, 0);
      } else {
        EXPECT_EQ(c.text.substr(static_cast<size_t>(line.digitsStart) - 1,
                                static_cast<size_t>(line.digitsLength)),
                  expected.digits);
      }
    }
  }
}

// ResolvePlacement: the layer a placement gives the new section.

struct ResolveCase {
  // Becomes part of the gtest test name, so it has to be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::string library;
  // Goes through ParsePlacement first, so it must be a valid argument; refusals in this table come
  // from the library, not from the parse.
  std::string argument;
  int32_t layer;        // 0 when the placement is refused
  std::string problem;  // the whole message, or "" when the layer is set
};

// gtest finds this overload through the namespace of ResolveCase, so the two must stay together.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolvePlacementTest : public testing::TestWithParam<ResolveCase> {};

// Layer and problem are both compared in every case, so a refusal must leave the layer at 0 and a
// success must leave the problem empty.
TEST_P(ResolvePlacementTest, GivesTheLayerOrTellsWhyNot) {
  const ResolveCase& c = GetParam();
  Placement placement;
  ASSERT_TRUE(ParsePlacement(c.argument, &placement));
  // This is the highest layer as the scan sees it, which can be more than the highest Layer= line:
  // kLibrary has 9 on such a line but gives 90 because of a title. The case without a placement
  // expects 91 for that reason.
  const int32_t highest = ScanLibrary(c.library, 0).highestLayer;
  // The title serves as the anchor as it is because the titles in this table are ASCII, the same
  // bytes in UTF-8 and in the library.
  const PlacementTarget target = ResolvePlacement(c.library, placement, placement.title, highest);
  EXPECT_EQ(target.layer, c.layer);
  EXPECT_EQ(target.problem, c.problem);
}

std::string Section(int area, const std::string& title, const std::string& layer) {
  return "[Area." + std::to_string(area) + "]\r\nTitle=" + title + "\r\nLocal=S\\" + title +
         "\r\nLayer=" + layer + "\r\nActive=TRUE\r\n";
}

// Layers 1, 4 and 9 (with a title "Player=90 Deluxe" that the scan reads as layer 90).
const std::string kLibrary = Section(1, "Base", "1") + Section(2, "Mesh", "4") +
                             Section(3, "Player=90 Deluxe", "9");

// Several cases turn on where a section ends. A head glued after "Active=TRUE" ends it, so Base
// keeps layer 3 and ABOVE gives 4, not 9 from the Layer=8 that follows. "[Area.51]" in the
// anchor's own title ends nothing, but "[Area.5]" inside a folder value refuses the placement, as
// the bound is then in doubt. At the limits, ABOVE on layer 0 gives 1 while BELOW is refused, and
// on 99999999 BELOW is taken while ABOVE is refused, since one more would pass the highest layer.
// A quoted value loses its trailing blanks: "Layer=2.5  " is shown as Layer=2.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePlacementTest,
    testing::Values(
        ResolveCase{"TopIsAboveTheHighestTheScanReads", kLibrary, "", 91, ""},
        ResolveCase{"LayerAsGiven", kLibrary, "LAYER=4", 4, ""},
        ResolveCase{"LayerAboveTheHighest", kLibrary, "LAYER=500", 500, ""},
        ResolveCase{"BelowTakesTheAnchorsLayer", kLibrary, "BELOW=Mesh", 4, ""},
        ResolveCase{"AboveTakesTheNextLayer", kLibrary, "ABOVE=Mesh", 5, ""},
        ResolveCase{"TheLastSectionRunsToTheEnd", kLibrary, "ABOVE=Player=90 Deluxe", 10, ""},
        ResolveCase{"TitleInAnyLetterCaseWithBlanksAfter",
                    Section(1, "Base", "1") + "[Area.2]\r\ntitle=MESH \t\r\nLayer=4\r\n",
                    "BELOW=Mesh", 4, ""},
        ResolveCase{"LayerLineBeforeTheTitle",
                    Section(1, "Base", "1") + "[Area.2]\r\nLayer=6\r\nTitle=Mesh\r\n",
                    "BELOW=Mesh", 6, ""},
        ResolveCase{"HeadGluedAfterActiveBoundsTheSection",
                    "[Area.1]\r\nTitle=Base\r\nLayer=3\r\nActive=TRUE[Area.2]\r\nLayer=8\r\n",
                    "ABOVE=Base", 4, ""},
        ResolveCase{"HeadInTheAnchorsOwnTitle",
                    "[Area.1]\r\nTitle=Base\r\nLayer=3\r\n[Area.2]\r\nTitle=The [Area.51] Hangars"
                    "\r\nLayer=8\r\n",
                    "BELOW=The [Area.51] Hangars", 8, ""},
        ResolveCase{"IndentedPlainLayer",
                    "[Area.1]\r\nTitle=Base\r\n \tLayer=  17 \r\n", "BELOW=Base", 17, ""},
        ResolveCase{"AboveLayerZero", "[Area.1]\r\nTitle=Base\r\nLayer=0\r\nLayer2=3\r\n",
                    "ABOVE=Base", 1, ""},
        ResolveCase{"TitleNotFound", kLibrary, "BELOW=Mes", 0,
                    "No section of the library has the title 'Mes', so the product cannot be "
                    "placed below it.\r\n"},
        ResolveCase{"TitleOnlyInsideALongerOne", kLibrary, "ABOVE=Player", 0,
                    "No section of the library has the title 'Player', so the product cannot "
                    "be placed above it.\r\n"},
        ResolveCase{"TitleTwice",
                    kLibrary + Section(4, "Base", "12") + Section(5, "base", "13"), "ABOVE=Base",
                    0,
                    "The title 'Base' is on 3 lines of the library (lines 2, 17, 22), so it does "
                    "not tell which section to place the product above.\r\n"},
        ResolveCase{"TitleTwiceInOneSection",
                    "[Area.1]\r\nTitle=Base\r\nTitle=Base\r\nLayer=2\r\n", "BELOW=Base", 0,
                    "The title 'Base' is on 2 lines of the library (lines 2, 3), so it does not "
                    "tell which section to place the product below.\r\n"},
        ResolveCase{"NoHeadBeforeTheTitle", "Title=Base\r\nLayer=2\r\n[Area.1]\r\nLayer=3\r\n",
                    "BELOW=Base", 0,
                    "The layer of the section titled 'Base' (line 1) cannot be told: no area "
                    "head stands before its title line, so the product cannot be placed below "
                    "it.\r\n"},
        ResolveCase{"HeadLikeTextWhereTheSectionEnds",
                    "[Area.1]\r\nTitle=Base\r\nLayer=2\r\nLocal=C:\\[Area.5]\r\n", "ABOVE=Base",
                    0,
                    "The layer of the section titled 'Base' (line 2) cannot be told: line 4 "
                    "holds a text like an area head inside a title, a folder or another value, "
                    "where the section may begin or end, so the product cannot be placed above "
                    "it.\r\n"},
        ResolveCase{"NoLayerLine",
                    "[Area.1]\r\nTitle=Base\r\nPlayer=3\r\n[Area.2]\r\nLayer=4\r\n",
                    "BELOW=Base", 0,
                    "The layer of the section titled 'Base' (line 2) cannot be told: its "
                    "section [Area.1] (line 1) holds no Layer= line, so the product cannot be "
                    "placed below it.\r\n"},
        ResolveCase{"TwoLayerLines",
                    Section(1, "X", "1") + "[Area.2]\r\nLayer=4\r\nTitle=Base\r\nLAYER=5\r\n",
                    "BELOW=Base", 0,
                    "The layer of the section titled 'Base' (line 8) cannot be told: its "
                    "section [Area.2] (line 6) holds 2 Layer= lines (lines 7, 9), so the "
                    "product cannot be placed below it.\r\n"},
        ResolveCase{"LayerNotPlain", "[Area.1]\r\nTitle=Base\r\nLayer=2.5  \r\n", "ABOVE=Base",
                    0,
                    "The layer of the section titled 'Base' (line 2) cannot be told: line 3 "
                    "holds Layer=2.5, which is no plain number, so the product cannot be placed "
                    "above it.\r\n"},
        ResolveCase{"BelowLayerZero", "[Area.1]\r\nTitle=Base\r\nLayer=0\r\n", "BELOW=Base", 0,
                    "The section titled 'Base' (line 2) has layer 0, and no layer lies below "
                    "it, so the product cannot be placed below it.\r\n"},
        ResolveCase{"AboveTheHighestLayer", "[Area.1]\r\nTitle=Base\r\nLayer=99999999\r\n",
                    "ABOVE=Base", 0,
                    "The section titled 'Base' (line 2) has layer 99999999, the highest a layer "
                    "can be, so the product cannot be placed above it.\r\n"},
        ResolveCase{"BelowTheHighestLayer", "[Area.1]\r\nTitle=Base\r\nLayer=99999999\r\n",
                    "BELOW=Base", 99999999, ""}),
    [](const testing::TestParamInfo<ResolveCase>& param) { return param.param.name; });

// A plain TEST, so it does not use the fixture class of the same name. The table's cases run under
// the suite name with the prefix "Cases/", which keeps the two apart.
TEST(ResolvePlacementTest, MatchesTheAnchorInTheLibrarysBytes) {
  // The title as given (UTF-8) names the section in messages; its bytes in the
  // library's encoding find it.
  const std::string library = "[Area.1]\r\nTitle=Caf\xE9\r\nLayer=6\r\n";
  Placement placement;
  ASSERT_TRUE(ParsePlacement("BELOW=Caf\xC3\xA9", &placement));
  EXPECT_EQ(ResolvePlacement(library, placement, "Caf\xE9", 6).layer, 6);
  // Here the UTF-8 title is passed as the anchor. Its bytes C3 A9 are not in the library, which
  // holds the single byte E9, so nothing matches: the caller has to convert the title beforehand.
  // The message still shows the UTF-8 form, taken from the placement and not from the anchor.
  const PlacementTarget notFound = ResolvePlacement(library, placement, placement.title, 6);
  EXPECT_EQ(notFound.layer, 0);
  EXPECT_EQ(notFound.problem,
            "No section of the library has the title 'Caf\xC3\xA9', so the product cannot be "
            "placed below it.\r\n");
}

// PlanLayerShift and ApplyLayerShift: the room made at a layer.

struct ShiftCase {
  const char* name;
  std::string before;
  // The layer the new section is to take; a line with this very value moves too.
  int32_t layer;
  std::string after;    // "" when the shift is refused
  std::string problem;  // the whole message
};

// Needed for the same reason as the overload for ResolveCase, and found in the same way.
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class LayerShiftTest : public testing::TestWithParam<ShiftCase> {};

// Planning and applying are tested as a pair: the plan decides which lines move and whether they
// all can, and the second step then rewrites digits at the positions it was given.
TEST_P(LayerShiftTest, RaisesEveryLayerFromTheNewOneOnByOneInItsDigits) {
  const ShiftCase& c = GetParam();
  const LayerShift shift = PlanLayerShift(c.before, c.layer);
  EXPECT_EQ(shift.problem, c.problem);
  if (!c.problem.empty()) {
    // A refusal hands out no moves, not even for the lines that could move, so a caller cannot
    // apply half a shift. In the NotPlain case Layer=3 could become 4, but Layer=3.5 is read as 4,
    // which is above the new layer 2, and blocks both.
    EXPECT_TRUE(shift.moves.empty());
    return;
  }
  // The moves hold positions in c.before, so they are valid for this copy only while its bytes are
  // still the same. Applying the same moves a second time would work on positions that may have
  // shifted.
  std::string text = c.before;
  ApplyLayerShift(text, shift.moves);
  EXPECT_EQ(text, c.after);
}

// In CarriesGrowTheText 9, 99 and 999 each gain a digit, so the text grows by three bytes and what
// follows each of them shifts, although the moves were measured before that. The window limits
// growth: two blanks and 99999 become two blanks and 100000, eight bytes that are still read
// whole, but one blank and 9999999 would need nine and is refused. A line that is not plain is no
// obstacle below the new layer: 2.5 is read as 2 and stays when the layer is 3. In
// NotPlainFirstOfSeveral the values are read as 10, 5, 5 and 16; the first is named, and the "2
// more" leave out the plain Layer=5.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerShiftTest,
    testing::Values(
        ShiftCase{"FromTheLayerOn", "Layer=1\r\nLayer=2\r\nLayer=3\r\n", 2,
                  "Layer=1\r\nLayer=3\r\nLayer=4\r\n", ""},
        ShiftCase{"EqualsStayEqualAndTheOrderOfTheTextStays",
                  "Layer=5\r\nLayer=2\r\nLayer=5\r\nLayer=4\r\n", 4,
                  "Layer=6\r\nLayer=2\r\nLayer=6\r\nLayer=5\r\n", ""},
        ShiftCase{"NothingAboveTheHighest", "Layer=1\r\nLayer=7\r\n", 8, "Layer=1\r\nLayer=7\r\n",
                  ""},
        ShiftCase{"OnlyTheDigitsChange",
                  "[Area.1]\r\n  layer=007 \t\r\nLAYER=  19\nLayer=\t099\rx", 1,
                  "[Area.1]\r\n  layer=008 \t\r\nLAYER=  20\nLayer=\t100\rx", ""},
        ShiftCase{"CarriesGrowTheText",
                  "[Area.1]\r\nLayer=9\r\nTitle=a\r\nLayer=99\r\nLayer=5\r\nLayer=999", 5,
                  "[Area.1]\r\nLayer=10\r\nTitle=a\r\nLayer=100\r\nLayer=6\r\nLayer=1000", ""},
        ShiftCase{"TheHighestThatStillMoves", "Layer=99999998\r\n", 1, "Layer=99999999\r\n", ""},
        ShiftCase{"BlanksThatStillLetItBeRead", "Layer=  99999\r\n", 3, "Layer=  100000\r\n", ""},
        ShiftCase{"OtherLayerTextsStay",
                  "Title=Player=90 Deluxe\r\nx Layer=9\r\nTitle=Layer=5\r\nLayer=9\r\n", 2,
                  "Title=Player=90 Deluxe\r\nx Layer=9\r\nTitle=Layer=5\r\nLayer=10\r\n", ""},
        ShiftCase{"NotPlainBelowTheLayerStays", "Layer=2.5\r\nLayer=2;x\r\nLayer=6\r\n", 3,
                  "Layer=2.5\r\nLayer=2;x\r\nLayer=7\r\n", ""},
        ShiftCase{"NotPlain", "[Area.1]\r\nLayer=3\r\n[Area.2]\r\nLayer=3.5  \r\n", 2, "",
                  "Line 4 holds Layer=3.5, which would have to move up to make room for layer "
                  "2, but it is no plain number.\r\n"},
        ShiftCase{"NotPlainFirstOfSeveral",
                  "Layer=1E1\r\nLayer=5\r\nLayer=5;x\r\nLayer=&H10\r\n", 5, "",
                  "Line 1 holds Layer=1E1, which would have to move up to make room for layer "
                  "5, but it is no plain number (and 2 more Layer= lines cannot move).\r\n"},
        ShiftCase{"AlreadyTheHighest", "Layer=3\r\nLayer=99999999\r\n", 3, "",
                  "Line 2 holds Layer=99999999, which would have to move up to make room for "
                  "layer 3, but 99999999 is the highest a layer can be.\r\n"},
        ShiftCase{"ARaisedNumberTheWindowCutsShort", "Layer= 9999999\r\n", 1, "",
                  "Line 1 holds Layer= 9999999, which would have to move up to make room for "
                  "layer 1, but 10000000 would no longer be read whole after the blanks "
                  "before it.\r\n"}),
    [](const testing::TestParamInfo<ShiftCase>& param) { return param.param.name; });

// A shift of many lines, some of which gain a digit, against the same
// library written with the raised layers from the start; the digits gained
// take the room the text holds, so that the library is not copied.
TEST(ApplyLayerShiftTest, RaisesManyLinesInOnePass) {
  // A fixed seed gives the same numbers on every run, so a failure can be repeated.
  std::mt19937 random(41);
  for (int round = 0; round < 50; ++round) {
    std::string before;
    std::string after;
    // From 1 to 120, while values go up to 1199, so most libraries have lines on both sides of the
    // new layer.
    const int32_t layer = static_cast<int32_t>(random() % 120) + 1;
    // The count can be 0, which makes an empty library with no moves.
    for (int section = static_cast<int>(random() % 300); section > 0; --section) {
      const int32_t value = static_cast<int32_t>(random() % 1200);
      const std::string head = "[Area." + std::to_string(section) + "]\r\nTitle=T\r\n";
      // Up to two leading zeros before at most four digits make six at most, with no blanks before
      // them. Even with one digit more the value stays inside the eight bytes that are read, so no
      // line can refuse the shift.
      const std::string digits = std::string(random() % 3, '0') + std::to_string(value);
      // The raised value in as many digits as before, leading zeros making up
      // the width, or in one more when it does not fit.
      std::string raised = std::to_string(value >= layer ? value + 1 : value);
      // With 99 to be raised, "0099" gives "100" and is filled up to "0100", the same width, while
      // "99" gives "100" and grows by one. A value below the layer gets its zeros back here as
      // well: "007" was cut to "7" by to_string and becomes "007" again.
      if (raised.size() < digits.size()) raised.insert(0, digits.size() - raised.size(), '0');
      before += head + "Layer=" + digits + "\r\n";
      after += head + "Layer=" + raised + "\r\n";
    }
    const LayerShift shift = PlanLayerShift(before, layer);
    // An empty problem is required before the moves are used, because a refused shift would give
    // none and the texts would then differ for another reason.
    ASSERT_EQ(shift.problem, "");
    std::string text = before;
    // At most 299 sections gain at most one digit each, so 500 spare bytes are enough in every
    // round.
    text.reserve(text.size() + 500);
    // Taken after the reserve, which may itself move the text to a new buffer.
    const char* const bytes = text.data();
    ApplyLayerShift(text, shift.moves);
    ASSERT_EQ(text, after) << "layer " << layer;
    // The same address shows that the digits gained went into the spare room and that the text was
    // not moved to another buffer.
    EXPECT_EQ(text.data(), bytes);
  }
}

// An empty list is a normal result of a plan, as when the new layer is above all others, so
// applying it must be harmless.
TEST(ApplyLayerShiftTest, NoMovesNoChange) {
  std::string text = "[Area.1]\r\nLayer=9\r\n";
  ApplyLayerShift(text, {});
  EXPECT_EQ(text, "[Area.1]\r\nLayer=9\r\n");
}

// SectionValue: one key's value in a section.

struct ValueCase {
  const char* name;
  std::string text;
  int32_t start;  // the section's bounds as LibraryScan gives them; 0 for the text's length
  int32_t end;
  // Includes the "=", so the search for "Layer=" cannot stop at a longer key that begins with the
  // same letters.
  const char* key;
  bool found;
  std::string value;
};

TEST(SectionValueTest, ReadsTheFirstKeyLineOfTheSection) {
  const std::string two = "[Area.1]\r\nLayer=3\r\nActive=FALSE\r\n[Area.2]\r\nLayer=4\r\n";
  const ValueCase cases[] = {
      {"first section", two, 1, 34, "Layer=", true, "3"},
      {"second section, to the text's end", two, 34, 0, "Layer=", true, "4"},
      {"any letter case", two, 1, 34, "ACTIVE=", true, "FALSE"},
      {"not in the section", two, 34, 0, "Active=", false, ""},
      {"blanks and tabs trimmed", "[Area.1]\r\n \tActive= TRUE\t \r\n", 1, 0, "Active=", true,
       "TRUE"},
      {"the first of two", "[Area.1]\nLayer=5\nLayer=6\n", 1, 0, "Layer=", true, "5"},
      {"the last byte of the text", "[Area.1]\r\nLayer=5", 1, 0, "Layer=", true, "5"},
      {"empty value", "[Area.1]\r\nLayer=\r\n", 1, 0, "Layer=", true, ""},
      {"a key inside another line is none", "[Area.1]\r\nPlayer=9\r\nTitle=Layer=5\r\n", 1, 0,
       "Layer=", false, ""},
      {"cut at a glued head", "[Area.1]\r\nActive=TRUE[Area.2]\r\nActive=FALSE\r\n", 1, 22,
       "Active=", true, "TRUE"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An end equal to the text's length takes in the last byte, unlike other ends.
    // "[Area.1]\r\nLayer=5" has 17 bytes and its "5" is at position 17, so with a strictly
    // excluded end the value would come out empty.
    const int32_t end = c.end == 0 ? static_cast<int32_t>(c.text.size()) : c.end;
    // Starts as the opposite of what is expected, so the check passes only if the call writes the
    // flag, whether or not it finds the key.
    bool found = !c.found;
    EXPECT_EQ(SectionValue(c.text, c.start, end, c.key, &found), c.value);
    // The flag is needed beside the value: an empty "Layer=" line and a missing key both return
    // "", and only found tells them apart.
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
