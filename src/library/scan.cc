#include "library/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "library/registration.h"
#include "text/byte_marks.h"
#include "text/search.h"
#include "text/text.h"

namespace {

constexpr std::string_view kHeadPattern = "[AREA.";
constexpr std::string_view kLayerPattern = "LAYER=";
// A number is read from a window of 12 bytes from the third byte of its key on. Deliberate:
// it is how the libraries that simulators and other tools rely on have always been numbered,
// so "[Area.123456789]" reads as 12345678; a wider window would number new areas differently.
constexpr int32_t kWindowOffset = 2;
constexpr int32_t kWindowLength = 12;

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
  const DigitRun run = ReadDigits(window.substr(kFirstDigit));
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

bool IsLineBreak(char byte) { return byte == '\r' || byte == '\n'; }

// Index of the first byte of the line that holds the byte at index at.
size_t LineStart(std::string_view text, size_t at) {
  while (at > 0 && !IsLineBreak(text[at - 1])) --at;
  return at;
}

// Index of the CR or LF that ends the line holding the byte at index at; the
// text's length for its last line.
size_t LineEnd(std::string_view text, size_t at) {
  while (at < text.size() && !IsLineBreak(text[at])) ++at;
  return at;
}

bool IsKeyByte(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '_';
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperByte(a[i]) != UpperByte(b[i])) return false;
  }
  return true;
}

bool IsFolderSeparator(char byte) { return byte == '\\' || byte == '/'; }

// True when the rest of the line from index from is value, letter case
// ignored, followed only by blanks or tabs; for a folder, one separator at
// the end of either makes no difference.
bool RestOfLineIs(std::string_view text, size_t from, std::string_view value, bool folder) {
  std::string_view rest = text.substr(from, LineEnd(text, from) - from);
  if (folder && !value.empty() && IsFolderSeparator(value.back())) value.remove_suffix(1);
  if (rest.size() < value.size() || !EqualIgnoringCase(rest.substr(0, value.size()), value))
    return false;
  rest.remove_prefix(value.size());
  if (folder && !rest.empty() && IsFolderSeparator(rest.front())) rest.remove_prefix(1);
  return rest.find_first_not_of(" \t") == std::string_view::npos;
}

// Keys whose values are a word or a number and never hold a "[": a head right
// after one of them was glued to its line when an earlier writer left out the
// line end.
bool HoldsPlainValue(std::string_view upperKey) {
  return upperKey == "ACTIVE" || upperKey == "LAYER" || upperKey == "REQUIRED";
}

enum class HeadLike {
  kHead,      // bounds a section
  kOwnValue,  // inside the product's own title or folder line
  kUnsure,    // inside some value, or a head glued to it: cannot be told
};

// What the "[Area." at index at is, judged by what stands before it on its
// line: nothing but stray bytes and plain values make it a head.
HeadLike JudgeHeadLike(std::string_view text, size_t at, ProductNames product) {
  const size_t lineStart = LineStart(text, at);
  for (size_t equals = lineStart; equals < at; ++equals) {
    if (text[equals] != '=') continue;
    size_t keyStart = equals;
    while (keyStart > lineStart && IsKeyByte(text[keyStart - 1])) --keyStart;
    const std::string key = UpperText(text.substr(keyStart, equals - keyStart));
    if (HoldsPlainValue(key)) continue;
    const bool ownTitle = key == "TITLE" && RestOfLineIs(text, equals + 1, product.title, false);
    const bool ownFolder = key == "LOCAL" && RestOfLineIs(text, equals + 1, product.folder, true);
    return ownTitle || ownFolder ? HeadLike::kOwnValue : HeadLike::kUnsure;
  }
  return HeadLike::kHead;
}

// The bound that a search for heads reached: a head's position, or 0 when the
// search found none, and whether an unsure text stopped it (at unsurePosition).
struct Bound {
  int32_t head = 0;
  int32_t unsurePosition = 0;
};

// The last head before index end, passing over the product's own values.
Bound LastHeadBefore(std::string_view text, size_t end, ProductNames product) {
  for (size_t at = end; at-- > 0;) {
    if (text[at] != '[' || !IsHeadAt(text, at)) continue;
    const HeadLike kind = JudgeHeadLike(text, at, product);
    if (kind == HeadLike::kHead) return {static_cast<int32_t>(at) + 1, 0};
    if (kind == HeadLike::kUnsure) return {0, static_cast<int32_t>(at) + 1};
  }
  return {};
}

// The first head from index begin on, passing over the product's own values.
Bound FirstHeadFrom(std::string_view text, size_t begin, ProductNames product) {
  const SearchPattern heads = MakeSearchPattern(kHeadPattern, true);
  for (int32_t head = FindPattern(static_cast<int32_t>(begin) + 1, text, heads); head > 0;
       head = FindPattern(head + 1, text, heads)) {
    const HeadLike kind = JudgeHeadLike(text, static_cast<size_t>(head) - 1, product);
    if (kind == HeadLike::kHead) return {head, 0};
    if (kind == HeadLike::kUnsure) return {0, head};
  }
  return {};
}

// Length of the value of the product's first own title line between the
// indexes begin and end; 0 when there is none.
int32_t OwnTitleLength(std::string_view text, size_t begin, size_t end, ProductNames product) {
  const SearchPattern titles = MakeSearchPattern("TITLE=", true);
  const std::string_view stretch = text.substr(0, end);
  for (int32_t key = FindPattern(static_cast<int32_t>(begin) + 1, stretch, titles); key > 0;
       key = FindPattern(key + 1, stretch, titles)) {
    const size_t value = static_cast<size_t>(key) - 1 + 6;
    if (RestOfLineIs(text, value, product.title, false))
      return static_cast<int32_t>(LineEnd(text, value) - value);
  }
  return 0;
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

LibraryScan ScanLibrary(std::string_view libraryText, int32_t entryPosition,
                        ProductNames product) {
  LibraryScan scan;
  // The first byte has no byte before it, so the block walk starts after it.
  TakeCandidates(libraryText, 0, std::min<size_t>(1, libraryText.size()), scan);
  const size_t blocksEnd = TakeCandidatesInBlocks(libraryText, scan);
  TakeCandidates(libraryText, blocksEnd, libraryText.size(), scan);
  LocateSection(libraryText, entryPosition, product, scan);
  return scan;
}

SectionBounds BoundSection(std::string_view libraryText, int32_t position,
                           ProductNames product) {
  const size_t line = static_cast<size_t>(position) - 1;
  const Bound start = LastHeadBefore(libraryText, line, product);
  const Bound end = start.unsurePosition > 0 || start.head == 0
                        ? Bound{}
                        : FirstHeadFrom(libraryText, LineEnd(libraryText, line), product);
  SectionBounds bounds;
  if (start.unsurePosition > 0 || end.unsurePosition > 0) {
    bounds.problem = SectionProblem::kUnsureBound;
    bounds.problemPosition = start.unsurePosition > 0 ? start.unsurePosition : end.unsurePosition;
  } else if (start.head == 0) {
    bounds.problem = SectionProblem::kNoHeadBefore;
  } else {
    // Without a head after the line, the section runs to the end of the text.
    bounds.start = start.head;
    bounds.end = end.head > 0 ? end.head : static_cast<int32_t>(libraryText.size());
  }
  return bounds;
}

// The section runs from the head before the folder line to the first head
// after the folder line's end. The cut takes whole lines of the section only:
// where a head is glued to the line before it, that line keeps its bytes.
void LocateSection(std::string_view libraryText, int32_t entryPosition, ProductNames product,
                   LibraryScan& scan) {
  if (entryPosition <= 0 || static_cast<size_t>(entryPosition) > libraryText.size()) return;
  const SectionBounds bounds = BoundSection(libraryText, entryPosition, product);
  if (bounds.problem != SectionProblem::kNone) {
    scan.sectionProblem = bounds.problem;
    scan.problemPosition = bounds.problemPosition;
    return;
  }
  const size_t folderLine = static_cast<size_t>(entryPosition) - 1;
  const size_t folderLineEnd = LineEnd(libraryText, folderLine);
  // A head takes six bytes, so none stands at the text's last position.
  const bool endsAtHead = static_cast<size_t>(bounds.end) < libraryText.size();
  const size_t folderValue = folderLine + 6;  // after "Local="
  const int32_t ownValues =
      static_cast<int32_t>(folderLineEnd - std::min(folderValue, folderLineEnd)) +
      OwnTitleLength(libraryText, static_cast<size_t>(bounds.start) - 1,
                     static_cast<size_t>(bounds.end) - (endsAtHead ? 1 : 0), product);
  if (bounds.end - bounds.start - ownValues > kSectionLimit) {
    scan.sectionProblem = SectionProblem::kTooLong;
    scan.problemPosition = bounds.start;
    return;
  }
  scan.sectionStart = bounds.start;
  scan.sectionEnd = bounds.end;
}

std::vector<ProductSection> ProductSections(std::string_view libraryText, int32_t entryPosition,
                                            ProductNames product, const LibraryScan& scan) {
  std::vector<ProductSection> sections;
  for (int32_t line = entryPosition; line > 0;
       line = FindFolderLine(libraryText, product.folder, line + 1)) {
    ProductSection section{line, scan};
    section.scan.sectionStart = 0;
    section.scan.sectionEnd = 0;
    section.scan.sectionProblem = SectionProblem::kNone;
    section.scan.problemPosition = 0;
    LocateSection(libraryText, line, product, section.scan);
    const bool seen = std::any_of(sections.begin(), sections.end(), [&](const auto& earlier) {
      return earlier.scan.sectionStart > 0 &&
             earlier.scan.sectionStart == section.scan.sectionStart;
    });
    if (!seen) sections.push_back(section);
  }
  return sections;
}

bool EditIsSkipped(const LibraryScan& scan) {
  return scan.highestArea == 0 || scan.highestLayer == 0;
}
