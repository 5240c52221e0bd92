#include "library/scan.h"

#include <cmath>
#include <limits>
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

}  // namespace

int32_t ReadNumberAfter(std::string_view libraryText, int32_t matchPosition,
                        char delimiter) {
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
  const int32_t length = static_cast<int32_t>(libraryText.size());

  int32_t previousHead = 0;
  for (int32_t head = FindTextIgnoringCase(1, libraryText, kHeadPattern); head > 0;
       head = FindTextIgnoringCase(head + kWindowOffset, libraryText, kHeadPattern)) {
    if (entryPosition > 0 && head > entryPosition && scan.sectionEnd == 0) {
      scan.sectionEnd = head;
      scan.sectionStart = previousHead;
    }
    previousHead = head;
    Raise(scan.highestArea, ReadNumberAfter(libraryText, head, '.'));
  }
  if (entryPosition > 0 && scan.sectionEnd == 0) {
    scan.sectionEnd = length;
    scan.sectionStart = previousHead;
  }
  if (scan.sectionEnd - scan.sectionStart > kSectionLimit) {
    scan.sectionStart = 0;
    scan.sectionEnd = 0;
  }

  for (int32_t key = FindTextIgnoringCase(1, libraryText, kLayerPattern); key > 0;
       key = FindTextIgnoringCase(key + kWindowOffset, libraryText, kLayerPattern)) {
    Raise(scan.highestLayer, ReadNumberAfter(libraryText, key, '='));
  }
  return scan;
}

bool EditIsSkipped(const LibraryScan& scan) {
  return scan.highestArea == 0 || scan.highestLayer == 0;
}
