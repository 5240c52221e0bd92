// The text operations on arbitrary bytes and arguments, each held against a
// plain model of its contract: searches (plain, ignoring case, and through a
// prepared pattern) against a naive search, MidText against substring
// arithmetic in 64 bits, GetField and ParseNumber against small readings of
// their rules, and round trips through IntegerText and between UTF-8 and
// UTF-16; the encoders against the validity of their input.
//
// Input: integers from the end of the bytes, then a short pattern (ended by a
// lone "\"), then the text; see FuzzedDataProvider.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "text/encoding.h"
#include "text/search.h"
#include "text/text.h"

namespace {

bool IsLineBreak(char byte) { return byte == '\r' || byte == '\n'; }

// string_view::compare promises only the sign of its result, not its size, so the sign is reduced
// to -1, 0 or 1 before it is compared with CompareText.
int Sign(int value) { return (value > 0) - (value < 0); }

/// A start or length: mostly near the text, now and then anywhere in 32 bits.
int32_t ConsumeOffset(FuzzedDataProvider& data) {
  // Once the input has run out, the provider gives false here and then the lower bound below, so
  // the offset becomes -2.
  if (data.ConsumeBool()) return data.ConsumeIntegral<int32_t>();
  // The range reaches below 1 on purpose: starts of -2 to 0 are out of range, and a negative
  // length asks for everything up to the end.
  return data.ConsumeIntegralInRange<int32_t>(-2, 40);
}

void CheckMidText(std::string_view text, int32_t start, int32_t length) {
  const int64_t size = static_cast<int64_t>(text.size());
  std::string expected;
  // A start outside the text or a length of 0 leaves the expected piece empty.
  if (size > 0 && start >= 1 && start <= size && length != 0) {
    const int64_t available = size - start + 1;
    // With "hello", start 4 and length 10, 2 bytes are available, so 2 are taken and "lo" is
    // expected; a length of -1 gives the same piece.
    const int64_t taken = length < 0 ? available : std::min<int64_t>(length, available);
    expected = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(taken));
  }
  Expect(MidText(text, start, length) == expected, "MidText is the piece from start");
}

void CheckFindText(std::string_view text, std::string_view pattern, int32_t start) {
  const int32_t found = FindText(start, text, pattern);
  Expect(found == NaiveFind(start, text, pattern), "FindText agrees with a naive search");
  // Upper-casing keeps the length, so a position found in the copies is also a position in the
  // original text.
  const int32_t ignoringCase = FindText(start, UpperText(text), UpperText(pattern));
  Expect(FindTextIgnoringCase(start, text, pattern) == ignoringCase,
         "FindTextIgnoringCase agrees with FindText on upper-cased copies");
  Expect(FindPattern(start, text, MakeSearchPattern(pattern, false)) == found &&
             FindPattern(start, text, MakeSearchPattern(pattern, true)) == ignoringCase,
         "a prepared pattern finds what the plain searches find");
}

void CheckUpperAndCompare(std::string_view a, std::string_view b) {
  const std::string upper = UpperText(a);
  // This must come before the loop, which indexes upper by the positions of a; Expect aborts on a
  // difference, so no read goes past the end.
  Expect(upper.size() == a.size(), "UpperText keeps the length");
  for (size_t i = 0; i < a.size(); ++i) {
    const bool small = a[i] >= 'a' && a[i] <= 'z';
    Expect(upper[i] == (small ? static_cast<char>(a[i] - 'a' + 'A') : a[i]),
           "UpperText raises a to z and keeps every other byte");
  }
  // char_traits<char> orders bytes as unsigned char, as CompareText must.
  Expect(CompareText(a, b) == Sign(a.compare(b)), "CompareText orders like unsigned bytes");
  Expect(CompareText(b, a) == -CompareText(a, b), "CompareText is antisymmetric");
}

// Gives the digit's value, or -1 when the base has no such digit. Starting at base makes every
// other byte fail the last test; '9' in base 8 gives 9 and so -1.
int RadixDigit(char byte, int base) {
  int value = base;
  if (byte >= '0' && byte <= '9') value = byte - '0';
  if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
  return value < base ? value : -1;
}

/// ParseNumber's rules read plainly; nullopt for a decimal number whose value
/// lies beyond the range of a double (too large or too small).
std::optional<double> ReferenceNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Only spaces have been skipped so far. A tab before the "&" leads to the decimal reading below,
  // which finds no digit and gives 0.
  if (text.size() >= 2 && text[0] == '&') {
    int base = 0;
    switch (text[1]) {
      case 'H': case 'h': base = 16; break;
      case 'O': case 'o': base = 8; break;
      case 'B': case 'b': base = 2; break;
      default: return 0.0;
    }
    // Unsigned arithmetic wraps without undefined behaviour, so long numbers keep their low 32
    // bits: "&H1FFFFFFFF" ends as 0xFFFFFFFF, which is returned as -1.
    uint32_t value = 0;
    for (char byte : text.substr(2)) {
      const int digit = RadixDigit(byte, base);
      // The first byte that is no digit ends the number; with no digit at all the value stays 0.
      if (digit < 0) break;
      value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
  }

  const size_t begin = text.find_first_not_of(" \t\n\v\f\r");
  if (begin == std::string_view::npos) return 0.0;
  text.remove_prefix(begin);
  // The sign is taken off here and applied at the end because std::from_chars accepts no leading
  // "+".
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  size_t end = 0;
  size_t digits = 0;
  // A second point ends the number, so "1.2.3" reads as 1.2.
  bool point = false;
  for (; end < text.size(); ++end) {
    if (text[end] >= '0' && text[end] <= '9') {
      ++digits;
    } else if (text[end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or a point alone is no number. This also keeps words such as "inf" and "nan", which
  // std::from_chars would accept, from reaching it.
  if (digits == 0) return 0.0;
  std::string number(text.substr(0, end));
  if (end < text.size() && std::string_view("EeDd").find(text[end]) != std::string_view::npos) {
    size_t after = end + 1;
    // The exponent is rebuilt with "e" because std::from_chars does not know the letter D:
    // "1.5D+2x" becomes "1.5e+2" and reads as 150.
    std::string exponent = "e";
    if (after < text.size() && (text[after] == '+' || text[after] == '-')) {
      exponent += text[after++];
    }
    const size_t exponentDigits = after;
    while (after < text.size() && text[after] >= '0' && text[after] <= '9') {
      exponent += text[after++];
    }
    // An exponent letter without digits after it is left out, so "2e+" reads as 2.
    if (after > exponentDigits) number += exponent;
  }
  double value = 0;
  const auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  Expect(rest == number.data() + number.size() || error != std::errc(),
         "the reference reads its whole number");
  // On a range error std::from_chars leaves value untouched and does not tell overflow from
  // underflow, so there is no number to hand back.
  if (error != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

void CheckParseNumber(std::string_view text) {
  const double value = ParseNumber(text);
  // Checked first because NaN is unequal even to itself and would fail the comparisons below under
  // a misleading message.
  Expect(!std::isnan(value), "ParseNumber never gives NaN");
  Expect(ParseNumber(" " + std::string(text)) == value, "a leading blank changes no number");
  // The condition tests whether a number is present, not whether it is nonzero, so an expected 0
  // is still compared.
  if (const std::optional<double> expected = ReferenceNumber(text)) {
    Expect(value == *expected, "ParseNumber reads the number the text begins with");
  } else {
    Expect(std::isinf(value) || std::fabs(value) <= std::numeric_limits<double>::min(),
           "a decimal number beyond range reads as infinite or as next to 0");
  }
}

void CheckIntegerText(int32_t value) {
  const std::string decimal = IntegerText(value);
  // The longest value is "-2147483648", with 11 bytes.
  Expect(!decimal.empty() && decimal.size() <= 11, "IntegerText has 1 to 11 bytes");
  Expect(ParseNumber(decimal) == value, "ParseNumber reads back IntegerText");
  char hex[16];
  char octal[16];
  // The cast prints a negative value as its 32-bit pattern: -1 becomes "&HFFFFFFFF", which has to
  // read back as -1.
  std::snprintf(hex, sizeof hex, "&H%" PRIX32, static_cast<uint32_t>(value));
  std::snprintf(octal, sizeof octal, "&o%" PRIo32, static_cast<uint32_t>(value));
  std::string binary = "&B";
  // All 32 bits are written, highest first, so leading zeros are covered too.
  for (int bit = 31; bit >= 0; --bit) {
    binary += ((static_cast<uint32_t>(value) >> bit) & 1) != 0 ? '1' : '0';
  }
  Expect(ParseNumber(hex) == value && ParseNumber(octal) == value && ParseNumber(binary) == value,
         "radix numbers read as 32-bit signed integers");
}

/// GetField's rules for a delimiter of at most one byte, read from its summary.
std::string ReferenceField(std::string_view text, std::string_view delimiter, int32_t index) {
  if (text.empty()) return "";
  std::vector<std::string_view> fields;
  if (delimiter.empty()) {
    fields.push_back(text);
  } else {
    // For "a,b," the loop adds "a" and "b" and leaves from at 4, the size of the text, so nothing
    // more is added.
    size_t from = 0;
    for (size_t at = text.find(delimiter[0]); at != std::string_view::npos;
         at = text.find(delimiter[0], from)) {
      fields.push_back(text.substr(from, at - from));
      from = at + 1;
    }
    // A delimiter that is the last byte opens no empty field after it.
    if (from < text.size()) fields.push_back(text.substr(from));
  }
  const int64_t count = static_cast<int64_t>(fields.size());
  std::string_view chosen;
  if (index >= 1 && index <= count) {
    chosen = fields[static_cast<size_t>(index) - 1];
  } else if (index == count + 1) {
    // One past the last field gives the last field again: "a,b" with index 3 gives "b", and index
    // 4 gives nothing. The text is not empty here, so fields holds at least one entry and back()
    // is valid.
    chosen = fields.back();
  } else {
    return "";
  }
  // An empty first field stands for the whole text, so ",a" with index 1 gives ",a". The trimming
  // below then applies to that text as well.
  if (chosen.empty() && index == 1) chosen = text;
  // At most two line break bytes go, enough for one CR LF: "a\r\n" gives "a", while "a\n\n\n"
  // keeps one "\n".
  for (int trimmed = 0; trimmed < 2 && !chosen.empty() && IsLineBreak(chosen.back()); ++trimmed) {
    chosen.remove_suffix(1);
  }
  return std::string(chosen);
}

void CheckGetField(std::string_view text, std::string_view delimiter, int32_t index) {
  const std::string field = GetField(text, delimiter, index);
  // This holds for a delimiter of any length, and an empty field is found at position 0. The exact
  // model below covers at most one byte.
  Expect(text.find(field) != std::string_view::npos, "a field is a piece of the text");
  if (delimiter.size() <= 1) {
    Expect(field == ReferenceField(text, delimiter, index), "GetField picks the field asked for");
  }
}

void CheckStripLastPart(std::string_view text, std::string_view delimiter) {
  const std::string stripped = StripLastPart(text, delimiter);
  // If stripped were longer than the text, substr would stop at the text's end and the comparison
  // would fail.
  Expect(text.substr(0, stripped.size()) == stripped,
         "StripLastPart gives a beginning of the text");
  Expect(ReverseText(ReverseText(text)) == text, "ReverseText twice gives the text back");
  // A line break after the last delimiter is trimmed from the part and so
  // shifts the cut; program paths hold none.
  if (delimiter.size() != 1 || text.find_first_of("\r\n") != std::string_view::npos) return;
  const size_t last = text.rfind(delimiter[0]);
  // Text without the delimiter, or with its last delimiter as the final byte, comes back whole:
  // "a\b" is cut to "a", but "a\b\" stays.
  const bool whole = last == std::string_view::npos || last + 1 == text.size();
  Expect(stripped == (whole ? text : text.substr(0, last)),
         "StripLastPart cuts before the last delimiter");
}

}  // namespace

void CheckEncodings(std::string_view text) {
  const bool valid = IsValidUtf8(text);
  const EncodedText utf8 = EncodeUtf8(text);
  Expect((utf8.outcome == EncodedText::kEncoded) == valid, "EncodeUtf8 takes valid UTF-8 only");
  if (valid) {
    Expect(utf8.bytes == text, "valid UTF-8 is kept as it is");
    Expect(Utf8FromUtf16(Utf16FromUtf8(text)) == text, "valid UTF-8 survives UTF-16");
  } else {
    // The bounds test comes first so that DecodeUtf8 is asked only about a position inside the
    // text. A valid beginning followed by an invalid character pins the index to the first fault.
    Expect(utf8.byteIndex < text.size() && IsValidUtf8(text.substr(0, utf8.byteIndex)) &&
               !DecodeUtf8(text, utf8.byteIndex).valid,
           "the fault named is the first invalid character");
  }
  std::u16string units;
  for (size_t at = 0; at + 1 < text.size(); at += 2) {
    // Two bytes make one unit, low byte first, and an odd last byte is dropped. Going through
    // unsigned char stops bytes from 0x80 up from being sign-extended into the other half. Lone
    // surrogates can arise, such as 0xD800 from 00 D8.
    units += static_cast<char16_t>(static_cast<unsigned char>(text[at]) |
                                   (static_cast<unsigned char>(text[at + 1]) << 8));
  }
  Expect(Utf16FromUtf8(Utf8FromUtf16(units)) == units, "any UTF-16 survives UTF-8");

  const EncodedText ansi = EncodeWindows1252(text);
  if (!valid) {
    Expect(ansi.outcome == EncodedText::kNotUtf8 && ansi.byteIndex == utf8.byteIndex,
           "Windows-1252 names the same invalid byte");
  } else if (ansi.outcome == EncodedText::kEncoded) {
    size_t characters = 0;
    // The text is valid UTF-8 here, so each decoded length leads to the start of the next
    // character. The euro sign takes three bytes of text but counts once.
    for (size_t at = 0; at < text.size(); at += DecodeUtf8(text, at).length) ++characters;
    Expect(ansi.bytes.size() == characters, "one Windows-1252 byte for each character");
  } else {
    // ASCII and 0xA0 to 0xFF have the same codes in Windows-1252, so a refused character must lie
    // outside both, and a refusal must leave no bytes behind.
    Expect(ansi.outcome == EncodedText::kNotHeld && ansi.character >= 0x80 &&
               !(ansi.character >= 0xA0 && ansi.character <= 0xFF) && ansi.bytes.empty(),
           "no character of Latin-1's printable upper half is missing from Windows-1252");
  }
  const LibraryEncoding encoding = ClassifyLibrary(text);
  // The check runs one way only: valid UTF-8 may still be classified as something else.
  Expect(encoding != LibraryEncoding::kUtf8 || valid || text.substr(0, 3) == kUtf8Mark,
         "a library without a mark is UTF-8 only when it is valid UTF-8");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  // The order of these calls decides which input bytes become which argument, so changing it gives
  // saved inputs another meaning. The remaining bytes must be taken last.
  const int32_t start = ConsumeOffset(data);
  const int32_t length = ConsumeOffset(data);
  const int32_t index = data.ConsumeIntegralInRange<int32_t>(-1, 8);
  const int32_t value = data.ConsumeIntegral<int32_t>();
  const std::string pattern = data.ConsumeRandomLengthString(16);
  const std::string text = data.ConsumeRemainingBytesAsString();
  // This view points into pattern, which must outlive it; an empty pattern gives an empty
  // delimiter.
  const std::string_view delimiter = std::string_view(pattern).substr(0, 1);

  CheckMidText(text, start, length);
  CheckFindText(text, pattern, start);
  // A piece of the text itself, so that the search has something to find.
  const std::string piece = MidText(text, start, length);
  CheckFindText(text, piece, 1);
  if (!piece.empty()) {
    const int32_t found = FindText(1, text, piece);
    // A piece that is not empty proves that start was in range, and the search may meet an earlier
    // copy: in "abab", start 3 and length 2 give "ab", found at 1.
    Expect(found >= 1 && found <= start, "a piece of the text is found at or before its place");
  }
  CheckUpperAndCompare(pattern, text);
  CheckUpperAndCompare(piece, text);
  CheckParseNumber(text);
  CheckParseNumber(pattern);
  CheckIntegerText(value);
  CheckGetField(text, delimiter, index);
  // Patterns longer than one byte reach GetField here, where only the piece-of-the-text check
  // applies to them.
  CheckGetField(text, pattern, index);
  CheckGetField(MidText(text, start, 12), delimiter, 2);  // the editor's own reading window
  CheckStripLastPart(text, delimiter);
  CheckEncodings(text);
  return 0;
}
