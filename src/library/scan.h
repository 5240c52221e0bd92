// What an edit needs to know of the library: the highest area number and
// layer in use, and the bounds of the product's own section.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

/// Why the section around the product's folder line cannot be cut.
enum class SectionProblem : int32_t {
  kNone = 0,      // located, or there is no folder line
  kNoHeadBefore,  // no area head stands before the folder line
  kTooLong,       // longer than the limit, the product's own title and folder values aside
  kUnsureBound,   // a text like a head stands inside a title or folder value (or after
                  // another key whose value may hold anything) where a bound would be,
                  // so that a cut there could take part of a line
};

/// The part of a section that may be cut: at most this many characters from its
/// head to the next head (or to the end of the text), without the product's own
/// title and folder values.
inline constexpr int32_t kSectionLimit = 300;

struct LibraryScan {
  int32_t highestArea = 0;   // highest number read after an "[Area." head
  int32_t highestLayer = 0;  // highest number read after a "Layer=" key
  int32_t sectionStart = 0;  // head of the section that holds the folder line; 0 when not located
  int32_t sectionEnd = 0;    // the first head after the folder line, or the text's length;
                             // 0 when there is no folder line or the section is not located
  SectionProblem sectionProblem = SectionProblem::kNone;
  int32_t problemPosition = 0;  // kTooLong: the section's head; kUnsureBound: the text
                                // like a head; otherwise 0
};

/// The product whose section a removal looks for: its own title and folder
/// lines never bound its section.
struct ProductNames {
  std::string_view title;
  std::string_view folder;
};

/// Scans the library text for heads and layer keys; entryPosition is where
/// the product's folder line stands (0 when it is not in the library).
LibraryScan ScanLibrary(std::string_view libraryText, int32_t entryPosition,
                        ProductNames product = {});

/// Sets the section bounds of scan (or the problem that keeps them 0) for the
/// folder line at entryPosition, as ScanLibrary sets them; ScanLibrary with
/// entryPosition 0 leaves them 0. Any "[Area." is a head, wherever it stands on
/// its line (after another key's value, a stray byte or a byte order mark),
/// except inside the product's own title or folder line; one that stands after
/// a key whose value may hold any text (a title, a folder) leaves the bound
/// unsure, and the section is not located.
void LocateSection(std::string_view libraryText, int32_t entryPosition, ProductNames product,
                   LibraryScan& scan);

/// One of the product's folder lines and its section as LocateSection tells it.
struct ProductSection {
  int32_t entryPosition = 0;  // where the folder line stands
  LibraryScan scan;           // the library's scan with this line's section bounds
};

/// The section of every "Local=" line that names the product's folder in any
/// spelling (FindFolderLine), from the one at entryPosition on; a section that
/// holds two such lines is in once. The highest area and layer are scan's.
std::vector<ProductSection> ProductSections(std::string_view libraryText, int32_t entryPosition,
                                            ProductNames product, const LibraryScan& scan);

/// The bounds of a section as LocateSection tells them, without its limit on
/// the section's length.
struct SectionBounds {
  int32_t start = 0;  // the head before the line; 0 when a bound cannot be told
  int32_t end = 0;    // the first head after the line, or the text's length; 0 likewise
  SectionProblem problem = SectionProblem::kNone;  // kNoHeadBefore or kUnsureBound
  int32_t problemPosition = 0;                     // kUnsureBound: the text like a head
};

/// The bounds of the section that holds the line at position (from 1 and
/// inside the text), the heads judged as LocateSection judges them: the last
/// head before position, and the first after the end of position's line.
SectionBounds BoundSection(std::string_view libraryText, int32_t position, ProductNames product);

/// True when the library holds no area number or no layer above 0, so that
/// neither an addition nor a removal may act on it.
bool EditIsSkipped(const LibraryScan& scan);

/// The number after the match of a 6-byte key at matchPosition, read through
/// the 12-byte window with GetField at delimiter, rounded half to even; 0 when
/// there is none or it does not fit in 32 bits.
int32_t ReadNumberAfter(std::string_view libraryText, int32_t matchPosition,
                        char delimiter);
