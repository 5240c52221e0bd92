#include "text/text.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int32_t Length(std::string_view text) { return static_cast<int32_t>(text.size()); }

struct ExactBytes {
  static char Map(char byte) { return byte; }
  static size_t Skip(std::string_view text, size_t from, char first) {
    const void* found = std::memchr(text.data() + from, first, text.size() - from);
    return found ? static_cast<const char*>(found) - text.data() : text.size();
  }
};

struct UpperCaseBytes {
  static char Map(char byte) { return UpperByte(byte); }
  static size_t Skip(std::string_view text, size_t from, char first) {
    if (first < 'A' || first > 'Z') return ExactBytes::Skip(text, from, first);
    const char lower = static_cast<char>(first + 32);
    while (from < text.size() && text[from] != first && text[from] != lower) ++from;
    return from;
  }
};

// Knuth-Morris-Pratt over mapped bytes: every text byte is looked at once, and
// the stretches where no partial match is open are crossed by Skip.
template <typename Bytes>
int32_t FindMapped(int32_t start, std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.empty() || start < 1 || start > Length(text) ||
      pattern.size() > text.size())
    return 0;
  const size_t m = pattern.size();
  // Patterns are mostly short keys; longer ones (a product title) get a heap table.
  constexpr size_t kInline = 64;
  char inlinePattern[kInline];
  uint32_t inlineBorders[kInline];
  std::unique_ptr<char[]> heapPattern;
  std::unique_ptr<uint32_t[]> heapBorders;
  char* mapped = inlinePattern;
  uint32_t* border = inlineBorders;  // border[j]: longest proper border of mapped[0..j]
  if (m > kInline) {
    heapPattern.reset(new char[m]);
    heapBorders.reset(new uint32_t[m]);
    mapped = heapPattern.get();
    border = heapBorders.get();
  }
  for (size_t j = 0; j < m; ++j) mapped[j] = Bytes::Map(pattern[j]);
  border[0] = 0;
  for (size_t j = 1, k = 0; j < m; ++j) {
    while (k > 0 && mapped[j] != mapped[k]) k = border[k - 1];
    if (mapped[j] == mapped[k]) ++k;
    border[j] = static_cast<uint32_t>(k);
  }

  size_t matched = 0;
  for (size_t i = static_cast<size_t>(start) - 1; i < text.size(); ++i) {
    if (matched == 0) {
      i = Bytes::Skip(text, i, mapped[0]);
      if (i == text.size()) return 0;
      matched = 1;
    } else {
      const char byte = Bytes::Map(text[i]);
      while (matched > 0 && byte != mapped[matched]) matched = border[matched - 1];
      if (byte == mapped[matched]) ++matched;
    }
    if (matched == m) return static_cast<int32_t>(i - m + 2);
  }
  return 0;
}

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The value of byte as a digit of base, or -1 when it is none.
int DigitValue(char byte, int base) {
  int value = -1;
  if (IsDigit(byte)) value = byte - '0';
  else if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
  else if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
  return value < base ? value : -1;
}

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
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += text[i];
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    std::string exponent = "E";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    const size_t firstDigit = j;
    while (j < text.size() && IsDigit(text[j])) exponent += text[j++];
    if (j > firstDigit) number += exponent;
  }
  // The form is checked above, so strtod sees nothing but a plain decimal number.
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace

std::string MidText(std::string_view text, int32_t start, int32_t length) {
  const int64_t size = Length(text);
  if (size == 0 || start < 1 || start > size || length == 0) return {};
  const int64_t last = length < 0 ? size : std::min<int64_t>(size, int64_t{start} + length - 1);
  return std::string(text.substr(static_cast<size_t>(start - 1),
                                 static_cast<size_t>(last - start + 1)));
}

int32_t FindText(int32_t start, std::string_view text, std::string_view pattern) {
  return FindMapped<ExactBytes>(start, text, pattern);
}

int32_t FindTextIgnoringCase(int32_t start, std::string_view text, std::string_view pattern) {
  return FindMapped<UpperCaseBytes>(start, text, pattern);
}

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) byte = UpperByte(byte);
  return upper;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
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
  int32_t previous = 0;
  while (position <= length) {
    position = FindText(position, text, delimiter);
    if (position == 0) position = length + 1;
    if (index == field || (position >= length && index == field + 1)) {
      result = MidText(text, previous + 1, position - previous - 1);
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

std::string StripLastPart(std::string_view text, std::string_view delimiter, int32_t count) {
  const std::string lastPart = GetField(ReverseText(text), delimiter, count);
  return MidText(text, 1, Length(text) - Length(lastPart) - 1);
}
