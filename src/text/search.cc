#include "text/search.h"

#include <array>
#include <bit>
#include <cstring>

#include "text/byte_marks.h"
#include "text/text.h"

namespace {

int32_t Length(std::string_view text) { return static_cast<int32_t>(text.size()); }

// How often each byte turns up in library text, roughly, as a rank: 4 for
// blanks, line ends and the most frequent letters, down to 0 for rare bytes.
// Letters rank alike in either case.
constexpr std::array<uint8_t, 256> kFrequency = [] {
  std::array<uint8_t, 256> rank{};
  const auto set = [&rank](std::string_view bytes, uint8_t value) {
    for (char byte : bytes) {
      rank[static_cast<unsigned char>(byte)] = value;
      if (byte >= 'A' && byte <= 'Z') rank[static_cast<unsigned char>(byte + 32)] = value;
    }
  };
  set("[]_-/:&'()", 1);
  set("BFGKPVWY", 2);
  set("=.\\0123456789CDUHM", 3);
  set(" \t\r\nEATIORSNL", 4);
  return rank;
}();

// How an exact search compares bytes: as they are. Test looks for one byte
// sixteen places at a time.
struct ExactBytes {
  static char Map(char byte) { return byte; }
  static ByteTest Test(char byte) { return {byte, false}; }
};

// How a search that ignores case compares bytes: a letter of the upper-cased
// pattern matches its small form as well.
struct UpperCaseBytes {
  static char Map(char byte) { return UpperByte(byte); }
  static ByteTest Test(char upper) { return EitherCase(upper); }
};

// The first alignment of the pattern at or after from (the index in the text
// where its first byte would stand) that has the pattern's anchor byte and
// last byte in their places; the text's length when there is none. Blocks of
// alignments are tested at once; folders in a library share long beginnings
// and differ at their ends, so the last byte turns away nearly every near miss.
template <typename Bytes>
size_t NextAlignment(std::string_view text, size_t from, const SearchPattern& pattern) {
  const std::string& bytes = pattern.bytes;
  const size_t anchor = pattern.anchor;
  const size_t last = bytes.size() - 1;
  const size_t end = text.size() - last;  // every alignment before it fits the text
  const ByteTest anchorTest = Bytes::Test(bytes[anchor]);
  const ByteTest lastTest = Bytes::Test(bytes[last]);
  const auto marksAt = [&](size_t at) {
    return MarkBytes(text.data() + at + anchor, anchorTest) &
           MarkBytes(text.data() + at + last, lastTest);
  };
  size_t at = from;
  constexpr size_t kStride = 4 * kMarkBlock;
  for (; at + kStride <= end; at += kStride) {
    const uint64_t marks = uint64_t{marksAt(at)} |
                           uint64_t{marksAt(at + kMarkBlock)} << kMarkBlock |
                           uint64_t{marksAt(at + 2 * kMarkBlock)} << 2 * kMarkBlock |
                           uint64_t{marksAt(at + 3 * kMarkBlock)} << 3 * kMarkBlock;
    if (marks != 0) return at + static_cast<size_t>(std::countr_zero(marks));
  }
  for (; at + kMarkBlock <= end; at += kMarkBlock) {
    if (const uint32_t marks = marksAt(at)) return at + static_cast<size_t>(std::countr_zero(marks));
  }
  for (; at < end; ++at) {
    if (Bytes::Map(text[at + anchor]) == bytes[anchor] &&
        Bytes::Map(text[at + last]) == bytes[last]) {
      return at;
    }
  }
  return text.size();
}

// Knuth-Morris-Pratt over mapped bytes: every text byte is compared at most
// once by the automaton. Where no partial match is open, the search jumps to
// the next alignment that has the pattern's anchor and last bytes in place,
// since no match can start before it.
template <typename Bytes>
int32_t FindMapped(int32_t start, std::string_view text, const SearchPattern& pattern) {
  const std::string& bytes = pattern.bytes;
  const size_t m = bytes.size();
  if (text.empty() || m == 0 || start < 1 || start > Length(text) || m > text.size()) return 0;
  size_t matched = 0;  // bytes of the pattern that end at text[i - 1]
  for (size_t i = static_cast<size_t>(start) - 1;;) {
    if (matched == 0) {
      i = NextAlignment<Bytes>(text, i, pattern);
      if (i == text.size()) return 0;
    }
    while (i < text.size() && Bytes::Map(text[i]) == bytes[matched]) {
      ++i;
      if (++matched == m) return static_cast<int32_t>(i - m + 1);
    }
    if (i == text.size()) return 0;
    // A mismatch: the longest shorter partial match meets the same byte next,
    // or, with none left, the search goes on after it.
    if (matched == 0) {
      ++i;
    } else {
      matched = pattern.borders[matched - 1];
    }
  }
}

// An exact search for a single byte, the delimiter of a field.
int32_t FindSingleByte(int32_t start, std::string_view text, char byte) {
  if (start < 1 || start > Length(text)) return 0;
  const size_t from = static_cast<size_t>(start) - 1;
  const void* found = std::memchr(text.data() + from, byte, text.size() - from);
  return found ? static_cast<int32_t>(static_cast<const char*>(found) - text.data()) + 1 : 0;
}

}  // namespace

SearchPattern MakeSearchPattern(std::string_view pattern, bool ignoreCase) {
  SearchPattern made;
  made.ignoreCase = ignoreCase;
  made.bytes = ignoreCase ? UpperText(pattern) : std::string(pattern);
  const std::string& bytes = made.bytes;
  made.borders.assign(bytes.size(), 0);
  for (size_t j = 1, k = 0; j < bytes.size(); ++j) {
    while (k > 0 && bytes[j] != bytes[k]) k = made.borders[k - 1];
    if (bytes[j] == bytes[k]) ++k;
    made.borders[j] = static_cast<uint32_t>(k);
  }
  // The last byte is tested beside the anchor anyway, so the anchor is another.
  for (size_t j = 1; j + 1 < bytes.size(); ++j) {
    if (kFrequency[static_cast<unsigned char>(bytes[j])] <
        kFrequency[static_cast<unsigned char>(bytes[made.anchor])]) {
      made.anchor = j;
    }
  }
  return made;
}

int32_t FindPattern(int32_t start, std::string_view text, const SearchPattern& pattern) {
  return pattern.ignoreCase ? FindMapped<UpperCaseBytes>(start, text, pattern)
                            : FindMapped<ExactBytes>(start, text, pattern);
}

int32_t FindText(int32_t start, std::string_view text, std::string_view pattern) {
  if (pattern.size() == 1) return FindSingleByte(start, text, pattern[0]);
  return FindPattern(start, text, MakeSearchPattern(pattern, false));
}

int32_t FindTextIgnoringCase(int32_t start, std::string_view text, std::string_view pattern) {
  return FindPattern(start, text, MakeSearchPattern(pattern, true));
}
