// Where ADD puts a new section in the layer order, and the moves of other
// sections' layers that make room for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PlacementKind {
  kTop,    // no placement: one above the highest layer, as ADD has always done
  kLayer,  // LAYER=<n>: the new section takes layer n
  kBelow,  // BELOW=<title>: just below the section with that title
  kAbove,  // ABOVE=<title>: just above the section with that title
};

/// The fifth argument of ADD as read.
struct Placement {
  PlacementKind kind = PlacementKind::kTop;
  int32_t layer = 0;   // kLayer: the layer asked for (1 to kHighestPlacedLayer)
  std::string title;   // kBelow, kAbove: the other section's title, as given (UTF-8)
};

/// The highest layer a placement may ask for or a move may give: eight digits,
/// all that the reading of a layer value takes in.
inline constexpr int32_t kHighestPlacedLayer = 99999999;

/// The fifth argument of ADD as a placement: "" is kTop; "LAYER=<n>" (n plain
/// decimal digits, leading zeros allowed, 1 to kHighestPlacedLayer; no sign,
/// blank or point), "BELOW=<title>" and "ABOVE=<title>" (a title that is not
/// empty and holds no CR or LF, kept as given), the key in any letter case.
/// False, with placement left as it was, for anything else.
bool ParsePlacement(std::string_view argument, Placement* placement);

/// One line of the library whose key is "Layer=" (letter case ignored, blanks
/// or tabs before it on its line). Its value is plain when it is decimal
/// digits (after blanks or tabs, if any) inside the scan's 12-byte window, then
/// only blanks or tabs up to the line end, and the scan reads it as those digits.
struct LayerLine {
  int32_t keyPosition = 0;  // position (from 1) of the "L" of the key
  int32_t digitsStart = 0;  // position (from 1) of the value's first digit; 0 when not plain
  int32_t digitsLength = 0; // how many digits; 0 when not plain
  int32_t value = 0;        // the value as the scan reads it (ReadNumberAfter)
  bool plain = false;       // the value is digits alone, read as they stand
};

/// Every "Layer=" key line of the library, in the order of the text.
std::vector<LayerLine> FindLayerLines(std::string_view libraryText);

/// The layer a placement gives the new section, or why it cannot be placed.
struct PlacementTarget {
  int32_t layer = 0;    // the new section's layer; 0 when it cannot be placed
  std::string problem;  // for standard error (ends with CR LF); "" when layer is set
};

/// Resolves the placement in the library: kTop gives highestLayer + 1;
/// kLayer its layer; kBelow and kAbove the layer of the one section whose title
/// line holds anchorTitle (the placement's title in the library's bytes, matched
/// as FindKeyLine matches the product's title), or one above it. The section
/// runs between the heads around the title line, judged as the scan judges
/// them, with no limit on its length. A problem (its message names
/// placement.title, no path) for: a title found nowhere or on more than one
/// line; no head before the title line, or a text like a head inside a value
/// where a bound would be; a section without one Layer= key line, or with one
/// that is not plain; below layer 0, or above kHighestPlacedLayer.
PlacementTarget ResolvePlacement(std::string_view libraryText, const Placement& placement,
                                 std::string_view anchorTitle, int32_t highestLayer);

/// The layer lines a placement at layer must move up by one (every line whose
/// value is layer or more), or why they cannot all be moved exactly.
struct LayerShift {
  std::vector<LayerLine> moves;  // in the order of the text
  std::string problem;           // for standard error (ends with CR LF); "" when every line moves
};

/// Plans the moves that make room at layer; nothing is changed. A line that
/// must move but is not plain, is at kHighestPlacedLayer already, or whose
/// raised digits the scan's window would no longer read whole, refuses the
/// whole shift: the problem names the first such line and counts the others.
LayerShift PlanLayerShift(std::string_view libraryText, int32_t layer);

/// Raises the value of each line of moves (as PlanLayerShift gave them, for
/// this text) by one: only digits change ("007" gives "008", and a "9...9"
/// gains a leading "1"); every other byte keeps its value. One pass, in place:
/// the digits gained take the room the text holds beyond its length, and only
/// when that room is too small does the text move, once, keeping the room.
void ApplyLayerShift(std::string& libraryText, const std::vector<LayerLine>& moves);

/// The value of the first "key" line (key like "Layer=" or "Active=", letter
/// case ignored, blanks or tabs before it on its line) between the positions
/// sectionStart and sectionEnd (from 1, end excluded; an end at the text's
/// length, as LibraryScan gives it for a section that runs to the end, takes in
/// the last byte), up to its line end or sectionEnd, blanks and tabs around it
/// trimmed; found is false, and the result "", when there is none.
std::string SectionValue(std::string_view libraryText, int32_t sectionStart, int32_t sectionEnd,
                         std::string_view key, bool* found);
