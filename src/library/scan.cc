#include "library/scan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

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

// The number after the match when it has the form of nearly every library: the
// key's delimiter as the fourth byte of the window, then digits up to a byte
// that continues no number (or up to the window's end). Such a field reads as
// the value of its digits, so the general reading would give the same.
std::optional<int32_t> ReadPlainDigits(std::string_view window, char delimiter) {
  constexpr size_t kDelimiterIndex = 3;
  if (window.size() <= kDelimiterIndex + 1 || window[kDelimiterIndex] != delimiter ||
      window.substr(0, kDelimiterIndex).find(delimiter) != std::string_view::npos ||
      !IsDigit(window[kDelimiterIndex + 1])) {
    return std::nullopt;
  }
  int32_t value = 0;  // at most eight digits fit in the window
  size_t i = kDelimiterIndex + 1;
  for (; i < window.size() && IsDigit(window[i]); ++i) value = value * 10 + (window[i] - '0');
  if (i < window.size() && std::string_view(".EeDd").find(window[i]) != std::string_view::npos)
    return std::nullopt;  // a decimal point or an exponent may follow
  return value;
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

bool IsHeadAt(std::string_view text, size_t at) {
  const std::string_view candidate = text.substr(at, kHeadPattern.size());
  return candidate.size() == kHeadPattern.size() &&
         std::equal(candidate.begin(), candidate.end(), kHeadPattern.begin(),
                    [](char byte, char key) { return UpperByte(byte) == key; });
}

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

}  // namespace

int32_t ReadNumberAfter(std::string_view libraryText, int32_t matchPosition,
                        char delimiter) {
  const size_t windowStart = static_cast<size_t>(matchPosition) + kWindowOffset - 1;
  if (matchPosition >= 1 && windowStart < libraryText.size()) {
    const std::string_view window = libraryText.substr(windowStart, kWindowLength);
    if (const std::optional<int32_t> plain = ReadPlainDigits(window, delimiter)) return *plain;
  }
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

LibraryScan ScanLibrary(std::string_view libraryText, int32_t entryPosition) {
  LibraryScan scan;
  const SearchPattern heads = MakeSearchPattern(kHeadPattern, true);
  const SearchPattern layerKeys = MakeSearchPattern(kLayerPattern, true);
  // The head walk and the layer walk are independent; they go through the
  // text side by side, the one behind taking the next step, so that a large
  // library passes through the processor's cache once instead of twice.
  int32_t head = FindPattern(1, libraryText, heads);
  int32_t key = FindPattern(1, libraryText, layerKeys);
  while (head > 0 || key > 0) {
    if (key == 0 || (head > 0 && head < key)) {
      Raise(scan.highestArea, ReadNumberAfter(libraryText, head, '.'));
      head = FindPattern(head + kWindowOffset, libraryText, heads);
    } else {
      Raise(scan.highestLayer, ReadNumberAfter(libraryText, key, '='));
      key = FindPattern(key + kWindowOffset, libraryText, layerKeys);
    }
  }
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
