#include "library/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "text/byte_marks.h"
#include "text/text.h"

namespace {

constexpr std::string_view kHeadPattern = "[AREA.";
constexpr std::string_view kLayerPattern = "LAYER=";
constexpr int32_t kWindowOffset = 2;
constexpr int32_t kWindowLength = 12;
constexpr int32_t kSectionLimit = 300;

/// The value rounded to the nearest integer, a half going to the even one.
double RoundHalfToEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  if (fraction > 0.5) return lower + 1;
  if (fraction < 0.5) return lower;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

/// Raises highest to number; the largest 32-bit value never raises it, so that
/// highest + 1 always fits.
void Raise(int32_t& highest, int32_t number) {
  if (number > highest && number < std::numeric_limits<int32_t>::max()) highest = number;
}

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// True for a decimal point or an exponent letter, which may go on after digits.
bool ContinuesNumber(char byte) {
  return byte == '.' || byte == 'E' || byte == 'e' || byte == 'D' || byte == 'd';
}

// The value of the digits that a piece of text begins with, and their count.
struct DigitRun {
  int32_t value = 0;
  size_t length = 0;
};

DigitRun ReadDigits(std::string_view text) {
  DigitRun run;
  for (; run.length < text.size() && IsDigit(text[run.length]); ++run.length)
    run.value = run.value * 10 + (text[run.length] - '0');
  return run;
}

// ReadDigits over the eight bytes from bytes on, without a branch a byte.
DigitRun ReadEightDigits(const char* bytes) {
  constexpr uint64_t kEachByte = 0x0101010101010101;
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // The first byte is now the lowest; a digit becomes its value, 0 to 9.
  const uint64_t values = word ^ (kEachByte * '0');
  // The top bit of every byte that is no digit: one above 0x7F, or 10 and more below it.
  const uint64_t others =
      (((values & (kEachByte * 0x7F)) + kEachByte * (0x80 - 10)) | values) & (kEachByte * 0x80);
  const size_t length = others == 0 ? sizeof word : std::countr_zero(others) / 8;
  if (length == 0) return {};
  // Zeros in front of the digits in place of the bytes after them, then pairs,
  // fours and the eight digits joined.
  uint64_t digits = values << (8 * (sizeof word - length));
  digits = (digits * (10 * 256 + 1) >> 8) & 0x00FF00FF00FF00FF;
  digits = (digits * (100 * 65536 + 1) >> 16) & 0x0000FFFF0000FFFF;
  digits = digits * ((uint64_t{10000} << 32) + 1) >> 32;
  return {static_cast<int32_t>(digits), length};
}

// The number after the match when it has the form of nearly every library: the
// key's delimiter as the fourth byte of the window, then digits up to a byte
// that continues no number (or up to the window's end). Such a field reads as
// the value of its digits, so the general reading would give the same.
std::optional<int32_t> ReadPlainDigits(std::string_view window, char delimiter) {
  constexpr size_t kDelimiterIndex = 3;
  constexpr size_t kFirstDigit = kDelimiterIndex + 1;
  if (window.size() <= kFirstDigit || window[kDelimiterIndex] != delimiter ||
      window[0] == delimiter || window[1] == delimiter || window[2] == delimiter) {
    return std::nullopt;
  }
  // A whole window leaves room for eight digits, which are read at once.
  const std::string_view digits = window.substr(kFirstDigit);
  const DigitRun run = digits.size() == 8 ? ReadEightDigits(digits.data()) : ReadDigits(digits);
  const size_t end = kFirstDigit + run.length;
  if (run.length == 0 || (end < window.size() && ContinuesNumber(window[end])))
    return std::nullopt;  // a decimal point or an exponent may follow
  return run.value;
}

// ReadNumberAfter in full: the number that the window's second field begins with.
int32_t ReadFieldNumber(std::string_view libraryText, int32_t matchPosition, char delimiter) {
  const std::string window = MidText(libraryText, matchPosition + kWindowOffset, kWindowLength);
  const std::string field = GetField(window, std::string_view(&delimiter, 1), 2);
  const double rounded = RoundHalfToEven(ParseNumber(field));
  // The negated test also turns away NaN.
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max())) {
    return 0;
  }
  return static_cast<int32_t>(rounded);
}

// True when only blanks or tabs stand between the head at position and the
// start of its line.
bool BeginsLine(std::string_view text, int32_t position) {
  for (size_t at = static_cast<size_t>(position) - 1; at-- > 0;) {
    if (text[at] == '\r' || text[at] == '\n') return true;
    if (text[at] != ' ' && text[at] != '\t') return false;
  }
  return true;
}

// A six-byte pattern as one word, in the machine's byte order, with the bits
// that count in a comparison that ignores letter case.
struct SixByteKey {
  uint64_t bytes;
  uint64_t comparedBits;  // all but the bit that tells a small letter from its capital
};

constexpr SixByteKey MakeSixByteKey(std::string_view upperPattern) {
  std::array<char, 8> bytes{};
  std::array<char, 8> comparedBits{};
  for (size_t i = 0; i < upperPattern.size(); ++i) {
    const char byte = upperPattern[i];
    bytes[i] = byte;
    comparedBits[i] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? 0xDF : 0xFF);
  }
  return {std::bit_cast<uint64_t>(bytes), std::bit_cast<uint64_t>(comparedBits)};
}

constexpr size_t kKeyLength = 6;
static_assert(kHeadPattern.size() == kKeyLength && kLayerPattern.size() == kKeyLength);
constexpr SixByteKey kHeadKey = MakeSixByteKey(kHeadPattern);
constexpr SixByteKey kLayerKey = MakeSixByteKey(kLayerPattern);

// True when the key stands at index at, the text in any letter case.
bool MatchesAt(std::string_view text, size_t at, const SixByteKey& key) {
  if (at > text.size() || text.size() - at < kKeyLength) return false;
  // Whole words read faster; the two bytes past the key do not count.
  uint64_t word = 0;
  if (text.size() - at >= sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
  } else {
    std::memcpy(&word, text.data() + at, kKeyLength);
  }
  return (word & key.comparedBits) == key.bytes;
}

bool IsHeadAt(std::string_view text, size_t at) { return MatchesAt(text, at, kHeadKey); }

// Position of the last head that begins a line before position end; 0 when none.
int32_t LastLineHeadBefore(std::string_view text, int32_t end) {
  for (size_t at = static_cast<size_t>(end) - 1; at-- > 0;) {
    if (text[at] == '[' && IsHeadAt(text, at) && BeginsLine(text, static_cast<int32_t>(at) + 1))
      return static_cast<int32_t>(at) + 1;
  }
  return 0;
}

// Position of the first head that begins a line after position start; 0 when none.
int32_t FirstLineHeadAfter(std::string_view text, int32_t start) {
  const SearchPattern heads = MakeSearchPattern(kHeadPattern, true);
  int32_t head = FindPattern(start + 1, text, heads);
  while (head > 0 && !BeginsLine(text, head)) head = FindPattern(head + kWindowOffset, text, heads);
  return head;
}

// Raises the highest area or layer when a head begins, or a layer key ends, at
// the byte at; any other byte leaves both as they are.
void TakeCandidate(std::string_view text, size_t at, LibraryScan& scan) {
  constexpr size_t kKeyEnd = kKeyLength - 1;
  if (text[at] == '[' && IsHeadAt(text, at)) {
    Raise(scan.highestArea, ReadNumberAfter(text, static_cast<int32_t>(at) + 1, '.'));
  } else if (text[at] == '=' && at >= kKeyEnd && MatchesAt(text, at - kKeyEnd, kLayerKey)) {
    Raise(scan.highestLayer, ReadNumberAfter(text, static_cast<int32_t>(at - kKeyEnd) + 1, '='));
  }
}

void TakeCandidates(std::string_view text, size_t begin, size_t end, LibraryScan& scan) {
  for (size_t at = begin; at < end; ++at) TakeCandidate(text, at, scan);
}

constexpr size_t kBlockSize = 4 * kMarkBlock;
// Far enough ahead that the next blocks arrive from memory while the marked
// bytes of this one are read.
constexpr size_t kPrefetchDistance = 1024;

// One bit for each of the kMarkBlock bytes from bytes on (the lowest for the
// first): set for a '[' and for an '=' after an "r" in either case. bytes[-1]
// is read.
uint64_t MarkCandidates(const char* bytes) {
  return MarkBytes(bytes, {'[', false}) |
         (MarkBytes(bytes, {'=', false}) & MarkBytes(bytes - 1, EitherCase('R')));
}

// Takes every candidate from index 1 on as far as whole blocks reach, and
// returns where they end. The marks pass over all but a few bytes of a
// library, so that TakeCandidate sees about two bytes a section.
size_t TakeCandidatesInBlocks(std::string_view text, LibraryScan& scan) {
  size_t at = 1;
  for (; at + kBlockSize <= text.size(); at += kBlockSize) {
    const char* bytes = text.data() + at;
    __builtin_prefetch(text.data() + std::min(at + kPrefetchDistance, text.size() - 1));
    uint64_t marks = MarkCandidates(bytes) | MarkCandidates(bytes + kMarkBlock) << kMarkBlock |
                     MarkCandidates(bytes + 2 * kMarkBlock) << 2 * kMarkBlock |
                     MarkCandidates(bytes + 3 * kMarkBlock) << 3 * kMarkBlock;
    for (; marks != 0; marks &= marks - 1) TakeCandidate(text, at + std::countr_zero(marks), scan);
  }
  return at;
}

}  // namespace

int32_t ReadNumberAfter(std::string_view libraryText, int32_t matchPosition,
                        char delimiter) {
  const size_t windowStart = static_cast<size_t>(matchPosition) + kWindowOffset - 1;
  if (matchPosition >= 1 && windowStart < libraryText.size()) {
    const std::string_view window = libraryText.substr(windowStart, kWindowLength);
    if (const std::optional<int32_t> plain = ReadPlainDigits(window, delimiter)) return *plain;
  }
  return ReadFieldNumber(libraryText, matchPosition, delimiter);
}

LibraryScan ScanLibrary(std::string_view libraryText, int32_t entryPosition) {
  LibraryScan scan;
  // The first byte has no byte before it, so the block walk starts after it.
  TakeCandidates(libraryText, 0, std::min<size_t>(1, libraryText.size()), scan);
  const size_t blocksEnd = TakeCandidatesInBlocks(libraryText, scan);
  TakeCandidates(libraryText, blocksEnd, libraryText.size(), scan);
  LocateSection(libraryText, entryPosition, scan);
  return scan;
}

// The section runs from the head before the folder line to the first head
// after it. Only a head that begins its line bounds a section: "[Area." inside
// a title or folder value must not move the cut into the middle of a line, and
// so into the data of the sections around it.
void LocateSection(std::string_view libraryText, int32_t entryPosition, LibraryScan& scan) {
  if (entryPosition <= 0) return;
  const int32_t nextHead = FirstLineHeadAfter(libraryText, entryPosition);
  // Without a head after the folder line, the section runs to the end of the text.
  scan.sectionEnd = nextHead > 0 ? nextHead : static_cast<int32_t>(libraryText.size());
  scan.sectionStart = LastLineHeadBefore(libraryText, scan.sectionEnd);
  if (scan.sectionEnd - scan.sectionStart > kSectionLimit) {
    scan.sectionStart = 0;
    scan.sectionEnd = 0;
  }
}

bool EditIsSkipped(const LibraryScan& scan) {
  return scan.highestArea == 0 || scan.highestLayer == 0;
}
