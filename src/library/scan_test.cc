#include "library/scan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/placed_text.h"
#include "text/search.h"
#include "text/text.h"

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

// The number after a match as the library's definition reads it: the 12-byte
// window, its second field, the number it begins with, rounded half to even.
int32_t DefinedNumberAfter(const std::string& text, int32_t match, char delimiter) {
  const std::string field = GetField(MidText(text, match + 2, 12), std::string(1, delimiter), 2);
  const double rounded = std::nearbyint(ParseNumber(field));  // the default mode: half to even
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max())) {
    return 0;
  }
  return static_cast<int32_t>(rounded);
}

// Bytes that make numbers and break them, in the proportions of a window.
std::string RandomNumberText(std::mt19937& random, size_t length) {
  static const std::string kBytes = "0123456789012345678901234567890123456789.=eEdD+- \r\n&hHx]A[";
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kBytes[random() % kBytes.size()];
  return text;
}

TEST(ReadNumberAfterTest, AgreesWithTheDefinitionAtEveryPosition) {
  std::mt19937 random(1215);
  for (int round = 0; round < 400; ++round) {
    // The key's own letters first, so that the window's fourth byte is often the delimiter.
    std::string text = RandomNumberText(random, random() % 6);
    text += round % 2 ? "[AREA." : "LAYER=";
    text += RandomNumberText(random, random() % 16);
    for (int32_t match = 1; match <= static_cast<int32_t>(text.size()); ++match) {
      for (char delimiter : {'.', '='}) {
        ASSERT_EQ(ReadNumberAfter(text, match, delimiter),
                  DefinedNumberAfter(text, match, delimiter))
            << "'" << text << "' at " << match << " with '" << delimiter << "'";
      }
    }
  }
}

// A number raises a highest one unless it is the largest 32-bit value.
void RaiseTo(int32_t& highest, int32_t number) {
  if (number > highest && number < std::numeric_limits<int32_t>::max()) highest = number;
}

// What the "[Area." at position p (from 1) is for the section bounds, as the
// library's definition states it, for a product without names: a head unless
// a key other than Active, Layer or Required stands before it on its line.
bool DefinedIsHead(const std::string& text, int32_t p) {
  const size_t lineEnd = p > 1 ? text.find_last_of("\r\n", p - 2) : std::string::npos;
  const size_t lineStart = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  const std::string before = UpperText(text.substr(lineStart, p - 1 - lineStart));
  for (size_t equals = before.find('='); equals != std::string::npos;
       equals = before.find('=', equals + 1)) {
    size_t key = equals;
    while (key > 0 && (std::isalnum(static_cast<unsigned char>(before[key - 1])) ||
                       before[key - 1] == '_')) {
      --key;
    }
    const std::string name = before.substr(key, equals - key);
    if (name != "ACTIVE" && name != "LAYER" && name != "REQUIRED") return false;
  }
  return true;
}

// The length of the rest of the line from index from, and whether it is blank.
size_t RestOfLine(const std::string& text, size_t from, bool* blank) {
  const size_t end = std::min(text.find_first_of("\r\n", from), text.size());
  *blank = text.find_first_not_of(" \t", from) >= end;
  return end - from;
}

// The scan as the library's definition states it: a head scan, then a layer
// scan, each over the upper-cased text; the section located for a product
// without names, whose title and folder lines are "Title=" and "Local=" with
// blanks at most.
LibraryScan DefinedScan(const std::string& text, int32_t entryPosition) {
  const std::string upper = UpperText(text);
  LibraryScan scan;
  int32_t previous = 0;
  int32_t next = 0;
  const size_t folderLineEnd =
      entryPosition > 0 ? std::min(text.find_first_of("\r\n", entryPosition - 1), text.size()) : 0;
  for (int32_t p = FindText(1, upper, "[AREA."); p > 0; p = FindText(p + 2, upper, "[AREA.")) {
    if (entryPosition > 0 && next == 0) {
      if (p < entryPosition) {
        previous = DefinedIsHead(text, p) ? p : -p;
      } else if (p > static_cast<int32_t>(folderLineEnd)) {
        next = DefinedIsHead(text, p) ? p : -p;
      }
    }
    RaiseTo(scan.highestArea, DefinedNumberAfter(text, p, '.'));
  }
  if (entryPosition > 0) {
    if (previous == 0) {
      scan.sectionProblem = SectionProblem::kNoHeadBefore;
    } else if (previous < 0 || next < 0) {
      scan.sectionProblem = SectionProblem::kUnsureBound;
      scan.problemPosition = previous < 0 ? -previous : -next;
    } else {
      const int32_t end = next > 0 ? next : static_cast<int32_t>(text.size());
      bool blank = false;
      int32_t own = static_cast<int32_t>(
          folderLineEnd - std::min<size_t>(entryPosition - 1 + 6, folderLineEnd));
      for (int32_t t = FindText(previous, upper, "TITLE="); t > 0 && t < end;
           t = FindText(t + 1, upper, "TITLE=")) {
        const size_t length = RestOfLine(text, t - 1 + 6, &blank);
        if (blank) {
          own += static_cast<int32_t>(length);
          break;
        }
      }
      if (end - previous - own > 300) {
        scan.sectionProblem = SectionProblem::kTooLong;
        scan.problemPosition = previous;
      } else {
        scan.sectionStart = previous;
        scan.sectionEnd = end;
      }
    }
  }
  for (int32_t p = FindText(1, upper, "LAYER="); p > 0; p = FindText(p + 2, upper, "LAYER="))
    RaiseTo(scan.highestLayer, DefinedNumberAfter(text, p, '='));
  return scan;
}

TEST(ScanLibraryTest, AgreesWithTheDefinitionOnRandomLibraries) {
  // Heads and layer keys in any case and in any order, inside values too, and
  // numbers of every form; the scan walks both kinds side by side.
  const std::string pieces[] = {"[Area.", "[aREA.", "Layer=", "LAYER=", "layer=",
                                "\r\nTitle=", "\r\nLocal=X\r\n", "[Area.[Area.", "Layer=Layer=",
                                "\r\n[Area.", "\n \t[area.", "\r\nx[Area.",
                                "\r\nActive=TRUE[Area.", "\r\nTitle=a[Area.",
                                "\r\nRemote=[Area.", "\x1a[Area.", "\r\nLayer=1 [Area."};
  std::mt19937 random(20261216);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      text += pieces[random() % std::size(pieces)];
      text += RandomNumberText(random, random() % 12);
      if (random() % 4 == 0) text += std::string(random() % 300, 'x');
    }
    const int32_t folderLine = static_cast<int32_t>(text.find("Local=X")) + 1;
    for (int32_t entry : {0, folderLine, static_cast<int32_t>(random() % (text.size() + 1))}) {
      const LibraryScan expected = DefinedScan(text, entry);
      const LibraryScan scan = ScanLibrary(text, entry);
      ASSERT_EQ(scan.highestArea, expected.highestArea) << text;
      ASSERT_EQ(scan.highestLayer, expected.highestLayer) << text;
      ASSERT_EQ(scan.sectionStart, expected.sectionStart) << text << " @" << entry;
      ASSERT_EQ(scan.sectionEnd, expected.sectionEnd) << text << " @" << entry;
      ASSERT_EQ(scan.sectionProblem, expected.sectionProblem) << text << " @" << entry;
      ASSERT_EQ(scan.problemPosition, expected.problemPosition) << text << " @" << entry;
    }
  }
}

// The highest area and layer as a plain walk finds them: a comparison that
// ignores case at every position, each number read with ReadNumberAfter.
LibraryScan PlainScan(std::string_view text) {
  const auto matchesAt = [text](size_t at, std::string_view pattern) {
    if (text.size() - at < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (UpperByte(text[at + i]) != pattern[i]) return false;
    }
    return true;
  };
  LibraryScan scan;
  for (size_t at = 0; at < text.size(); ++at) {
    const int32_t position = static_cast<int32_t>(at) + 1;
    if (matchesAt(at, "[AREA.")) RaiseTo(scan.highestArea, ReadNumberAfter(text, position, '.'));
    if (matchesAt(at, "LAYER=")) RaiseTo(scan.highestLayer, ReadNumberAfter(text, position, '='));
  }
  return scan;
}

// Scans a copy of the text in a buffer of exactly its length, so that the
// address sanitizer sees a read past the end (a string keeps room for its
// terminating zero), and compares the highest area and layer with PlainScan.
void ExpectPlainScanResult(const std::string& text) {
  const std::vector<char> exact(text.begin(), text.end());
  const std::string_view view(exact.data(), exact.size());
  const LibraryScan expected = PlainScan(view);
  const LibraryScan scan = ScanLibrary(view, 0);
  ASSERT_EQ(scan.highestArea, expected.highestArea) << '"' << text << '"';
  ASSERT_EQ(scan.highestLayer, expected.highestLayer) << '"' << text << '"';
}

// The bytes of both keys in either case and the bytes one bit away from them
// ('{' from '[', SO from '.', GS from '=', high bytes from letters), with digits
// and line ends.
std::string RandomKeyText(std::mt19937& random, size_t length) {
  static const std::string kBytes =
      "[[aArReEyY..==LlYy0123456789\r\n{\x0e\x1d\xc1\xe1\xd2\xf2 x";
  static const std::string kPieces[] = {"[Area.", "[aREA.", "Layer=", "lAYER=", "[Area", "Layer",
                                        "r=", "[a", "12345678", "9.5"};
  std::string text;
  while (text.size() < length) {
    if (random() % 4 == 0) {
      text += kPieces[random() % std::size(kPieces)];
    } else {
      text += kBytes[random() % kBytes.size()];
    }
  }
  text.resize(length);
  return text;
}

TEST(ScanLibraryTest, AgreesWithAPlainWalkOnTextsOfKeyBytes) {
  std::mt19937 random(5);
  // Every length up to a little beyond two blocks of bytes, then longer texts.
  for (size_t length = 0; length <= 140; ++length) {
    for (int round = 0; round < 40; ++round) {
      ASSERT_NO_FATAL_FAILURE(ExpectPlainScanResult(RandomKeyText(random, length)));
    }
  }
  for (int round = 0; round < 300; ++round) {
    ASSERT_NO_FATAL_FAILURE(ExpectPlainScanResult(RandomKeyText(random, 141 + random() % 4000)));
  }
}

TEST(ScanLibraryTest, FindsAKeyAtEveryPlaceOfTheText) {
  // One key in filler, at every position of texts of every length up to past
  // two blocks: at the start, across every block edge, as the last bytes, and
  // cut off by the end. The filler holds near misses of both keys.
  const std::string keys[] = {"[aReA.7", "LaYeR=9", "[AREA.12345678", "layer=87654321"};
  for (const std::string& key : keys) {
    for (size_t length = 0; length <= 150; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        ASSERT_NO_FATAL_FAILURE(ExpectPlainScanResult(PlacedText("r[A=a\n", length, key, at)))
            << key << " at " << at;
      }
    }
  }
}

TEST(ScanLibraryTest, AgreesWithAPlainWalkOnRealisticLibraries) {
  std::mt19937 random(1402);
  for (int round = 0; round < 20; ++round) {
    std::string text = "[General]\r\nTitle=FS World\r\nClean_on_Exit=TRUE\r\n\r\n";
    for (int area = 1 + static_cast<int>(random() % 50); text.size() < 20000; ++area) {
      const std::string number = std::to_string(random() % 100000000);
      text += (random() % 8 ? "[Area." : "[area.") + std::to_string(area) + "]\r\n";
      text += "Title=Player=" + std::to_string(random() % 1000) + " Scenery\r\n";
      text += "Local=Addon Scenery\\Layer" + number + "\r\n";
      text += (random() % 8 ? "Layer=" : "LAYER=") + number + "\r\n";
      text += "Active=TRUE\r\nRequired=FALSE\r\n\r\n";
    }
    ASSERT_NO_FATAL_FAILURE(ExpectPlainScanResult(text));
    ASSERT_NO_FATAL_FAILURE(ExpectPlainScanResult(text.substr(0, random() % text.size())));
  }
}

TEST(ReadNumberAfterTest, AgreesWithTheDefinitionForEveryByteAfterTheDigits) {
  // Digit runs of every length a window holds and more, each ended by every
  // byte value, high bytes included; the window full or cut off by the text.
  for (size_t digits = 0; digits <= 9; ++digits) {
    for (int byte = 0; byte < 256; ++byte) {
      for (const char* key : {"[AREA.", "LAYER="}) {
        std::string text = key + std::string("123456789").substr(0, digits);
        text += static_cast<char>(byte);
        text += "5]\r\n";
        const char delimiter = key[5];
        for (size_t length = 6; length <= text.size(); ++length) {
          const std::string piece = text.substr(0, length);
          ASSERT_EQ(ReadNumberAfter(piece, 1, delimiter), DefinedNumberAfter(piece, 1, delimiter))
              << '"' << piece << '"';
        }
      }
    }
  }
}

TEST(ScanLibraryTest, SectionLocatedLaterIsTheOneTheScanLocates) {
  std::mt19937 random(78);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = static_cast<int>(random() % 40); i > 0; --i) {
      text += random() % 2 ? "[Area.01]\r\n" : "Local=X\r\n";
      text += std::string(random() % 200, 'x');
    }
    const int32_t entry = static_cast<int32_t>(random() % (text.size() + 1));
    LibraryScan later = ScanLibrary(text, 0);
    EXPECT_EQ(later.sectionStart, 0);
    EXPECT_EQ(later.sectionEnd, 0);
    LocateSection(text, entry, {}, later);
    const LibraryScan scan = ScanLibrary(text, entry);
    ASSERT_EQ(later.sectionStart, scan.sectionStart) << text << " @" << entry;
    ASSERT_EQ(later.sectionEnd, scan.sectionEnd) << text << " @" << entry;
  }
}

// Where a text like a head stands on its line decides whether it bounds the
// section: the product's folder line is "Local=F", its title "My Field".
TEST(LocateSectionTest, HeadsCountWhereverTheyStandUnlessAValueMayHoldThem) {
  struct {
    const char* name;
    std::string text;
    std::string head;    // the section's head; "" when it is not located
    std::string next;    // the head after it, "" for the end of the text
    SectionProblem problem;
    std::string unsure;  // the text that made a bound unsure
  } const cases[] = {
      {"glued after Active=TRUE, its own head",
       "[Area.001]\r\nLocal=A\r\nActive=TRUE[Area.002]\r\nLocal=F\r\nLayer=2\r\n",
       "[Area.002]", "", SectionProblem::kNone, ""},
      {"glued after Active=TRUE, the next head",
       "[Area.001]\r\nLocal=F\r\nActive=TRUE[Area.002]\r\nLocal=B\r\n", "[Area.001]",
       "[Area.002]", SectionProblem::kNone, ""},
      {"glued after Layer= and Required=, in any letter case",
       "[Area.001]\r\nLocal=A\r\nlayer=1[Area.002]\r\nLocal=F\r\nREQUIRED=FALSE[area.003]\r\n",
       "[Area.002]", "[area.003]", SectionProblem::kNone, ""},
      {"after ^Z, NUL, a byte order mark, 0xA0 and ;",
       std::string("\x1a[Area.001]\r\nLocal=A\r\n\0[Area.002]\r\nLocal=B\r\n", 36) +
           "\xEF\xBB\xBF[Area.003]\r\nLocal=F\r\n\xA0[Area.004]\r\n;[Area.005]\r\n",
       "[Area.003]", "[Area.004]", SectionProblem::kNone, ""},
      {"indented by blanks and tabs",
       "  [Area.001]\r\nLocal=A\r\n\t[Area.002]\r\nLocal=F\r\n \t[Area.003]\r\n", "[Area.002]",
       "[Area.003]", SectionProblem::kNone, ""},
      {"in the product's own folder value",
       "[Area.001]\r\nLocal=A\r\n[Area.002]\r\nLocal=F[Area.51]\r\nLayer=2\r\n[Area.003]\r\n",
       "[Area.002]", "[Area.003]", SectionProblem::kNone, ""},
      {"in the product's own title, before and after the folder line",
       "[Area.002]\r\nTitle=My [Area.51] Field\r\nLocal=F\r\ntitle=MY [AREA.51] FIELD \r\n"
       "[Area.003]\r\n",
       "[Area.002]", "[Area.003]", SectionProblem::kNone, ""},
      {"in another title, in the section before",
       "[Area.001]\r\nTitle=The [Area.51] Hangars\r\nLocal=A\r\n[Area.002]\r\nLocal=F\r\n",
       "[Area.002]", "", SectionProblem::kNone, ""},
      {"in another title, where the section would begin",
       "[Area.001]\r\nLocal=A\r\nTitle=The [Area.51] Hangars\r\nLocal=F\r\n", "", "",
       SectionProblem::kUnsureBound, "[Area.51] Hangars"},
      {"in a title of the next section",
       "[Area.001]\r\nLocal=F\r\nTitle=x[Area.9]\r\n[Area.002]\r\n", "", "",
       SectionProblem::kUnsureBound, "[Area.9]"},
      {"glued to a title line: a head or the title's end",
       "[Area.001]\r\nLocal=F\r\nTitle=My Field[Area.002]\r\nLocal=B\r\n", "", "",
       SectionProblem::kUnsureBound, "[Area.002]"},
      {"a longer title that begins with the product's",
       "[Area.001]\r\nTitle=My Field [Area.2]\r\nLocal=F\r\n", "", "",
       SectionProblem::kUnsureBound, "[Area.2]"},
      {"in another folder value",
       "[Area.001]\r\nLocal=F\r\nLocal=C:\\[Area.51]\r\n", "", "", SectionProblem::kUnsureBound,
       "[Area.51]"},
      {"after another key whose value may hold anything",
       "[Area.001]\r\nRemote=\\\\server\\[Area.7]\r\nLocal=F\r\n", "", "",
       SectionProblem::kUnsureBound, "[Area.7]"},
      {"after a plain key and then a title",
       "[Area.001]\r\nLocal=F\r\nActive=TRUE Title=x [Area.8]\r\n", "", "",
       SectionProblem::kUnsureBound, "[Area.8]"},
      {"no head before the folder line", "Local=F\r\n[Area.001]\r\nLayer=1\r\n", "", "",
       SectionProblem::kNoHeadBefore, ""},
      {"only the own title before it",
       "Title=My [Area.51] Field\r\nLocal=F\r\n[Area.001]\r\n", "", "",
       SectionProblem::kNoHeadBefore, ""},
  };
  const ProductNames product{"My [Area.51] Field", "F[Area.51]"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t ownFolderLine = c.text.find("Local=F[Area.51]");
    const int32_t entry =
        static_cast<int32_t>(ownFolderLine != std::string::npos ? ownFolderLine
                                                                : c.text.find("Local=F\r")) + 1;
    ASSERT_GT(entry, 0);
    const ProductNames names =
        ownFolderLine != std::string::npos ? product : ProductNames{product.title, "F"};
    const LibraryScan scan = ScanLibrary(c.text, entry, names);
    EXPECT_EQ(scan.sectionProblem, c.problem);
    EXPECT_EQ(scan.sectionStart,
              c.head.empty() ? 0 : static_cast<int32_t>(c.text.find(c.head)) + 1);
    const int32_t end = c.next.empty() ? static_cast<int32_t>(c.text.size())
                                       : static_cast<int32_t>(c.text.find(c.next)) + 1;
    EXPECT_EQ(scan.sectionEnd, c.head.empty() ? 0 : end);
    EXPECT_EQ(scan.problemPosition,
              c.unsure.empty() ? 0 : static_cast<int32_t>(c.text.find(c.unsure)) + 1);
  }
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
  EXPECT_EQ(scan.sectionProblem, entry > 0 && c.head.empty() ? SectionProblem::kNoHeadBefore
                                                             : SectionProblem::kNone);
  if (c.head.empty()) {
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
                    BoundsCase{"BeforeTheFirstHead", "Local=G", "", ""},
                    BoundsCase{"NoFolderLine", "", "", ""}),
    testing::PrintToStringParamName());

TEST(SectionBoundsTest, FolderLineWithoutAnyHead) {
  const std::string text = "Local=X\r\nLayer=1\r\n";
  const LibraryScan scan = ScanLibrary(text, 1);
  EXPECT_EQ(scan.sectionStart, 0);
  EXPECT_EQ(scan.sectionEnd, 0);
  EXPECT_EQ(scan.sectionProblem, SectionProblem::kNoHeadBefore);
}

// A section that counts exactly counted characters without the product's own
// title and folder values: its head, the title and folder lines, then one line
// of "x" that makes up the rest. The last section counts one less than it holds.
std::string SectionCounting(size_t counted, const ProductNames& product, bool last) {
  std::string section = "[Area.002]\r\nTitle=" + std::string(product.title) + "\r\nLocal=" +
                        std::string(product.folder) + "\r\n";
  const size_t fixed = section.size() - product.title.size() - product.folder.size() + 2;
  section += std::string(counted + (last ? 1 : 0) - fixed, 'x') + "\r\n";
  return section;
}

struct LimitCase {
  const char* name;
  size_t counted;
  size_t titleLength;
  size_t folderLength;
  bool last;  // the section runs to the end of the text
  bool located;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SectionLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(SectionLimitTest, CutsAtMost300CharactersBesidesTheProductsOwnNames) {
  const LimitCase& c = GetParam();
  const std::string title(c.titleLength, 'T');
  const std::string folder(c.folderLength, 'F');
  const ProductNames product{title, folder};
  const std::string before = "[Area.001]\r\nLayer=1\r\n";
  const std::string section = SectionCounting(c.counted, product, c.last);
  const std::string text = before + section + (c.last ? "" : "[Area.003]\r\n");
  const int32_t head = static_cast<int32_t>(before.size()) + 1;
  const int32_t entry = static_cast<int32_t>(text.find("Local=")) + 1;
  const LibraryScan scan = ScanLibrary(text, entry, product);
  if (c.located) {
    EXPECT_EQ(scan.sectionStart, head);
    EXPECT_EQ(scan.sectionEnd, head + static_cast<int32_t>(section.size()) - (c.last ? 1 : 0));
    EXPECT_EQ(scan.sectionProblem, SectionProblem::kNone);
  } else {
    EXPECT_EQ(scan.sectionStart, 0);
    EXPECT_EQ(scan.sectionEnd, 0);
    EXPECT_EQ(scan.sectionProblem, SectionProblem::kTooLong);
    EXPECT_EQ(scan.problemPosition, head);
  }
  // Without the title the scan counts it like any other text; the folder
  // value is the folder line's own.
  const LibraryScan untitled = ScanLibrary(text, entry);
  EXPECT_EQ(untitled.sectionStart > 0, c.counted + c.titleLength <= 300);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectionLimitTest,
    testing::Values(LimitCase{"Middle300", 300, 1, 1, false, true},
                    LimitCase{"Middle301", 301, 1, 1, false, false},
                    LimitCase{"Last300", 300, 1, 1, true, true},
                    LimitCase{"Last301", 301, 1, 1, true, false},
                    LimitCase{"Middle300LongNames", 300, 153, 141, false, true},
                    LimitCase{"Middle301LongNames", 301, 153, 141, false, false},
                    LimitCase{"Last300VeryLongNames", 300, 2000, 3000, true, true},
                    LimitCase{"Last301VeryLongNames", 301, 2000, 3000, true, false}),
    testing::PrintToStringParamName());

}  // namespace
