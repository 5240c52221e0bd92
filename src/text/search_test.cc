#include "text/search.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/placed_text.h"
#include "text/text.h"

namespace {

struct FindCase {
  int32_t start;
  const char* text;
  const char* pattern;
  int32_t expected;
};

TEST(FindTextTest, LeftmostOccurrenceAtOrAfterStart) {
  const FindCase cases[] = {
      {1, "[AREA.001]\r\n[AREA.002]", "[AREA.", 1},
      {3, "[AREA.001]\r\n[AREA.002]", "[AREA.", 13},
      {13, "[AREA.001]\r\n[AREA.002]", "[AREA.", 13},
      {14, "[AREA.001]\r\n[AREA.002]", "[AREA.", 0},
      {0, "abc", "a", 0},         // start below 1
      {4, "abc", "c", 0},         // start beyond the text
      {1, "abc", "", 0},          // an empty pattern gives 0, not start
      {1, "", "a", 0},
      {1, "ab", "abc", 0},        // pattern longer than the text
      {1, "abc", "abc", 1},
      {2, "abcabc", "abc", 4},
      {1, "aaab", "aab", 2},      // a partial match that restarts inside itself
      {1, "abababac", "ababac", 3},
      {1, "aabaabaaab", "aabaaab", 4},
      {1, "abc", "C", 0},         // case matters
      {3, "xxabc", "abc", 3},     // match exactly at start
      {1, "abcab", "cab", 3},     // match that ends on the last byte
      {1, "abcab", "caba", 0},    // would run past the end
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindText(c.start, c.text, c.pattern), c.expected)
        << "FindText(" << c.start << ", '" << c.text << "', '" << c.pattern << "')";
  }
}

TEST(FindTextTest, AgreesWithANaiveSearchOnRandomTexts) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 3000; ++round) {
    std::string text, pattern;
    const int textLength = random() % 40, patternLength = 1 + random() % 5;
    for (int i = 0; i < textLength; ++i) text += "aAbB["[random() % 5];
    for (int i = 0; i < patternLength; ++i) pattern += "aAbB["[random() % 5];
    const int32_t start = static_cast<int32_t>(random() % (textLength + 2));
    int32_t naive = 0;
    const std::string upperText = UpperText(text), upperPattern = UpperText(pattern);
    int32_t naiveIgnoringCase = 0;
    if (start >= 1 && start <= textLength) {
      const size_t at = text.find(pattern, start - 1);
      naive = at == std::string::npos ? 0 : static_cast<int32_t>(at + 1);
      const size_t atUpper = upperText.find(upperPattern, start - 1);
      naiveIgnoringCase = atUpper == std::string::npos ? 0 : static_cast<int32_t>(atUpper + 1);
    }
    ASSERT_EQ(FindText(start, text, pattern), naive) << text << " / " << pattern << " @" << start;
    ASSERT_EQ(FindTextIgnoringCase(start, text, pattern), naiveIgnoringCase)
        << text << " / " << pattern << " @" << start;
  }
}

TEST(FindTextTest, IgnoringCaseMapsOnlyAsciiLetters) {
  EXPECT_EQ(FindTextIgnoringCase(1, "x\r\ntitle=My Field", "TITLE=my field"), 4);
  EXPECT_EQ(FindTextIgnoringCase(1, "[area.1]", "[AREA."), 1);
  // Bytes above 127 keep their case: an accented capital is not its small letter.
  EXPECT_EQ(FindTextIgnoringCase(1, "Title=\xe9t\xe9", "TITLE=\xc9T\xc9"), 0);
  EXPECT_EQ(FindTextIgnoringCase(1, "Title=\xe9t\xe9", "TITLE=\xe9T\xe9"), 1);
  // "@" and "[" sit beside the letters in the byte table and must not be folded into them.
  EXPECT_EQ(FindTextIgnoringCase(1, "`", "@"), 0);
  EXPECT_EQ(FindTextIgnoringCase(1, "{", "["), 0);
}

TEST(FindTextTest, PatternOfHundredsOfBytes) {
  const std::string pattern = "Title=" + std::string(200, 'x') + "y";
  const std::string text = "Title=" + std::string(300, 'x') + pattern + "\r\n";
  EXPECT_EQ(FindText(1, text, pattern), 307);
  EXPECT_EQ(FindTextIgnoringCase(1, UpperText(text), pattern), 307);
}

// The leftmost occurrence at or after start by brute force, over the texts as
// the search compares them.
int32_t NaiveFind(int32_t start, const std::string& text, const std::string& pattern) {
  if (start < 1 || start > static_cast<int32_t>(text.size()) || pattern.empty()) return 0;
  const size_t at = text.find(pattern, static_cast<size_t>(start) - 1);
  return at == std::string::npos ? 0 : static_cast<int32_t>(at + 1);
}

// Checks every way of searching for pattern from start against brute force.
void ExpectEverySearchAgrees(int32_t start, const std::string& text, const std::string& pattern) {
  const int32_t exact = NaiveFind(start, text, pattern);
  const int32_t ignoringCase = NaiveFind(start, UpperText(text), UpperText(pattern));
  ASSERT_EQ(FindText(start, text, pattern), exact);
  ASSERT_EQ(FindPattern(start, text, MakeSearchPattern(pattern, false)), exact);
  ASSERT_EQ(FindTextIgnoringCase(start, text, pattern), ignoringCase);
  ASSERT_EQ(FindPattern(start, text, MakeSearchPattern(pattern, true)), ignoringCase);
}

TEST(FindTextTest, AgreesWithANaiveSearchOverLongSparseTexts) {
  // Long runs of filler between the bytes that matter, so that the search jumps
  // far and its windows grow; letters of both cases, the bytes a search likes
  // to jump to ("[", "=", "y", "Y"), a zero byte and bytes above 127.
  const std::string rare("aAyYzZ[=.\0\xe9\xc9", 12);
  std::mt19937 random(4711);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    const int length = static_cast<int>(random() % 6000);
    const int density = 1 + static_cast<int>(random() % 400);  // one rare byte in so many
    for (int i = 0; i < length; ++i)
      text += random() % density == 0 ? rare[random() % rare.size()] : "x "[random() % 2];
    std::string pattern;
    if (!text.empty() && random() % 2 == 0) {  // a piece of the text, its case changed
      const size_t from = random() % text.size();
      pattern = text.substr(from, 1 + random() % 90);
      for (char& byte : pattern) {
        if (random() % 3 == 0) byte = static_cast<char>(byte ^ 0x20);
      }
    } else {
      const int patternLength = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < patternLength; ++i)
        pattern += random() % 2 ? rare[random() % rare.size()] : "x "[random() % 2];
    }
    for (int trial = 0; trial < 4; ++trial) {
      const int32_t start = static_cast<int32_t>(random() % (text.size() + 2));
      ExpectEverySearchAgrees(start, text, pattern);
    }
  }
}

TEST(FindTextTest, FindsAMatchAtEveryPlaceOfTheText) {
  // One match, or a near miss that has only the first and last bytes right or
  // only its last byte wrong, at every place of texts of every length up to
  // past four blocks of sixteen bytes: at the start, across every block edge,
  // as the last bytes, and cut off by the end. The search reads a copy of
  // exactly the text's length, so that a read past its end shows under the
  // address sanitizer.
  const std::string pieces[] = {"Local=C:\\FS\\Pr", "lOCAL=c:\\fs\\pR", "Local=C:\\FS\\Px",
                                "Lxxxxxxxxxxxxxxr", "LOCAL=C:\\FS\\P"};
  const std::string pattern = "Local=C:\\FS\\Pr";
  for (const std::string& piece : pieces) {
    for (size_t length = 0; length <= 80; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        const std::string text = PlacedText("rL=:\\x", length, piece, at);
        const std::vector<char> exact(text.begin(), text.end());
        const std::string_view view(exact.data(), exact.size());
        for (const bool ignoreCase : {false, true}) {
          const std::string wantedText = ignoreCase ? UpperText(text) : text;
          const std::string wanted = ignoreCase ? UpperText(pattern) : pattern;
          ASSERT_EQ(FindPattern(1, view, MakeSearchPattern(pattern, ignoreCase)),
                    NaiveFind(1, wantedText, wanted))
              << piece << " at " << at << " in " << length << (ignoreCase ? ", any case" : "");
        }
      }
    }
  }
}

TEST(FindTextTest, WorstCaseShapesKeepTheLeftmostMatch) {
  const std::string as(5000, 'a');
  const std::string equals(5000, '=');
  const std::string far = std::string(3000, 'x') + "Y" + std::string(3000, 'x') + "y";
  const struct {
    std::string text;
    std::string pattern;
  } cases[] = {
      {as, "aaab"},                        // every byte opens a partial match
      {as + "b", "aaab"},
      {as, std::string(70, 'a')},          // matches overlap everywhere
      {std::string(3000, 'a') + "ab" + as, std::string(80, 'a') + "b"},
      {"ab" + std::string(4000, 'x') + "ab", "ab"},
      {std::string(2000, 'x') + "abababababac", "ababac"},  // restarts inside itself
      {equals, "LAYER="},                  // the anchor everywhere, no match
      {equals + "layer=", "LAYER="},
      {std::string(3000, 'y') + "LAYER=", "LAYER="},
      {far, "y"},                          // the capital near, the small form far
      {far, "Y"},
      {far, "xY"},
      {std::string(7000, 'x') + "[aReA.9]", "[AREA."},
      {std::string(7000, 'x'), "[AREA."},  // the anchor missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (int32_t start : {1, 2, 2999, 3001, 3002, 4000, 6002, 6003}) {
      ExpectEverySearchAgrees(start, c.text, c.pattern);
    }
  }
}

TEST(FindTextTest, PreparedPatternFindsEveryMatchInTurn) {
  const std::string text = "[Area.001]\r\nLayer=1\r\n[AREA.002]\r\nlayer=2\r\n[area.[Area.3]";
  const SearchPattern heads = MakeSearchPattern("[AREA.", true);
  std::vector<int32_t> found;
  for (int32_t at = FindPattern(1, text, heads); at > 0; at = FindPattern(at + 2, text, heads))
    found.push_back(at);
  EXPECT_EQ(found, (std::vector<int32_t>{1, 22, 43, 49}));
  EXPECT_EQ(FindPattern(1, text, MakeSearchPattern("[AREA.", false)), 22);
  EXPECT_EQ(FindPattern(1, text, MakeSearchPattern("", true)), 0);
}

}  // namespace
