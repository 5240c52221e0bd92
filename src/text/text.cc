/*
 * Cuts, compares and converts byte texts with free functions that share no state and can be called
 * in any order; inputs are only read, and text results are new strings. ParseNumber skips blanks
 * and then hands the rest to the radix or the decimal reader. StripLastPart builds on ReverseText,
 * GetField and MidText, and GetField also cuts its pieces with MidText, so a change to MidText's
 * edge cases reaches both.
 */
#include "text/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

int32_t Length(std::string_view text) { return static_cast<int32_t>(text.size()); }

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The value of byte as a digit of base, or -1 when it is none.
int DigitValue(char byte, int base) {
  int value = -1;
  if (IsDigit(byte)) value = byte - '0';
  else if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
  else if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
  // Letters are valued up to F whatever the base, and this bound then rejects what is too large:
  // "8" in base 8 gives -1.
  return value < base ? value : -1;
}

// The result 0 means no known prefix letter, which ParseNumber tests as false.
int RadixOf(char letter) {
  switch (letter) {
    case 'H': case 'h': return 16;
    case 'O': case 'o': return 8;
    case 'B': case 'b': return 2;
    default: return 0;
  }
}

double ParseRadixNumber(std::string_view digits, int base) {
  uint32_t value = 0;  // wraps like the 32-bit register it models
  for (char byte : digits) {
    const int digit = DigitValue(byte, base);
    if (digit < 0) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  // The signed cast makes the top bit a sign, so FFFFFFFF gives -1; with no digits the value stays
  // 0.
  return static_cast<int32_t>(value);
}

bool IsWhiteSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
         byte == '\r';
}

// Reads [sign] digits [. digits] [(E|D) [sign] digits] from the start of text.
double ParseDecimalNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  std::string number;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  size_t digits = 0;
  // This may wrap on a long run of digits, but it is used only for at most kExactDigits of them.
  uint64_t integer = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
      integer = integer * 10 + static_cast<uint64_t>(text[i] - '0');
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += text[i];
  }
  if (digits == 0) return 0;
  bool exponent = false;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    // The exponent letter is always written as E, because strtod does not know the D form.
    std::string exponentText = "E";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponentText += text[j++];
    const size_t firstDigit = j;
    while (j < text.size() && IsDigit(text[j])) exponentText += text[j++];
    exponent = j > firstDigit;
    if (exponent) number += exponentText;
  }
  // An integer of up to 15 digits is exact in a double, just as strtod gives it;
  // it is the form of nearly every number in a library, so it skips strtod.
  constexpr size_t kExactDigits = 15;
  if (!point && !exponent && digits <= kExactDigits) {
    const double value = static_cast<double>(integer);
    return negative ? -value : value;
  }
  // The form is checked above, so strtod sees nothing but a plain decimal number.
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace

std::string MidText(std::string_view text, int32_t start, int32_t length) {
  // Held in 64 bits, so that start + length - 1 below cannot overflow for the largest length.
  const int64_t size = Length(text);
  if (size == 0 || start < 1 || start > size || length == 0) return {};
  const int64_t last = length < 0 ? size : std::min<int64_t>(size, int64_t{start} + length - 1);
  return std::string(text.substr(static_cast<size_t>(start - 1),
                                 static_cast<size_t>(last - start + 1)));
}

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) byte = UpperByte(byte);
  return upper;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
  const int order = common ? std::memcmp(a.data(), b.data(), common) : 0;  // memcmp is unsigned
  if (order != 0) return order < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

double ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view rest = text.substr(i);
  if (rest.size() >= 2 && rest[0] == '&') {
    // With an unknown letter, as in "&X12", control falls through to the decimal reader, which
    // stops at "&" and gives 0.
    if (const int base = RadixOf(rest[1])) return ParseRadixNumber(rest.substr(2), base);
  }
  return ParseDecimalNumber(rest);
}

std::string IntegerText(int32_t value) { return std::to_string(value); }

std::string GetField(std::string_view text, std::string_view delimiter, int32_t index) {
  const int32_t length = Length(text);
  std::string result;
  int32_t position = 1;
  int32_t field = 1;
  // Position of the delimiter before the current field, 0 for the first. The position found is
  // always greater, so the length passed to MidText is never negative, which would read to the
  // end.
  int32_t previous = 0;
  while (position <= length) {
    // The leftmost delimiter at or after position; an empty one is never found.
    const size_t found = delimiter.empty()
                             ? std::string_view::npos
                             : text.find(delimiter, static_cast<size_t>(position) - 1);
    position = found == std::string_view::npos ? length + 1 : static_cast<int32_t>(found) + 1;
    // The second test serves the index after the last field. For "Layer=7" and index 3, field 2
    // finds no further "=", position becomes 8, and the piece from 7 of length 8 - 6 - 1 = 1 is
    // "7".
    if (index == field || (position >= length && index == field + 1)) {
      result = MidText(text, previous + 1, position - previous - 1);
      // Ends the loop, since the increment below moves position past length.
      position = length;
    }
    previous = position;
    ++position;
    ++field;
  }
  if (result.empty() && index == 1) result = text;
  for (int trimmed = 0; trimmed < 2 && !result.empty(); ++trimmed) {
    if (result.back() != '\r' && result.back() != '\n') break;
    result.pop_back();
  }
  return result;
}

std::string ReverseText(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

std::string StripLastPart(std::string_view text, std::string_view delimiter) {
  const std::string lastPart = GetField(ReverseText(text), delimiter, 1);
  // Only the length of the reversed last part matters. "a\b\c" gives 5 - 1 - 1 = 3 bytes, "a\b";
  // without a delimiter the part is the whole text, the length is -1, and MidText returns
  // everything.
  return MidText(text, 1, Length(text) - Length(lastPart) - 1);
}

std::string RaisedDigits(std::string_view digits) {
  std::string raised(digits);
  for (size_t at = raised.size(); at-- > 0;) {
    if (raised[at] != '9') {
      ++raised[at];
      return raised;
    }
    // A 9 becomes 0 and the carry moves left; the loop runs out only when no other digit took it,
    // hence the leading 1.
    raised[at] = '0';
  }
  return "1" + raised;
}

std::string LoweredDigits(std::string_view digits) {
  std::string lowered(digits);
  for (size_t at = lowered.size(); at-- > 0;) {
    if (lowered[at] != '0') {
      --lowered[at];
      break;
    }
    // Borrows from the digit to the left: "010" becomes "019" here and then "009". A text of zeros
    // only would end as all nines.
    lowered[at] = '9';
  }
  return lowered;
}
