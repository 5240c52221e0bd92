#include "text/text.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

struct MidCase {
  const char* text;
  int32_t start;
  int32_t length;
  const char* expected;
};

TEST(MidTextTest, EdgesOfStartAndLength) {
  const MidCase cases[] = {
      {"[Area.012]", 2, 12, "Area.012]"},  // cut at the end
      {"[Area.012]", 0, 5, ""},            // a start below 1 gives nothing, whatever the length
      {"[Area.012]", -3, -1, ""},
      {"[Area.012]", 11, 1, ""},           // beyond the end
      {"[Area.012]", 10, 5, "]"},
      {"[Area.012]", 7, -1, "012]"},       // negative length reads to the end
      {"[Area.012]", 7, -100, "012]"},
      {"[Area.012]", 3, 0, ""},
      {"[Area.012]", 1, 1, "["},
      {"", 1, 1, ""},
      {"abc", 1, std::numeric_limits<int32_t>::max(), "abc"},  // no overflow of start + length
  };
  for (const MidCase& c : cases) {
    EXPECT_EQ(MidText(c.text, c.start, c.length), c.expected)
        << "MidText('" << c.text << "', " << c.start << ", " << c.length << ")";
  }
}

TEST(MidTextTest, KeepsEveryByte) {
  const std::string text("a\0\r\n\xff\x80z", 7);
  EXPECT_EQ(MidText(text, 2, 5), std::string("\0\r\n\xff\x80", 5));
}

TEST(UpperTextTest, RaisesOnlyAToZ) {
  EXPECT_EQ(UpperText("Title=My Scenery"), "TITLE=MY SCENERY");
  const std::string others("09@[`{\r\n\t\x80\xe9\xff", 12);
  EXPECT_EQ(UpperText(others), others);
  EXPECT_EQ(UpperText(""), "");
}

struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

TEST(CompareTextTest, ByteOrderThenLength) {
  const CompareCase cases[] = {
      {"ADD", "ADD", 0}, {"add", "ADD", 1},    {"ADD", "ADDX", -1}, {"", "", 0},
      {"ADDX", "ADD", 1}, {"", "A", -1},       {"REMOVE", "ADD", 1},
      {"\x80", "A", 1},                      // bytes compare as unsigned values
  };
  for (const CompareCase& c : cases)
    EXPECT_EQ(CompareText(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}

struct NumberCase {
  std::string text;
  double expected;
};

TEST(ParseNumberTest, DecimalAndRadixForms) {
  const NumberCase cases[] = {
      {"012]\r\nTi", 12},
      {"7\r\nActiv", 7},
      {"7", 7},
      {"  12", 12},
      {"\t12", 12},
      {"\r\n 12", 12},
      {"-3", -3},
      {"+4", 4},
      {"2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"1E3", 1000},
      {"1D3", 1000},
      {"1e+2x", 100},
      {"2d-1", 0.2},
      {"1E", 1},          // an exponent letter without digits is not part of the number
      {"1E+", 1},
      {"REA", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {".", 0},
      {"0x1A", 0},
      {"inf", 0},
      {"nan", 0},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&B101", 5},
      {"&H", 0},
      {"&X12", 0},
      {" &H1F", 31},
      {"\t&H1F", 0},      // only spaces are skipped before the prefix
      {"&HFFFFFFFF", -1},
      {"&H100000001", 1},  // wraps at 32 bits
      {"&H1F]\r\n", 31},   // the digits end at the first byte that is none of the base
      {"&B102", 2},
      {"&O78", 7},
      {"&HG", 0},
  };
  for (const NumberCase& c : cases)
    EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.expected) << "ParseNumber('" << c.text << "')";
}

TEST(ParseNumberTest, HugeExponentIsInfiniteNotAWrappedValue) {
  EXPECT_TRUE(std::isinf(ParseNumber("9E999")));
  EXPECT_EQ(ParseNumber("1E-999"), 0.0);
}

TEST(IntegerTextTest, DecimalWithoutPadding) {
  EXPECT_EQ(IntegerText(7), "7");
  EXPECT_EQ(IntegerText(0), "0");
  EXPECT_EQ(IntegerText(-12), "-12");
  EXPECT_EQ(IntegerText(100), "100");
  EXPECT_EQ(IntegerText(std::numeric_limits<int32_t>::min()), "-2147483648");
}

struct FieldCase {
  std::string text;
  std::string delimiter;
  int32_t index;
  std::string expected;
};

TEST(GetFieldTest, FieldsAtTheEdges) {
  const FieldCase cases[] = {
      {"Layer=7", "=", 1, "Layer"},
      {"Layer=7", "=", 2, "7"},
      {"Layer=7", "=", 3, "7"},       // one past the last field gives the last one
      {"Layer=7", "=", 4, ""},
      {"Layer=7", "=", 0, ""},
      {"Layer=7", "=", -1, ""},
      {"a.b.", ".", 2, "b"},
      {"a.b.", ".", 3, "b"},
      {".abc", ".", 1, ".abc"},       // an empty first field gives the whole text
      {".abc", ".", 2, "abc"},
      {"rea.012]\r\nTi", ".", 2, "012]\r\nTi"},
      {"yer=7\r\nActiv", "=", 2, "7\r\nActiv"},
      {"yer=7\r\n", "=", 2, "7"},
      {"REA.", ".", 2, "REA"},
      {"x=7\r\n\r\n", "=", 2, "7\r\n"},  // at most two bytes are trimmed
      {"x=7\n\r", "=", 2, "7"},
      {"", ".", 1, ""},
      {"", ".", 2, ""},
      {"a..b", ".", 2, ""},
      {"a..b", ".", 3, "b"},
      {"abc", ".", 1, "abc"},
      {"abc", ".", 2, "abc"},
      {"abc", "", 1, "abc"},          // an empty delimiter never matches
      // A longer delimiter: the search goes on one byte after the start of the one found,
      // so a later field begins with the rest of it.
      {"a::b::c", "::", 2, ":b"},
      {"a::b", "::", 3, ":b"},
      {"a", "::", 1, "a"},            // longer than the text
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(GetField(c.text, c.delimiter, c.index), c.expected)
        << "GetField('" << c.text << "', '" << c.delimiter << "', " << c.index << ")";
  }
}

TEST(ReverseTextTest, ReversesBytes) {
  EXPECT_EQ(ReverseText("abc"), "cba");
  EXPECT_EQ(ReverseText(""), "");
  EXPECT_EQ(ReverseText(std::string("\0\xff", 2)), std::string("\xff\0", 2));
}

TEST(StripLastPartTest, TextBeforeTheLastDelimiter) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"C:\\Games\\tool.exe", "C:\\Games"},
      {"\\tool.exe", ""},
      {"tool.exe", "tool.exe"},
      {"C:\\Games\\", "C:\\Games\\"},
      {"", ""},
      {"a\\b\\c", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripLastPart(c.text, "\\"), c.expected) << c.text;
}

TEST(DigitsTest, OneHigherOrLowerInTheirWidth) {
  const struct {
    const char* digits;
    const char* raised;
    const char* lowered;
  } cases[] = {
      {"1", "2", "0"},          {"9", "10", "8"},        {"10", "11", "09"},
      {"007", "008", "006"},    {"010", "011", "009"},   {"99", "100", "98"},
      {"100", "101", "099"},    {"0", "1", nullptr},
      {"99999999999999999999", "100000000000000000000", "99999999999999999998"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(RaisedDigits(c.digits), c.raised);
    if (c.lowered != nullptr) {
      EXPECT_EQ(LoweredDigits(c.digits), c.lowered);
    }
  }
}

}  // namespace
