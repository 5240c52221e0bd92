// What an edit needs to know of the library: the highest area number and
// layer in use, and the bounds of the product's own section.
#pragma once

#include <cstdint>
#include <string_view>

struct LibraryScan {
  int32_t highestArea = 0;   // highest number read after an "[Area." head
  int32_t highestLayer = 0;  // highest number read after a "Layer=" key
  int32_t sectionStart = 0;  // head of the section that holds the folder line; 0 when not located
  int32_t sectionEnd = 0;    // the first head after the folder line, or the text's length;
                             // 0 when there is no folder line or the section is too long
};

/// Scans the library text for heads and layer keys; entryPosition is where
/// the product's folder line stands (0 when it is not in the library).
LibraryScan ScanLibrary(std::string_view libraryText, int32_t entryPosition);

/// Sets the section bounds of scan for the folder line at entryPosition, as
/// ScanLibrary sets them; ScanLibrary with entryPosition 0 leaves them 0.
void LocateSection(std::string_view libraryText, int32_t entryPosition, LibraryScan& scan);

/// True when the library holds no area number or no layer above 0, so that
/// neither an addition nor a removal may act on it.
bool EditIsSkipped(const LibraryScan& scan);

/// The number after the match of a 6-byte key at matchPosition, read through
/// the 12-byte window with GetField at delimiter, rounded half to even; 0 when
/// there is none or it does not fit in 32 bits.
int32_t ReadNumberAfter(std::string_view libraryText, int32_t matchPosition,
                        char delimiter);
