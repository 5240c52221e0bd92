/*
 * Checks the classification of libraries, the UTF-8 decoder and the conversions against bytes
 * written out as escapes, so the results do not depend on the encoding of this source.
 * Classification and encoding run from tables of named cases, and the encoding table serves two
 * tests, one for each target. The rest are single tests on boundary values and round trips.
 */
#include "text/encoding.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct ClassifyCase {
  // Also the suffix of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  // A std::string rather than a char pointer, as the UTF-16 and UTF-32 cases contain zero bytes;
  // their literals end in s to keep the bytes after the first zero.
  std::string text;
  LibraryEncoding expected;
};

class ClassifyLibraryTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyLibraryTest, ReadsTheMarkOrTheHighBytes) {
  EXPECT_EQ(ClassifyLibrary(GetParam().text), GetParam().expected);
}

// The cases cover each mark, high bytes that are valid, and high bytes with one fault. A single
// stray byte turns the whole library to the ANSI code page, even when other characters are valid
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Libraries, ClassifyLibraryTest,
    ::testing::Values(
        ClassifyCase{"Empty", "", LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"AsciiOnly", "[Area.001]\r\nTitle=Base\r\n", LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"Utf8MarkBeforeAscii", "\xEF\xBB\xBF[Area.001]\r\n", LibraryEncoding::kUtf8},
        ClassifyCase{"Utf8MarkAlone", "\xEF\xBB\xBF", LibraryEncoding::kUtf8},
        ClassifyCase{"Utf8WithoutMark", "Title=\xC5\x81\xC3\xB3\x64\xC5\xBA\r\n",
                     LibraryEncoding::kUtf8},
        // A four-byte character far past the first word of eight bytes.
        ClassifyCase{"Utf8LateEmoji", std::string(77, 'a') + "\xF0\x9F\x9B\xAB",
                     LibraryEncoding::kUtf8},
        ClassifyCase{"Windows1252", "Title=Caf\xE9\r\n", LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"MostlyUtf8OneStrayByte",
                     "Title=Caf\xC3\xA9\r\n" + std::string(40, 'x') + "Title=\xE9\r\n",
                     LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"TruncatedAtTheEnd", "Title=\xE6\x9D", LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"EncodedSurrogate", "Title=\xED\xA0\x80", LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"Utf16LittleEndian", "\xFF\xFE[\0A\0"s, LibraryEncoding::kUtf16},
        ClassifyCase{"Utf16BigEndian", "\xFE\xFF\0[\0A"s, LibraryEncoding::kUtf16},
        ClassifyCase{"Utf32LittleEndian", "\xFF\xFE\0\0[\0\0\0"s, LibraryEncoding::kUtf32},
        ClassifyCase{"Utf32BigEndian", "\0\0\xFE\xFF\0\0\0["s, LibraryEncoding::kUtf32}),
    [](const ::testing::TestParamInfo<ClassifyCase>& param) { return param.param.name; });

// A simulator that reads its library as UTF-8 changes the answer for ASCII alone, and only for it.
TEST(ClassifyUtf8ReadLibraryTest, TakesAsciiAloneAsUtf8AndKeepsEveryOtherAnswer) {
  // Empty and AsciiOnly are the answers that differ from ClassifyLibrary's; the others must match
  // it.
  for (const ClassifyCase& library :
       {ClassifyCase{"Empty", "", LibraryEncoding::kUtf8},
        ClassifyCase{"AsciiOnly", "[Area.001]\r\nTitle=Base\r\n", LibraryEncoding::kUtf8},
        ClassifyCase{"Utf8WithoutMark", "Title=\xC5\x81\r\n", LibraryEncoding::kUtf8},
        ClassifyCase{"Windows1252", "Title=Caf\xE9\r\n", LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"StrayByteLate", std::string(100, 'a') + "\xE9", LibraryEncoding::kAnsiCodePage},
        ClassifyCase{"Utf16LittleEndian", "\xFF\xFE[\0A\0"s, LibraryEncoding::kUtf16},
        ClassifyCase{"Utf32BigEndian", "\0\0\xFE\xFF\0\0\0["s, LibraryEncoding::kUtf32}}) {
    // The name in the message tells which case failed, since the loop runs them all in one test.
    EXPECT_EQ(ClassifyUtf8ReadLibrary(library.text), library.expected) << library.name;
  }
}

TEST(Utf8Test, AcceptsEveryFormAndRefusesTheInvalidOnes) {
  EXPECT_TRUE(IsValidUtf8(""));
  // Edges of each length: U+007F, U+0080 and U+07FF, U+0800 and U+FFFF, U+10000 and U+10FFFF.
  EXPECT_TRUE(IsValidUtf8("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
                          "\xF4\x8F\xBF\xBF"));
  // Each entry fails at a different check of the decoder: the lead byte, the length left, the
  // continuation bytes or the range of the result.
  const char* invalid[] = {
      "\x80",              // a continuation byte alone
      "\xC0\xAF",          // overlong "/"
      "\xE0\x9F\xBF",      // overlong three-byte form
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "\xC3",              // cut short
      "\xE6\x9D\x41",      // a continuation missing
  };
  for (const char* text : invalid) EXPECT_FALSE(IsValidUtf8(text)) << text;
}

TEST(Utf8Test, DecodesCharactersWithTheirLengths) {
  // One character each of one, two, three and four bytes, ten bytes in all.
  const std::string text = "A\xC5\x81\xE6\x9D\xB1\xF0\x9F\x9B\xAB";
  const char32_t expected[] = {U'A', U'\u0141', U'\u6771', U'\U0001F6EB'};
  size_t at = 0;
  for (const char32_t codePoint : expected) {
    const Utf8Character character = DecodeUtf8(text, at);
    // Stops the test here, as an invalid character has length 1 and would put the following steps
    // out of place.
    ASSERT_TRUE(character.valid);
    EXPECT_EQ(character.codePoint, codePoint);
    // Encodes the character again and compares it with the bytes just read, so reader and writer
    // are checked against each other.
    EXPECT_EQ(Utf8OfCharacter(codePoint), text.substr(at, character.length));
    at += character.length;
  }
  // The lengths must add up to the whole text, with no byte left over.
  EXPECT_EQ(at, text.size());
}

TEST(Utf16Test, ConvertsBothWaysWithSurrogatePairs) {
  // The letter d is written \x64 because a plain d after \xB3 would be taken as a further hex
  // digit of that escape.
  const std::string utf8 = "C:\\\xC5\x81\xC3\xB3\x64\xC5\xBA\\\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9B\xAB";
  const std::u16string utf16 = u"C:\\\u0141\u00F3d\u017A\\\u6771\u4EAC \U0001F6EB";
  EXPECT_EQ(Utf16FromUtf8(utf8), utf16);
  EXPECT_EQ(Utf8FromUtf16(utf16), utf8);
}

TEST(Utf16Test, LoneSurrogateSurvivesARoundTripButIsNoValidUtf8) {
  // A high and a low surrogate with a z between them, so neither can pair up; the z also ends the
  // first escape, not being a hex digit.
  const std::u16string name = u"a\xD800z\xDC00";
  const std::string utf8 = Utf8FromUtf16(name);
  EXPECT_FALSE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf16FromUtf8(utf8), name);
  // E9 announces three bytes but two are left, so it alone becomes U+FFFD and the z is kept.
  EXPECT_EQ(Utf16FromUtf8("a\xE9z"), u"a\uFFFDz");
}

// One argument with what EncodeWindows1252 should make of it. Fields that do not apply to the
// outcome hold 0 or "".
struct EncodeCase {
  const char* name;
  std::string utf8;
  EncodedText::Outcome outcome;
  std::string windows1252;  // the bytes when encoded
  char32_t character;       // kNotHeld: the character named
  size_t byteIndex;         // kNotUtf8: where the fault is
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, Windows1252HoldsItsOwnCharactersOnly) {
  const EncodeCase& c = GetParam();
  const EncodedText encoded = EncodeWindows1252(c.utf8);
  EXPECT_EQ(encoded.outcome, c.outcome);
  // Compared for failures too: their expected bytes are "", so a half-converted text would be
  // noticed.
  EXPECT_EQ(encoded.bytes, c.windows1252);
  // character has a meaning only for this outcome, so it is left unchecked for the others.
  if (c.outcome == EncodedText::kNotHeld) {
    EXPECT_EQ(encoded.character, c.character);
  }
  if (c.outcome == EncodedText::kNotUtf8) {
    EXPECT_EQ(encoded.byteIndex, c.byteIndex);
  }
}

// Runs the same table through EncodeUtf8. Cases that Windows-1252 cannot hold must succeed here
// with their bytes unchanged; only the invalid ones fail, at the same index.
TEST_P(EncodeTest, Utf8KeepsEveryValidText) {
  const EncodeCase& c = GetParam();
  const EncodedText encoded = EncodeUtf8(c.utf8);
  if (c.outcome == EncodedText::kNotUtf8) {
    EXPECT_EQ(encoded.outcome, EncodedText::kNotUtf8);
    EXPECT_EQ(encoded.byteIndex, c.byteIndex);
    EXPECT_EQ(encoded.bytes, "");
  } else {
    EXPECT_EQ(encoded.outcome, EncodedText::kEncoded);
    EXPECT_EQ(encoded.bytes, c.utf8);
  }
}

// Positions count bytes, not characters: in the last case the first letter takes bytes 0 and 1 and
// the hyphen byte 2, so the fault is at 3. CutShort names byte 2, where the incomplete character
// begins.
INSTANTIATE_TEST_SUITE_P(
    Arguments, EncodeTest,
    ::testing::Values(
        EncodeCase{"Ascii", "Sunset Valley", EncodedText::kEncoded, "Sunset Valley", 0, 0},
        EncodeCase{"Latin1", "Caf\xC3\xA9 \xC3\x89lan \xC3\xBF", EncodedText::kEncoded,
                   "Caf\xE9 \xC9lan \xFF", 0, 0},
        EncodeCase{"HighControlAndSymbols", "\xE2\x82\xAC \xC5\xA0 \xE2\x84\xA2 \xC2\x81",
                   EncodedText::kEncoded, "\x80 \x8A \x99 \x81", 0, 0},
        // Best fit would give "Lodz"; the first character missing is named.
        EncodeCase{"Polish", "\xC5\x81\xC3\xB3\x64\xC5\xBA", EncodedText::kNotHeld, "", U'\u0141',
                   0},
        EncodeCase{"Japanese", "\xE6\x9D\xB1\xE4\xBA\xAC Haneda", EncodedText::kNotHeld, "",
                   U'\u6771', 0},
        EncodeCase{"Emoji", "Fly \xF0\x9F\x9B\xAB", EncodedText::kNotHeld, "", U'\U0001F6EB', 0},
        // The control character U+0080 is no euro sign.
        EncodeCase{"C1ControlWithoutItsByte", "a\xC2\x80", EncodedText::kNotHeld, "", U'\u0080',
                   0},
        EncodeCase{"Windows1252Bytes", "Caf\xE9", EncodedText::kNotUtf8, "", 0, 3},
        EncodeCase{"CutShort", "ab\xE6\x9D", EncodedText::kNotUtf8, "", 0, 2},
        // No text at all, whatever it holds before the fault.
        EncodeCase{"InvalidAfterAMissingCharacter", "\xC5\x81-\xFF", EncodedText::kNotUtf8, "",
                   0, 3}),
    [](const ::testing::TestParamInfo<EncodeCase>& param) { return param.param.name; });

// Covers padding with one and with two zeros, and a code point of five digits that must not be
// cut.
TEST(CodePointNameTest, FourDigitsAtLeast) {
  EXPECT_EQ(CodePointName(U'A'), "U+0041");
  EXPECT_EQ(CodePointName(U'\u0141'), "U+0141");
  EXPECT_EQ(CodePointName(U'\U0001F6EB'), "U+1F6EB");
}

}  // namespace
