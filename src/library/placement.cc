#include "library/placement.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "library/edit_outcome.h"
#include "library/registration.h"
#include "library/scan.h"
#include "text/byte_marks.h"
#include "text/text.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLayerKey = "LAYER=";
// The scan reads a layer from the twelve bytes that begin two bytes into its
// key ("yer=" and eight more), so digits past them are not read.
constexpr size_t kWindowOffset = 2;
constexpr size_t kWindowLength = 12;
// The most lines a message lists by number.
constexpr size_t kMostLinesListed = 5;
// The most bytes of a layer line that a message shows.
constexpr size_t kLongestLineShown = 40;

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }
bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }
bool IsLineBreak(char byte) { return byte == '\r' || byte == '\n'; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Index of the CR or LF that ends the line holding index at, or the text's length.
size_t LineEnd(std::string_view text, size_t at) {
  while (at < text.size() && !IsLineBreak(text[at])) ++at;
  return at;
}

// True when only blanks or tabs stand between the start of its line and index at.
bool StartsItsLine(std::string_view text, size_t at) {
  while (at > 0 && IsBlank(text[at - 1])) --at;
  return at == 0 || IsLineBreak(text[at - 1]);
}

bool KeyAt(std::string_view text, size_t at, std::string_view upperKey) {
  if (text.size() - at < upperKey.size()) return false;
  for (size_t i = 0; i < upperKey.size(); ++i) {
    if (UpperByte(text[at + i]) != upperKey[i]) return false;
  }
  return true;
}

// The value of a run of digits, or kHighestPlacedLayer + 1 when it is more.
int32_t DigitsValue(std::string_view digits) {
  int32_t value = 0;
  for (char digit : digits) {
    value = value * 10 + (digit - '0');
    if (value > kHighestPlacedLayer) return kHighestPlacedLayer + 1;
  }
  return value;
}

bool AllNines(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(), [](char digit) { return digit == '9'; });
}

// The most digits the reading window holds after "yer=".
constexpr size_t kDigitsInWindow = kWindowLength - 4;

// Digits right after the key that end the line: the way simulators and this tool write a layer,
// and the one form whose value needs no reading through the window.
size_t BareDigitsAfterKey(std::string_view text, size_t key) {
  const size_t digits = key + kLayerKey.size();
  size_t at = digits;
  while (at < text.size() && IsDigit(text[at])) ++at;
  const bool endsLine = at == text.size() || IsLineBreak(text[at]);
  return endsLine && at - digits <= kDigitsInWindow ? at - digits : 0;
}

// The layer line whose key stands at index key, which starts its line.
LayerLine ReadLayerLine(std::string_view text, size_t key) {
  LayerLine line;
  line.keyPosition = static_cast<int32_t>(key) + 1;
  if (const size_t bare = BareDigitsAfterKey(text, key); bare > 0) {
    const size_t digits = key + kLayerKey.size();
    line.value = DigitsValue(text.substr(digits, bare));
    line.plain = true;
    line.digitsStart = static_cast<int32_t>(digits) + 1;
    line.digitsLength = static_cast<int32_t>(bare);
    return line;
  }
  line.value = ReadNumberAfter(text, line.keyPosition, '=');
  size_t at = key + kLayerKey.size();
  while (at < text.size() && IsBlank(text[at])) ++at;
  const size_t digits = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  const size_t digitsEnd = at;
  while (at < text.size() && IsBlank(text[at])) ++at;
  const bool digitsAlone = digitsEnd > digits && (at == text.size() || IsLineBreak(text[at]));
  // Digits beyond the window are not read, and a tab before them makes the
  // scan read 0: only digits that the scan reads as they are count as plain.
  if (digitsAlone && digitsEnd <= key + kWindowOffset + kWindowLength &&
      DigitsValue(text.substr(digits, digitsEnd - digits)) == line.value) {
    line.plain = true;
    line.digitsStart = static_cast<int32_t>(digits) + 1;
    line.digitsLength = static_cast<int32_t>(digitsEnd - digits);
  }
  return line;
}

// Calls visit with the layer line whose key ends with the "=" at index at, if one does.
template <typename Visit>
void VisitLayerLineAt(std::string_view text, size_t at, size_t begin, Visit& visit) {
  constexpr size_t kKeyEnd = kLayerKey.size() - 1;
  if (at < begin + kKeyEnd) return;
  const size_t key = at - kKeyEnd;
  if (KeyAt(text, key, kLayerKey) && StartsItsLine(text, key)) visit(ReadLayerLine(text, key));
}

// Calls visit with each layer line whose key stands between the indexes begin and end, in
// order. Every section has a layer line, so a search that stopped at each would start
// hundreds of thousands of times in a large library: the "=" after an "r" is marked sixteen
// bytes at a time instead, as the scan for the highest layer marks it.
template <typename Visit>
void ForEachLayerLine(std::string_view text, size_t begin, size_t end, Visit visit) {
  end = std::min(end, text.size());
  size_t at = begin + 1;  // the byte before each tested one is read
  for (; at + kMarkBlock <= end; at += kMarkBlock) {
    const char* bytes = text.data() + at;
    for (uint32_t marks = MarkBytes(bytes, {'=', false}) & MarkBytes(bytes - 1, EitherCase('R'));
         marks != 0; marks &= marks - 1) {
      VisitLayerLineAt(text, at + static_cast<size_t>(std::countr_zero(marks)), begin, visit);
    }
  }
  for (; at < end; ++at) {
    if (text[at] == '=') VisitLayerLineAt(text, at, begin, visit);
  }
}

// The layer lines whose keys stand between the indexes begin and end.
std::vector<LayerLine> LayerLinesIn(std::string_view text, size_t begin, size_t end) {
  std::vector<LayerLine> lines;
  ForEachLayerLine(text, begin, end, [&lines](const LayerLine& line) { lines.push_back(line); });
  return lines;
}

// True when the scan reads the line's value raised by one as that number.
bool ReadsRaised(std::string_view text, const LayerLine& line) {
  const size_t key = static_cast<size_t>(line.keyPosition) - 1;
  const size_t digits = static_cast<size_t>(line.digitsStart) - 1;
  const size_t digitsEnd = digits + static_cast<size_t>(line.digitsLength);
  if (digits == key + kLayerKey.size() && BareDigitsAfterKey(text, key) > 0) {
    return line.digitsLength < static_cast<int32_t>(kDigitsInWindow) ||
           !AllNines(text.substr(digits, digitsEnd - digits));
  }
  // The key and what stands up to the window's end, as the move leaves them.
  std::string moved(text.substr(key, digits - key));
  moved += RaisedDigits(text.substr(digits, digitsEnd - digits));
  moved += text.substr(digitsEnd, kWindowOffset + kWindowLength);
  return ReadNumberAfter(moved, 1, '=') == line.value + 1;
}

// "lines 3, 9" for the first few positions (in the order of the text), and
// how many more there are; the line numbers are counted in one pass.
std::string LinesText(std::string_view text, const std::vector<int32_t>& positions) {
  const size_t listed = std::min(positions.size(), kMostLinesListed);
  std::string lines = "lines ";
  int32_t previous = 1;
  int32_t line = 1;
  for (size_t i = 0; i < listed; ++i) {
    // Each position is a key's first byte, never the LF of a CR LF.
    line += LineNumberAt(text.substr(static_cast<size_t>(previous) - 1),
                         positions[i] - previous + 1) - 1;
    previous = positions[i];
    lines += (i > 0 ? ", " : "") + IntegerText(line);
  }
  if (positions.size() > listed) {
    lines += " and " + IntegerText(static_cast<int32_t>(positions.size() - listed)) + " more";
  }
  return lines;
}

std::string LineText(std::string_view text, int32_t position) {
  return "line " + IntegerText(LineNumberAt(text, position));
}

// The layer line at keyPosition as the file writes it, trailing blanks left out.
std::string LayerLineText(std::string_view text, int32_t keyPosition) {
  const size_t key = static_cast<size_t>(keyPosition) - 1;
  std::string_view line = text.substr(key, LineEnd(text, key) - key);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  if (line.size() <= kLongestLineShown) return std::string(line);
  return std::string(line.substr(0, kLongestLineShown)) + "...";
}

std::string_view Side(PlacementKind kind) {
  return kind == PlacementKind::kAbove ? "above" : "below";
}

// Every position of a title line that holds title, matched as the registration
// check matches the product's title.
std::vector<int32_t> TitleLines(std::string_view text, std::string_view title) {
  std::vector<int32_t> lines;
  int32_t from = 1;
  while (static_cast<size_t>(from) <= text.size()) {
    const int32_t found =
        FindKeyLine(text.substr(static_cast<size_t>(from) - 1), "Title=", title, false);
    if (found == 0) break;
    lines.push_back(from + found - 1);
    from += found;
  }
  return lines;
}

PlacementTarget Problem(std::string problem) {
  return {0, std::move(problem) + std::string(kCrLf)};
}

// The layer of the section whose title line stands at titleLine, or why it cannot be told.
PlacementTarget AnchorLayer(std::string_view text, int32_t titleLine, const Placement& placement,
                            std::string_view anchorTitle) {
  // Line numbers are counted from the start of the text, so messages are made only when needed.
  const auto cannot = [&] {
    return "The layer of the section titled " + Quoted(placement.title) + " (" +
           LineText(text, titleLine) + ") cannot be told: ";
  };
  const std::string so =
      ", so the product cannot be placed " + std::string(Side(placement.kind)) + " it.";
  const SectionBounds bounds = BoundSection(text, titleLine, {anchorTitle, {}});
  if (bounds.problem == SectionProblem::kNoHeadBefore) {
    return Problem(cannot() + "no area head stands before its title line" + so);
  }
  if (bounds.problem != SectionProblem::kNone) {
    return Problem(cannot() + LineText(text, bounds.problemPosition) +
                   " holds a text like an area head inside a title, a folder or another value, "
                   "where the section may begin or end" + so);
  }
  const size_t end = static_cast<size_t>(bounds.end) < text.size()
                         ? static_cast<size_t>(bounds.end) - 1
                         : text.size();
  const std::vector<LayerLine> lines =
      LayerLinesIn(text, static_cast<size_t>(bounds.start) - 1, end);
  const auto section = [&] {
    return "its section " + HeadText(text, bounds.start) + " (" + LineText(text, bounds.start) +
           ") holds ";
  };
  if (lines.empty()) return Problem(cannot() + section() + "no Layer= line" + so);
  if (lines.size() > 1) {
    std::vector<int32_t> keys;
    keys.reserve(lines.size());
    for (const LayerLine& line : lines) keys.push_back(line.keyPosition);
    return Problem(cannot() + section() + IntegerText(static_cast<int32_t>(lines.size())) +
                   " Layer= lines (" + LinesText(text, keys) + ")" + so);
  }
  const LayerLine& line = lines.front();
  if (!line.plain) {
    return Problem(cannot() + LineText(text, line.keyPosition) + " holds " +
                   LayerLineText(text, line.keyPosition) + ", which is no plain number" + so);
  }
  const auto titled = [&] {
    return "The section titled " + Quoted(placement.title) + " (" + LineText(text, titleLine) +
           ") has layer " + IntegerText(line.value);
  };
  if (placement.kind == PlacementKind::kBelow) {
    if (line.value < 1) return Problem(titled() + ", and no layer lies below it" + so);
    return {line.value, ""};
  }
  if (line.value >= kHighestPlacedLayer) {
    return Problem(titled() + ", the highest a layer can be" + so);
  }
  return {line.value + 1, ""};
}

}  // namespace

bool ParsePlacement(std::string_view argument, Placement* placement) {
  if (argument.empty()) {
    *placement = Placement{};
    return true;
  }
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string key = UpperText(argument.substr(0, equals));
  const std::string_view value = argument.substr(equals + 1);
  if (key == "LAYER") {
    if (value.empty() || !std::all_of(value.begin(), value.end(), IsDigit)) return false;
    const int32_t layer = DigitsValue(value);
    if (layer < 1 || layer > kHighestPlacedLayer) return false;
    *placement = Placement{PlacementKind::kLayer, layer, {}};
    return true;
  }
  if (key != "BELOW" && key != "ABOVE") return false;
  // A title line never holds a line break, so such a title would match none.
  if (value.empty() || value.find_first_of("\r\n") != std::string_view::npos) return false;
  *placement = Placement{key == "BELOW" ? PlacementKind::kBelow : PlacementKind::kAbove, 0,
                         std::string(value)};
  return true;
}

std::vector<LayerLine> FindLayerLines(std::string_view libraryText) {
  return LayerLinesIn(libraryText, 0, libraryText.size());
}

PlacementTarget ResolvePlacement(std::string_view libraryText, const Placement& placement,
                                 std::string_view anchorTitle, int32_t highestLayer) {
  switch (placement.kind) {
    case PlacementKind::kTop:
      return {highestLayer + 1, ""};
    case PlacementKind::kLayer:
      if (placement.layer < 1 || placement.layer > kHighestPlacedLayer) {
        return Problem("Layer " + IntegerText(placement.layer) +
                       " cannot be given: a layer runs from 1 to " +
                       IntegerText(kHighestPlacedLayer) + ".");
      }
      return {placement.layer, ""};
    case PlacementKind::kBelow:
    case PlacementKind::kAbove:
      break;
  }
  const std::string side(Side(placement.kind));
  const std::vector<int32_t> titleLines =
      anchorTitle.empty() ? std::vector<int32_t>{} : TitleLines(libraryText, anchorTitle);
  if (titleLines.empty()) {
    return Problem("No section of the library has the title " + Quoted(placement.title) +
                   ", so the product cannot be placed " + side + " it.");
  }
  if (titleLines.size() > 1) {
    return Problem("The title " + Quoted(placement.title) + " is on " +
                   IntegerText(static_cast<int32_t>(titleLines.size())) +
                   " lines of the library (" + LinesText(libraryText, titleLines) +
                   "), so it does not tell which section to place the product " + side + ".");
  }
  return AnchorLayer(libraryText, titleLines.front(), placement, anchorTitle);
}

LayerShift PlanLayerShift(std::string_view libraryText, int32_t layer) {
  LayerShift shift;
  std::optional<LayerLine> stuck;
  bool tooHigh = false;
  int32_t stuckCount = 0;
  // Lines are visited, not gathered: a large library holds hundreds of thousands of them.
  ForEachLayerLine(libraryText, 0, libraryText.size(), [&](const LayerLine& line) {
    if (line.value < layer) return;
    const bool high = line.plain && line.value >= kHighestPlacedLayer;
    if (line.plain && !high && ReadsRaised(libraryText, line)) {
      shift.moves.push_back(line);
      return;
    }
    if (!stuck) {
      stuck = line;
      tooHigh = high;
    }
    ++stuckCount;
  });
  if (!stuck) return shift;
  std::string problem = "Line " + IntegerText(LineNumberAt(libraryText, stuck->keyPosition)) +
                        " holds " +
                        LayerLineText(libraryText, stuck->keyPosition) +
                        ", which would have to move up to make room for layer " +
                        IntegerText(layer) + ", but ";
  if (!stuck->plain) {
    problem += "it is no plain number";
  } else if (tooHigh) {
    problem += IntegerText(stuck->value) + " is the highest a layer can be";
  } else {
    problem += IntegerText(stuck->value + 1) +
               " would no longer be read whole after the blanks before it";
  }
  if (stuckCount > 1) {
    problem += " (and " + IntegerText(stuckCount - 1) + " more Layer= lines cannot move)";
  }
  shift.moves.clear();
  shift.problem = problem + "." + std::string(kCrLf);
  return shift;
}

void ApplyLayerShift(std::string& libraryText, const std::vector<LayerLine>& moves) {
  size_t growth = 0;
  for (const LayerLine& move : moves) {
    if (!move.plain) continue;
    const std::string_view digits = std::string_view(libraryText).substr(
        static_cast<size_t>(move.digitsStart) - 1, static_cast<size_t>(move.digitsLength));
    if (AllNines(digits)) ++growth;
  }
  const size_t oldSize = libraryText.size();
  // The room the text holds beyond its length takes the growth when it can;
  // otherwise the text grows once, and keeps that room for what is appended next.
  if (libraryText.capacity() - oldSize < growth) {
    libraryText.reserve(libraryText.capacity() + growth);
  }
  libraryText.resize(oldSize + growth);
  // From the last move to the first, each stretch moves once, right by the
  // digits that the moves before it gain.
  char* bytes = libraryText.data();
  size_t stretchEnd = oldSize;  // end (old index) of the stretch after the current move
  for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
    if (!move->plain) continue;
    const size_t digits = static_cast<size_t>(move->digitsStart) - 1;
    const size_t digitsEnd = digits + static_cast<size_t>(move->digitsLength);
    if (growth > 0) {
      std::memmove(bytes + digitsEnd + growth, bytes + digitsEnd, stretchEnd - digitsEnd);
    }
    const std::string raised = RaisedDigits(std::string_view(bytes + digits, digitsEnd - digits));
    const size_t gained = raised.size() - (digitsEnd - digits);
    growth -= gained;
    std::copy(raised.begin(), raised.end(), bytes + digits + growth);
    stretchEnd = digits;
  }
}

std::string SectionValue(std::string_view libraryText, int32_t sectionStart, int32_t sectionEnd,
                         std::string_view key, bool* found) {
  *found = false;
  if (sectionStart < 1 || static_cast<size_t>(sectionStart) > libraryText.size()) return "";
  // A section that runs to the end of the text ends at the text's length, which is no head.
  const size_t end = static_cast<size_t>(sectionEnd) < libraryText.size()
                         ? static_cast<size_t>(std::max(sectionEnd, sectionStart)) - 1
                         : libraryText.size();
  const std::string upperKey = UpperText(key);
  for (size_t line = static_cast<size_t>(sectionStart) - 1; line < end;) {
    size_t at = line;
    while (at < end && IsBlank(libraryText[at])) ++at;
    const size_t lineEnd = std::min(LineEnd(libraryText, at), end);
    if (lineEnd - at >= upperKey.size() && KeyAt(libraryText, at, upperKey)) {
      std::string_view value =
          libraryText.substr(at + upperKey.size(), lineEnd - at - upperKey.size());
      while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
      while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
      *found = true;
      return std::string(value);
    }
    line = lineEnd + 1;
  }
  return "";
}
