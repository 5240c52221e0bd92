// The editor core on arbitrary libraries and product details, run in the
// order of one editing run (registration check, scan, the decision, then the
// addition or the removal) and held to what the tool promises; then the same
// input as an add-on package list (add-ons.cfg), edited as a package run edits
// it, and as a library to repair. For scenery.cfg: bytes outside
// the edit never change, an addition appends exactly one block of the written
// shape numbered one above the highest area and layer, a removal cuts exactly
// one stretch from an area head and puts one CR LF in its place, never takes
// part of a title or folder line of another section, a run that ends with 0
// did what was asked, and no number overflows. An addition placed in the layer
// order moves up by one every layer key line from its layer on, in its digits
// alone, keeps the order of all layers, and takes a layer no other key line has.
// For add-ons.cfg: the packages are the "[Package.<digits>]" lines, an
// addition appends exactly one section numbered one above every other in the
// file's own line ends, a removal cuts exactly the product's section and
// lowers the numbers above its number in their digits alone (numbers that ran
// from 0 without a gap still do), and removing what was added gives the list
// back. The add-on.xml written for the product is a SimBase.Document, holds
// the title and folder escaped, and is told from one for another title.
// A repair, with the folders whose first byte is odd taken for gone and the
// others for a drive that does not answer, cuts exactly the stretches of its
// missing-folder findings, each from an area head to the next head or the end,
// and keeps every byte outside them.
//
// Input: a mode byte, the product title up to a zero byte, the product folder
// up to a zero byte, then the library text. Bit 0 of the mode byte picks "ADD"
// (1, as in "A") or "REMOVE" (0, as in "R"); bit 1 tells that this run made the
// backup. Command-line arguments hold no zero byte, so the split loses nothing.
// Bits 2 and 3 pick the placement of an addition (0 on top, as in "A", "C" and
// "a"; 1 LAYER=, 2 BELOW=, 3 ABOVE=) and bits 4 to 7 its layer or its anchor:
// one of the library's own titles, or the product folder's text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "library/add_entry.h"
#include "library/addon_xml.h"
#include "library/edit_outcome.h"
#include "library/folder_match.h"
#include "library/library_check.h"
#include "library/package_edit.h"
#include "library/package_list.h"
#include "library/placement.h"
#include "library/registration.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "text/text.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLibraryPath = "C:\\FS\\scenery.cfg";
constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

struct Product {
  bool add = false;
  bool backupMade = false;
  std::string_view title;
  std::string_view folder;
  int placementKind = 0;  // 0 on top, 1 LAYER=, 2 BELOW=, 3 ABOVE=
  int choice = 0;         // which layer or anchor, 0 to 15
};

/// Cuts the next piece, up to a zero byte, off the front of input.
bool TakePiece(std::string_view& input, std::string_view& piece) {
  const size_t end = input.find('\0');
  if (end == std::string_view::npos) return false;
  piece = input.substr(0, end);
  input.remove_prefix(end + 1);
  return true;
}

bool IsLineBreak(char byte) { return byte == '\r' || byte == '\n'; }

/// Positions (from 1) of every "[AREA." in any letter case.
std::vector<int32_t> HeadPositions(std::string_view text) {
  std::vector<int32_t> heads;
  const std::string upper = UpperText(text);
  for (int32_t at = NaiveFind(1, upper, "[AREA."); at > 0;
       at = NaiveFind(at + 1, upper, "[AREA.")) {
    heads.push_back(at);
  }
  return heads;
}

/// The highest number read after pattern, from the 12-byte window that
/// starts 2 bytes into each match, rounded half to even; a number whose
/// successor would not fit in 32 bits counts for nothing.
int32_t ReferenceHighest(std::string_view text, std::string_view pattern, char delimiter) {
  const std::string upper = UpperText(text);
  int32_t highest = 0;
  for (int32_t at = NaiveFind(1, upper, pattern); at > 0; at = NaiveFind(at + 1, upper, pattern)) {
    const std::string window = MidText(text, at + 2, 12);
    const double number = std::nearbyint(ParseNumber(GetField(window, {&delimiter, 1}, 2)));
    if (number > highest && number < kLargest) highest = static_cast<int32_t>(number);
  }
  return highest;
}

bool IsFolderSeparator(char byte) { return byte == '\\' || byte == '/'; }

/// The first "key=value" (letter case ignored) after which the line ends: only
/// blanks or tabs, then CR, LF or the end of the text. For a folder, one
/// separator at the end of value or after it in the text makes no difference.
/// The text without the blanks and tabs at its end, and without a final separator that has
/// blanks or tabs before it and those blanks, as a folder line's value is matched (a bare final
/// separator is SameFolder's: a drive root keeps it).
std::string_view WithoutTrailingBlanks(std::string_view text) {
  const auto isBlank = [](char byte) { return byte == ' ' || byte == '\t'; };
  const auto dropBlanks = [&] {
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  };
  dropBlanks();
  if (text.size() >= 2 && IsFolderSeparator(text.back()) && isBlank(text[text.size() - 2])) {
    text.remove_suffix(1);
    dropBlanks();
  }
  return text;
}

/// True when the line's value from offset on names the product folder in any spelling (the
/// spellings themselves are folder_match's to judge, and its tests').
bool NamesFolderAt(std::string_view text, size_t offset, std::string_view folder) {
  const size_t end = std::min(text.find_first_of("\r\n", offset), text.size());
  return SameFolder(WithoutTrailingBlanks(text.substr(offset, end - offset)),
                    WithoutTrailingBlanks(folder));
}

int32_t ReferenceKeyLine(std::string_view text, std::string_view key, std::string_view value,
                         bool folder) {
  if (folder) {
    const std::string upperKey = UpperText(std::string(key));
    const std::string upper = UpperText(text);
    for (int32_t at = NaiveFind(1, upper, upperKey); at > 0;
         at = NaiveFind(at + 1, upper, upperKey)) {
      if (NamesFolderAt(text, static_cast<size_t>(at) - 1 + key.size(), value)) return at;
    }
    return 0;
  }
  const std::string pattern = UpperText(std::string(key) + std::string(value));
  const std::string upper = UpperText(text);
  for (int32_t at = NaiveFind(1, upper, pattern); at > 0; at = NaiveFind(at + 1, upper, pattern)) {
    size_t end = static_cast<size_t>(at) - 1 + pattern.size();
    if (folder && end < text.size() && IsFolderSeparator(text[end])) ++end;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    if (end == text.size() || IsLineBreak(text[end])) return at;
  }
  return 0;
}

/// Index of the CR or LF that ends the line holding offset, or the text's length.
size_t LineEndAfter(std::string_view text, size_t offset) {
  while (offset < text.size() && !IsLineBreak(text[offset])) ++offset;
  return offset;
}

/// True when the key at offset is followed by value (letter case ignored) and
/// then by the end of its line, as the registration check matches key lines.
bool IsKeyLineAt(std::string_view text, size_t offset, std::string_view key,
                 std::string_view value, bool folder) {
  if (folder) {
    return UpperText(text.substr(offset, key.size())) == UpperText(std::string(key)) &&
           NamesFolderAt(text, offset + key.size(), value);
  }
  const std::string pattern = UpperText(std::string(key) + std::string(value));
  if (UpperText(text.substr(offset, pattern.size())) != pattern) return false;
  size_t end = offset + pattern.size();
  if (folder && end < text.size() && IsFolderSeparator(text[end])) ++end;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  return end == text.size() || IsLineBreak(text[end]);
}

/// True when the "[AREA." at offset lies in the value of a title or folder
/// line of the product itself, which never bounds its section.
bool InOwnValue(std::string_view text, size_t offset, const Product& product) {
  size_t lineStart = offset;
  while (lineStart > 0 && !IsLineBreak(text[lineStart - 1])) --lineStart;
  for (size_t key = lineStart; key + 6 <= offset; ++key) {
    if (IsKeyLineAt(text, key, "Title=", product.title, false) ||
        IsKeyLineAt(text, key, "Local=", product.folder, true)) {
      return true;
    }
  }
  return false;
}

/// The product's section as the removal must find it: from the last "[AREA."
/// before the folder line to the first after the folder line's end (or the
/// text's end), passing over those in the product's own values; and its length
/// without the rest of the folder line and of the first own title line in it.
struct ReferenceSection {
  int32_t start = 0;  // 0: no head before the folder line
  int32_t end = 0;
  int64_t counted = 0;
};

ReferenceSection LocateReference(std::string_view text, int32_t entryPosition,
                                 const Product& product) {
  ReferenceSection section;
  const size_t folderLine = static_cast<size_t>(entryPosition) - 1;
  const size_t folderLineEnd = LineEndAfter(text, folderLine);
  section.end = static_cast<int32_t>(text.size());
  for (int32_t head : HeadPositions(text)) {
    const size_t offset = static_cast<size_t>(head) - 1;
    if (InOwnValue(text, offset, product)) continue;
    if (offset < folderLine) section.start = head;
    if (offset >= folderLineEnd) {
      section.end = head;
      break;
    }
  }
  if (section.start == 0) return section;
  const size_t stretchEnd = section.end == static_cast<int32_t>(text.size())
                                ? text.size()
                                : static_cast<size_t>(section.end) - 1;
  section.counted = section.end - section.start -
                    static_cast<int64_t>(folderLineEnd - std::min(folderLine + 6, folderLineEnd));
  for (size_t key = static_cast<size_t>(section.start) - 1; key + 6 <= stretchEnd; ++key) {
    if (UpperText(text.substr(key, 6)) == "TITLE=" &&
        IsKeyLineAt(text, key + 6, "", product.title, false)) {
      section.counted -= static_cast<int64_t>(LineEndAfter(text, key + 6) - (key + 6));
      break;
    }
  }
  return section;
}

/// The number after a layer key at position, as the scan reads it: the
/// 12-byte window's second field at "=", rounded half to even; 0 when it does
/// not fit in 32 bits.
int32_t ReferenceLayerValue(std::string_view text, int32_t position) {
  const std::string window = MidText(text, position + 2, 12);
  const double number = std::nearbyint(ParseNumber(GetField(window, "=", 2)));
  if (!(number >= std::numeric_limits<int32_t>::min() && number <= kLargest)) return 0;
  return static_cast<int32_t>(number);
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

/// A layer key line as the placement must see it.
struct ReferenceLayerLine {
  size_t key = 0;       // offset of the key
  int32_t value = 0;    // as the scan reads it
  bool plain = false;   // digits alone, inside the window, read as they are
  size_t digits = 0;    // offset of the first digit when plain
  size_t digitsEnd = 0;
};

/// Every "LAYER=" in any letter case with only blanks or tabs before it on its line.
std::vector<ReferenceLayerLine> ReferenceLayerLines(std::string_view text) {
  std::vector<ReferenceLayerLine> lines;
  const std::string upper = UpperText(text);
  for (int32_t at = NaiveFind(1, upper, "LAYER="); at > 0;
       at = NaiveFind(at + 1, upper, "LAYER=")) {
    const size_t key = static_cast<size_t>(at) - 1;
    size_t lineStart = key;
    while (lineStart > 0 && !IsLineBreak(text[lineStart - 1])) --lineStart;
    bool indented = true;
    for (size_t i = lineStart; i < key; ++i) indented = indented && IsBlank(text[i]);
    if (!indented) continue;
    ReferenceLayerLine line;
    line.key = key;
    line.value = ReferenceLayerValue(text, at);
    size_t i = key + 6;
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t digits = i;
    int64_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number = std::min<int64_t>(number * 10 + (text[i] - '0'), int64_t{1} << 40);
      ++i;
    }
    const size_t digitsEnd = i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (digitsEnd > digits && (i == text.size() || IsLineBreak(text[i])) &&
        digitsEnd <= key + 14 && number == line.value) {
      line.plain = true;
      line.digits = digits;
      line.digitsEnd = digitsEnd;
    }
    lines.push_back(line);
  }
  return lines;
}

/// The digits of a plain line raised by one: the new value in as many digits
/// as before, leading zeros making up the width, or in one more.
std::string ReferenceRaised(const ReferenceLayerLine& line) {
  std::string raised = std::to_string(int64_t{line.value} + 1);
  const size_t width = line.digitsEnd - line.digits;
  if (raised.size() < width) raised.insert(0, width - raised.size(), '0');
  return raised;
}

/// True when a move of the line gives a layer the scan reads exactly.
bool ReferenceMovable(std::string_view text, const ReferenceLayerLine& line) {
  if (!line.plain || line.value >= kHighestPlacedLayer) return false;
  std::string moved(text.substr(0, line.digits));
  moved += ReferenceRaised(line);
  moved += text.substr(line.digitsEnd);
  return ReferenceLayerValue(moved, static_cast<int32_t>(line.key) + 1) == line.value + 1;
}

/// Every title value the library holds after a "Title=" key (any letter case),
/// its trailing blanks and tabs left out.
std::vector<std::string_view> LibraryTitles(std::string_view text) {
  std::vector<std::string_view> titles;
  const std::string upper = UpperText(text);
  for (int32_t at = NaiveFind(1, upper, "TITLE="); at > 0;
       at = NaiveFind(at + 1, upper, "TITLE=")) {
    const size_t value = static_cast<size_t>(at) - 1 + 6;
    std::string_view title = text.substr(value, LineEndAfter(text, value) - value);
    while (!title.empty() && IsBlank(title.back())) title.remove_suffix(1);
    titles.push_back(title);
  }
  return titles;
}

/// The fifth argument of ADD that the mode byte asks for.
std::string PlacementArgument(std::string_view text, const Product& product, int32_t highest) {
  if (product.placementKind == 0) return "";
  if (product.placementKind == 1) {
    const int64_t layers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99, highest, int64_t{highest} + 1,
                              kHighestPlacedLayer - 1, kHighestPlacedLayer,
                              int64_t{kHighestPlacedLayer} + 1};
    return "LAYER=" + std::to_string(layers[product.choice]);
  }
  const std::vector<std::string_view> titles = LibraryTitles(text);
  const std::string_view anchor = product.choice == 15 || titles.empty()
                                      ? product.folder
                                      : titles[static_cast<size_t>(product.choice) % titles.size()];
  return (product.placementKind == 2 ? "BELOW=" : "ABOVE=") + std::string(anchor);
}

void CheckRegistrationOutcome(std::string_view text, const Product& product,
                              const Registration& found) {
  const int32_t folderLine = ReferenceKeyLine(text, "Local=", product.folder, true);
  const bool titleFound = ReferenceKeyLine(text, "Title=", product.title, false) > 0;
  Expect(found.entryPosition == folderLine, "the entry position is the first folder line");
  RegistrationState expected = RegistrationState::NotRegistered;
  if (folderLine > 0) {
    expected = RegistrationState::FolderRegistered;
  } else if (titleFound) {
    expected = RegistrationState::TitleRegistered;
  }
  Expect(found.registration == expected, "the title and folder lines decide the registration");
  Expect(found.conflict == (titleFound != (folderLine > 0)),
         "a conflict is a title line without the folder line, or the other way round");
}

void CheckScan(std::string_view text, int32_t entryPosition, const LibraryScan& scan) {
  Expect(scan.highestArea >= 0 && scan.highestArea < kLargest &&
             scan.highestLayer >= 0 && scan.highestLayer < kLargest,
         "the highest area and layer leave room for one more");
  Expect(scan.highestArea == ReferenceHighest(text, "[AREA.", '.'),
         "the highest area is the highest number after a head");
  Expect(scan.highestLayer == ReferenceHighest(text, "LAYER=", '='),
         "the highest layer is the highest number after a layer key");
  if (entryPosition == 0) {
    Expect(scan.sectionStart == 0 && scan.sectionEnd == 0 &&
               scan.sectionProblem == SectionProblem::kNone,
           "without a folder line no section is located");
  }
}

/// The section located, or the reason it is not, against the reference.
void CheckSection(std::string_view text, int32_t entryPosition, const Product& product,
                  const LibraryScan& scan) {
  if (entryPosition == 0) return;
  const ReferenceSection section = LocateReference(text, entryPosition, product);
  switch (scan.sectionProblem) {
    case SectionProblem::kNone:
      Expect(scan.sectionStart == section.start && scan.sectionEnd == section.end,
             "the section runs from the head before the folder line to the next head, "
             "wherever they stand on their lines");
      Expect(section.counted <= 300, "a section that is cut counts at most 300 characters");
      break;
    case SectionProblem::kNoHeadBefore:
      Expect(section.start == 0, "no head before the folder line means none at all");
      break;
    case SectionProblem::kTooLong:
      Expect(section.start > 0 && section.counted > 300 && scan.problemPosition == section.start,
             "a section too long to cut counts more than 300 characters");
      break;
    case SectionProblem::kUnsureBound: {
      const size_t offset = static_cast<size_t>(scan.problemPosition) - 1;
      size_t lineStart = offset;
      while (lineStart > 0 && !IsLineBreak(text[lineStart - 1])) --lineStart;
      Expect(UpperText(text.substr(offset, 6)) == "[AREA." &&
                 text.substr(lineStart, offset - lineStart).find('=') != std::string_view::npos &&
                 (scan.problemPosition == section.start || scan.problemPosition == section.end ||
                  InOwnValue(text, offset, product)),
             "an unsure bound is a text like a head after a key on its line, where a bound is");
      break;
    }
  }
  if (scan.sectionProblem != SectionProblem::kNone)
    Expect(scan.sectionStart == 0 && scan.sectionEnd == 0, "a section not located has no bounds");
}

/// The block that an addition appends, written out in full.
std::string ExpectedBlock(int32_t area, int32_t layer, const Product& product) {
  char head[32];
  std::snprintf(head, sizeof head, "[Area.%03d]", static_cast<int>(area));
  std::string block;
  block.append(kCrLf).append(head).append(kCrLf);
  block.append("Title=").append(product.title).append(kCrLf);
  block.append("local=").append(product.folder).append(kCrLf);
  block.append("Active=TRUE").append(kCrLf);
  block.append("Layer=").append(std::to_string(layer)).append(kCrLf);
  block.append(kCrLf);
  return block;
}

void CheckAddition(std::string_view before, std::string_view after, const LibraryScan& scan,
                   const Product& product, std::string_view report, int32_t placedLayer) {
  const int64_t area = int64_t{scan.highestArea} + 1;
  const int64_t layer = placedLayer;
  Expect(area <= kLargest && layer <= kLargest, "the new area and layer fit in 32 bits");
  Expect(after.substr(0, before.size()) == before, "an addition keeps every byte before it");
  Expect(after.substr(before.size()) ==
             ExpectedBlock(static_cast<int32_t>(area), static_cast<int32_t>(layer), product),
         "an addition appends exactly one block, one above the highest area, on its layer");

  std::string expectedReport = "Scenery AREA added:\r\n\r\nAREA=" + std::to_string(area) + "\r\n";
  expectedReport.append("Title=").append(product.title).append(kCrLf);
  expectedReport.append("localv=").append(product.folder).append(kCrLf);
  expectedReport.append("Active=TRUE").append(kCrLf);
  expectedReport.append("Layer=").append(std::to_string(layer)).append("\r\n\r\n");
  expectedReport.append("If you wish to move this Layer, please use the FS scenery library");
  if (product.backupMade) {
    expectedReport.append("\r\n\r\nBackup made of 'scenery.cfg' at ").append(product.folder);
    expectedReport.append("\\scenery_beforeinstall.cfg");
  }
  expectedReport.append("\r\n\r\nPRESS ANY KEY");
  Expect(report == expectedReport, "the report tells the new section, and the backup when made");
}

void CheckRemoval(std::string_view before, std::string_view after, const LibraryScan& scan,
                  int32_t entryPosition, const Product& product) {
  const int64_t length = static_cast<int64_t>(before.size());
  Expect(scan.sectionStart >= 1 && scan.sectionStart < scan.sectionEnd &&
             scan.sectionEnd <= length,
         "the section bounds lie inside the text");
  // The stretch [cutBegin, cutEnd) of zero-based offsets.
  const size_t cutBegin = static_cast<size_t>(scan.sectionStart) - 1;
  const size_t cutEnd =
      scan.sectionEnd == length ? before.size() : static_cast<size_t>(scan.sectionEnd) - 1;
  const std::string_view stretch = before.substr(cutBegin, cutEnd - cutBegin);
  Expect(after.size() == before.size() - stretch.size() + kCrLf.size(),
         "a removal cuts exactly one stretch");
  Expect(after.substr(0, cutBegin) == before.substr(0, cutBegin),
         "a removal keeps every byte before the section");
  Expect(after.substr(cutBegin, kCrLf.size()) == kCrLf, "one CR LF takes the section's place");
  Expect(after.substr(cutBegin + kCrLf.size()) == before.substr(cutEnd),
         "a removal keeps every byte from the next head on");

  Expect(UpperText(stretch.substr(0, 6)) == "[AREA.", "the cut stretch begins with an area head");
  for (int32_t head : HeadPositions(stretch)) {
    Expect(head == 1 || InOwnValue(before, cutBegin + static_cast<size_t>(head) - 1, product),
           "the cut stretch holds no head but its own, outside the product's own values");
  }
  const size_t folderLine = static_cast<size_t>(entryPosition) - 1;
  Expect(cutBegin <= folderLine && LineEndAfter(before, folderLine) <= cutEnd,
         "the cut stretch holds the whole folder line");
  // Every title and folder line of another section is still there, byte for
  // byte: none runs into the stretch from before it or out of it at its end.
  const std::string upper = UpperText(before);
  for (std::string_view key : {"TITLE=", "LOCAL="}) {
    for (int32_t at = NaiveFind(1, upper, key); at > 0; at = NaiveFind(at + 1, upper, key)) {
      const size_t keyStart = static_cast<size_t>(at) - 1;
      const size_t lineEnd = LineEndAfter(before, keyStart);
      Expect(!(keyStart < cutBegin && lineEnd > cutBegin) &&
                 !(keyStart < cutEnd && lineEnd > cutEnd),
             "no title or folder line is cut in part");
    }
  }
}

/// The outcome against the registration and the scan: 98 for a conflict, 0
/// only when what was asked is true afterwards, 1 with a message otherwise.
void CheckOutcome(const Product& product, const Registration& found, const LibraryScan& scan,
                  const EditOutcome& outcome) {
  const bool skipped = EditIsSkipped(scan);
  if (product.add) {
    const bool append =
        !found.conflict && !skipped && found.registration == RegistrationState::NotRegistered;
    Expect((outcome.action == EditAction::kAppend) == append,
           "an addition appends exactly when the product is new and the file a library");
    Expect(outcome.action != EditAction::kCut, "an addition never cuts");
    Expect(outcome.exitStatus == (found.conflict ? 98 : skipped ? 1 : 0),
           "an addition ends with 98 on a conflict, 1 in a file that is no library, else 0");
  } else {
    Expect(outcome.action != EditAction::kAppend, "a removal never appends");
    const bool cut = outcome.action == EditAction::kCut;
    Expect(!cut || (found.entryPosition > 0 && !skipped && scan.sectionStart > 0),
           "a removal cuts only a located section of a library");
    const bool done = found.entryPosition == 0 || cut;
    Expect(outcome.exitStatus == (found.conflict ? 98 : done ? 0 : 1),
           "a removal ends with 0 only when the folder line is gone or was never there");
    Expect(cut || found.entryPosition == 0 || skipped ||
               scan.sectionProblem != SectionProblem::kNone,
           "a removal leaves a section only for a reason");
  }
  if (outcome.exitStatus == 1 || (!product.add && found.conflict)) {
    Expect(outcome.message.find(kLibraryPath) != std::string::npos,
           "every run that does not do what was asked names the library");
  }
  if (outcome.exitStatus == 0) Expect(outcome.message.empty(), "a run that did all says nothing");
}

/// True when the head at position stands after a "=" on its line, where the
/// section bounds may judge it unsure.
bool HeadAfterKey(std::string_view text, int32_t position) {
  if (position <= 0 || static_cast<size_t>(position) >= text.size()) return false;
  size_t lineStart = static_cast<size_t>(position) - 1;
  while (lineStart > 0 && !IsLineBreak(text[lineStart - 1])) --lineStart;
  return text.substr(lineStart, static_cast<size_t>(position) - 1 - lineStart).find('=') !=
         std::string_view::npos;
}

/// The layer that the placement resolved to (or the refusal) against the
/// library: the anchor's title on one line only, its section's one plain
/// layer key line, and the layer taken from it.
void CheckTarget(std::string_view text, const Placement& placement, int32_t highest,
                 const PlacementTarget& target) {
  Expect((target.layer > 0) == target.problem.empty(),
         "a placement gives a layer or a problem, never both");
  if (!target.problem.empty()) {
    Expect(target.problem.size() >= 2 && target.problem.substr(target.problem.size() - 2) == kCrLf,
           "a placement's problem ends with CR LF");
  }
  if (placement.kind == PlacementKind::kTop) {
    Expect(target.layer == highest + 1, "on top is one above the highest layer");
    return;
  }
  if (placement.kind == PlacementKind::kLayer) {
    Expect(target.layer == placement.layer, "LAYER= gives its layer");
    return;
  }
  std::vector<int32_t> titleLines;
  for (size_t at = 0; at + 6 <= text.size(); ++at) {
    if (IsKeyLineAt(text, at, "Title=", placement.title, false))
      titleLines.push_back(static_cast<int32_t>(at) + 1);
  }
  if (titleLines.size() != 1) {
    Expect(target.layer == 0, "an anchor title on no line or on several places nothing");
    return;
  }
  Product anchor;
  anchor.title = placement.title;
  const ReferenceSection section = LocateReference(text, titleLines.front(), anchor);
  std::vector<ReferenceLayerLine> inSection;
  for (const ReferenceLayerLine& line : ReferenceLayerLines(text)) {
    if (section.start > 0 && line.key + 1 >= static_cast<size_t>(section.start) &&
        line.key + 1 < static_cast<size_t>(section.end)) {
      inSection.push_back(line);
    }
  }
  const bool below = placement.kind == PlacementKind::kBelow;
  if (target.layer > 0) {
    Expect(section.start > 0 && inSection.size() == 1 && inSection.front().plain,
           "an anchor's layer is the one plain layer key line of its section");
    Expect(target.layer == (below ? inSection.front().value : inSection.front().value + 1),
           "BELOW= takes the anchor's layer and ABOVE= the one above it");
    Expect(target.layer >= 1 && target.layer <= kHighestPlacedLayer,
           "a placed layer is one that a layer key line can hold");
    return;
  }
  const bool justified =
      section.start == 0 || HeadAfterKey(text, section.start) || HeadAfterKey(text, section.end) ||
      inSection.size() != 1 || !inSection.front().plain ||
      (below ? inSection.front().value < 1 : inSection.front().value >= kHighestPlacedLayer);
  Expect(justified, "an anchor is refused only for a reason");
}

/// The layer key lines that the shift moves, against the reference: every one
/// whose value is the layer or more, and a refusal only when one of them
/// cannot be raised exactly.
void CheckShiftPlan(std::string_view text, int32_t layer, const LayerShift& shift) {
  const std::vector<LayerLine> found = FindLayerLines(text);
  const std::vector<ReferenceLayerLine> lines = ReferenceLayerLines(text);
  Expect(found.size() == lines.size(), "every layer key line is found, and nothing else");
  for (size_t i = 0; i < lines.size() && i < found.size(); ++i) {
    const ReferenceLayerLine& line = lines[i];
    Expect(found[i].keyPosition == static_cast<int32_t>(line.key) + 1 &&
               found[i].value == line.value && found[i].plain == line.plain,
           "a layer key line's place, value and plainness are as the scan reads them");
    if (line.plain) {
      Expect(found[i].digitsStart == static_cast<int32_t>(line.digits) + 1 &&
                 found[i].digitsLength == static_cast<int32_t>(line.digitsEnd - line.digits),
             "a plain line's digits are where they stand");
    }
  }
  bool stuck = false;
  std::vector<int32_t> moving;
  for (const ReferenceLayerLine& line : lines) {
    if (line.value < layer) continue;
    moving.push_back(static_cast<int32_t>(line.key) + 1);
    stuck = stuck || !ReferenceMovable(text, line);
  }
  Expect(shift.problem.empty() != stuck,
         "a shift is refused exactly when a line that must move cannot be raised exactly");
  if (stuck) {
    Expect(shift.moves.empty() && shift.problem.substr(shift.problem.size() - 2) == kCrLf,
           "a refused shift moves nothing and says why");
    return;
  }
  Expect(shift.moves.size() == moving.size(), "a shift moves every line from its layer on");
  for (size_t i = 0; i < moving.size() && i < shift.moves.size(); ++i)
    Expect(shift.moves[i].keyPosition == moving[i], "a shift moves them in the text's order");
}

/// The library after the shift against the one before: only the digits of the
/// moved lines changed, each by one; every layer key line is still there, the
/// order of their values is kept, and none has the new layer.
void CheckShift(std::string_view before, std::string_view after, int32_t layer) {
  const std::vector<ReferenceLayerLine> old = ReferenceLayerLines(before);
  std::string expected;
  size_t copied = 0;
  for (const ReferenceLayerLine& line : old) {
    if (line.value < layer) continue;
    expected.append(before.substr(copied, line.digits - copied));
    expected.append(ReferenceRaised(line));
    copied = line.digitsEnd;
  }
  expected.append(before.substr(copied));
  Expect(after == expected, "a shift changes only the digits of the lines it moves, each by one");

  const std::vector<ReferenceLayerLine> now = ReferenceLayerLines(after);
  Expect(now.size() == old.size(), "a shift keeps every layer key line");
  if (now.size() != old.size()) return;
  for (size_t i = 0; i < old.size(); ++i) {
    Expect(now[i].value == (old[i].value >= layer ? old[i].value + 1 : old[i].value),
           "the scan reads each moved layer one higher and every other one as before");
    Expect(now[i].value != layer, "no layer key line keeps the new section's layer");
    for (size_t j = 0; j < i; ++j) {
      Expect((old[j].value < old[i].value) == (now[j].value < now[i].value) &&
                 (old[j].value == old[i].value) == (now[j].value == now[i].value),
             "layers that were distinct stay distinct, equal ones equal, in the same order");
    }
  }
  Expect(ScanLibrary(after, 0).highestArea == ScanLibrary(before, 0).highestArea,
         "a shift changes no area number");
}

/// The run's edit as decided, the new section on layer; returns the addition report.
std::string Edit(std::string& text, const Product& product, const LibraryScan& scan,
                 const EditOutcome& outcome, int32_t layer) {
  if (outcome.action == EditAction::kAppend) {
    return AppendAreaEntry(text, scan.highestArea + 1, layer, product.title, product.folder,
                           product.backupMade);
  }
  if (outcome.action == EditAction::kCut) RemoveAreaEntry(text, scan.sectionStart, scan.sectionEnd);
  return "";
}

struct RunResult {
  std::string text;
  int32_t exitStatus = 0;
  std::string shifted;  // an addition: the library after the shift, before the new section
};

/// One editing run over text: checks every step and returns the edited text
/// and the status the run ends with.
RunResult RunAndCheck(std::string_view text, const Product& product) {
  const Registration found = CheckRegistration(text, product.title, product.folder);
  CheckRegistrationOutcome(text, product, found);
  const LibraryScan scan =
      ScanLibrary(text, found.entryPosition, {product.title, product.folder});
  CheckScan(text, found.entryPosition, scan);
  CheckSection(text, found.entryPosition, product, scan);
  const EditOutcome outcome =
      DecideEdit({product.add, kLibraryPath, product.title, product.folder}, text, found, scan);
  CheckOutcome(product, found, scan, outcome);

  RunResult result{std::string(text), outcome.exitStatus, std::string(text)};
  int32_t layer = scan.highestLayer + 1;
  if (product.add) {
    const std::string argument = PlacementArgument(text, product, scan.highestLayer);
    Placement placement;
    const bool valid = ParsePlacement(argument, &placement);
    if (product.placementKind == 1) {
      const int64_t asked = std::stoll(argument.substr(6));
      Expect(valid == (asked >= 1 && asked <= kHighestPlacedLayer),
             "LAYER= takes the layers from 1 to the highest a line can hold");
    } else if (product.placementKind > 1) {
      Expect(valid == (argument.size() > 6), "BELOW= and ABOVE= take any title that is not empty");
      if (valid) Expect(placement.title == argument.substr(6), "the anchor's title is as given");
    }
    // A fifth argument that is no placement ends the run before the edit.
    if (!valid) return {std::string(text), 1, std::string(text)};
    const PlacementTarget target =
        ResolvePlacement(text, placement, placement.title, scan.highestLayer);
    CheckTarget(text, placement, scan.highestLayer, target);
    if (outcome.action == EditAction::kAppend) {
      if (target.layer == 0) return {std::string(text), 1, std::string(text)};
      const LayerShift shift = PlanLayerShift(text, target.layer);
      CheckShiftPlan(text, target.layer, shift);
      if (placement.kind == PlacementKind::kTop)
        Expect(shift.moves.empty() && shift.problem.empty(), "on top nothing moves");
      if (!shift.problem.empty()) return {std::string(text), 1, std::string(text)};
      ApplyLayerShift(result.text, shift.moves);
      CheckShift(text, result.text, target.layer);
      result.shifted = result.text;
      layer = target.layer;
    }
  }
  const std::string report = Edit(result.text, product, scan, outcome, layer);
  if (outcome.action == EditAction::kAppend) {
    CheckAddition(result.shifted, result.text, scan, product, report, layer);
  } else if (outcome.action == EditAction::kCut) {
    Expect(report.empty(), "a removal composes no report");
    CheckRemoval(text, result.text, scan, found.entryPosition, product);
  } else {
    Expect(result.text == text && report.empty(),
           "a run without an edit leaves the text unchanged");
  }
  if (product.add && result.exitStatus == 0) {
    const Registration now = CheckRegistration(result.text, product.title, product.folder);
    Expect(now.registration == RegistrationState::FolderRegistered && !now.conflict,
           "an addition that ends with 0 leaves the product registered");
  }
  if (!product.add && result.exitStatus == 0 && found.entryPosition > 0) {
    Expect(outcome.action == EditAction::kCut,
           "a removal that ends with 0 cut the section of the first folder line");
  }
  return result;
}

/// A package head as a reader finds it: a line that is "[Package.<digits>]"
/// (any letter case) but for blanks and tabs around it, and a UTF-8 byte order
/// mark before the first.
struct ReferenceHead {
  size_t lineStart = 0;
  size_t digits = 0;
  std::string number;
};

std::vector<ReferenceHead> ReferencePackageHeads(std::string_view text) {
  std::vector<ReferenceHead> heads;
  bool first = true;
  for (const NaiveLine& line : NaiveLines(text)) {
    size_t start = line.start;
    if (first && text.substr(0, 3) == "\xEF\xBB\xBF") start = std::min<size_t>(3, line.end);
    first = false;
    size_t from = start;
    size_t to = line.end;
    while (from < to && IsBlank(text[from])) ++from;
    while (to > from && IsBlank(text[to - 1])) --to;
    const std::string_view content = text.substr(from, to - from);
    if (content.size() < 11 || UpperText(content.substr(0, 9)) != "[PACKAGE." ||
        content.back() != ']') {
      continue;
    }
    const std::string_view digits = content.substr(9, content.size() - 10);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      heads.push_back({start, from + 9, std::string(digits)});
  }
  return heads;
}

/// The number the digits write, capped so that it fits: enough to order the
/// numbers a fuzzed list holds.
uint64_t NumberOf(std::string_view digits) {
  uint64_t value = 0;
  for (const char digit : digits) {
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(digit - '0'), uint64_t{1} << 60);
  }
  return value;
}

/// The text with the digits of every package head taken out.
std::string WithoutHeadDigits(std::string_view text) {
  std::string stripped;
  size_t copied = 0;
  for (const ReferenceHead& head : ReferencePackageHeads(text)) {
    stripped.append(text.substr(copied, head.digits - copied));
    copied = head.digits + head.number.size();
  }
  stripped.append(text.substr(copied));
  return stripped;
}

/// True when the numbers are 0 to n - 1, each once, written without leading zeros.
bool RunFromZero(const std::vector<ReferenceHead>& heads) {
  std::vector<std::string> numbers;
  for (const ReferenceHead& head : heads) numbers.push_back(head.number);
  std::sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) {
    return NumberOf(a) < NumberOf(b);
  });
  for (size_t at = 0; at < numbers.size(); ++at) {
    if (numbers[at] != std::to_string(at)) return false;
  }
  return true;
}

/// The add-on.xml written for the product, against what a reader takes from it.
void CheckAddOnXml(const Product& product) {
  const int32_t layer = product.choice == 0 ? 0 : product.choice * 1000;
  const std::string text = AddOnXmlText(product.title, product.folder, layer);
  Expect(IsSimBaseDocument(text), "the add-on.xml written is a SimBase.Document");
  Expect(IsWrittenAddOnXml(text, product.title, product.folder),
         "the add-on.xml written is told as the one written");
  Expect(!IsWrittenAddOnXml(text, std::string(product.title) + "x", product.folder),
         "the add-on.xml of another title is not");
  // The name, unescaped, is the title: no "<" or "&" of it is left bare.
  const size_t open = text.find("<AddOn.Name>") + 12;
  const std::string_view name =
      std::string_view(text).substr(open, text.find("</AddOn.Name>") - open);
  std::string unescaped;
  for (size_t at = 0; at < name.size(); ++at) {
    Expect(name[at] != '<', "no bare < in the name");
    if (name[at] != '&') {
      unescaped += name[at];
      continue;
    }
    const std::string_view rest = name.substr(at);
    const char* const entities[][2] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
    bool known = false;
    for (const auto& entity : entities) {
      if (rest.substr(0, std::strlen(entity[0])) == entity[0]) {
        unescaped += entity[1];
        at += std::strlen(entity[0]) - 1;
        known = true;
      }
    }
    Expect(known, "every & in the name begins an entity");
  }
  Expect(unescaped == product.title, "the name unescaped is the title");
}

/// One package run over the list text, checked against the reference reading.
void CheckPackageRun(std::string_view text, const Product& product) {
  const PackageList list = ReadPackageList(text);
  const std::vector<ReferenceHead> heads = ReferencePackageHeads(text);
  Expect(list.packages.size() == heads.size(), "every package head is found, and nothing else");
  for (size_t at = 0; at < heads.size() && at < list.packages.size(); ++at) {
    const PackageSection& section = list.packages[at];
    Expect(section.start == heads[at].lineStart && section.digits == heads[at].digits &&
               section.number == heads[at].number,
           "a package begins at its head's line and is numbered by its digits");
    Expect(section.end <= text.size() && section.start < section.end &&
               (at + 1 == heads.size() || section.end <= heads[at + 1].lineStart),
           "a package ends before the next one begins");
  }
  const PackageMatch match = FindPackage(list, product.title, product.folder);
  const PackageOutcome outcome =
      DecidePackageEdit({product.add, "C:\\P3D\\add-ons.cfg", product.title, product.folder},
                        text, list, match);
  const PackageSection* own =
      match.path >= 0 ? &list.packages[static_cast<size_t>(match.path)] : nullptr;
  // An addition meets the first package of the folder; a removal cuts every one of them, and
  // any that carries another title is a conflict.
  bool otherTitle = own != nullptr && own->hasTitle && !IsSameTitle(own->title, product.title);
  if (!product.add) {
    for (const size_t index : match.paths) {
      const PackageSection& section = list.packages[index];
      otherTitle = otherTitle || (section.hasTitle && !IsSameTitle(section.title, product.title));
    }
  }
  const bool conflict = otherTitle || (match.path < 0 && match.title >= 0);
  Expect(outcome.exitStatus == (conflict ? 98 : 0), "98 exactly on a conflict, as for scenery.cfg");
  std::string edited(text);
  if (product.add) {
    Expect((outcome.action == PackageAction::kAppend) == (match.path < 0 && match.title < 0),
           "an addition appends exactly when neither the folder nor the title is listed");
    if (outcome.action != PackageAction::kAppend) return;
    AppendPackage(edited, list, product.title, product.folder);
    const std::vector<ReferenceHead> after = ReferencePackageHeads(edited);
    Expect(edited.substr(0, text.size()) == text, "an addition keeps every byte before it");
    Expect(after.size() == heads.size() + 1, "an addition appends exactly one package");
    for (const ReferenceHead& head : heads) {
      Expect(NumberOf(head.number) < NumberOf(after.back().number) ||
                 head.number.size() > 17,
             "the new package is numbered above every other");
    }
    const std::string_view lineEnd = list.lineEnd;
    const std::string block = edited.substr(text.size());
    Expect(block.ends_with(std::string("REQUIRED=false") + std::string(lineEnd) +
                           std::string(lineEnd)),
           "the section ends in the file's own line end, and an empty line");
    const PackageList now = ReadPackageList(edited);
    const PackageMatch found = FindPackage(now, product.title, product.folder);
    Expect(found.path == static_cast<int>(now.packages.size()) - 1 &&
               now.packages.back().active == "true",
           "the product is the last package, active");
    // A removal takes it out again.
    std::string removed = edited;
    RemovePackage(removed, now, now.packages.size() - 1);
    const bool completed = !text.empty() && text != "\xEF\xBB\xBF" && text.back() != '\r' &&
                           text.back() != '\n';
    Expect(removed == (completed ? std::string(text) + std::string(lineEnd) : std::string(text)),
           "removing the package just added gives the list back");
    return;
  }
  Expect(outcome.action != PackageAction::kAppend, "a removal never appends");
  Expect((outcome.action == PackageAction::kCut) == (match.path >= 0),
         "a removal cuts exactly when the folder is listed");
  if (outcome.action != PackageAction::kCut) return;
  Expect(outcome.cut == match.paths, "a removal cuts every package whose PATH is the folder");
  RemovePackages(edited, list, outcome.cut);
  std::string expected;
  size_t kept = 0;
  for (const size_t index : outcome.cut) {
    const PackageSection& cut = list.packages[index];
    expected.append(text.substr(kept, cut.start - kept));
    kept = cut.end;
  }
  expected.append(text.substr(kept));
  Expect(WithoutHeadDigits(edited) == WithoutHeadDigits(expected),
         "a removal cuts the packages' sections, and changes only digits of heads besides");
  const std::vector<ReferenceHead> after = ReferencePackageHeads(edited);
  Expect(after.size() + outcome.cut.size() == heads.size(),
         "a removal takes exactly the packages it cuts");
  size_t next = 0;
  for (size_t at = 0; at < heads.size(); ++at) {
    const bool isCut = std::find(outcome.cut.begin(), outcome.cut.end(), at) != outcome.cut.end();
    if (isCut || next >= after.size()) continue;
    bool countable = heads[at].number.size() <= 17;
    uint64_t below = 0;
    for (const size_t index : outcome.cut) {
      const std::string_view cutNumber = list.packages[index].number;
      countable = countable && cutNumber.size() <= 17;
      if (countable && NumberOf(heads[at].number) > NumberOf(cutNumber)) ++below;
    }
    if (countable) {
      Expect(NumberOf(after[next].number) == NumberOf(heads[at].number) - below,
             "every number is lowered by the count of cut numbers below it");
    }
    ++next;
  }
  if (RunFromZero(heads)) Expect(RunFromZero(after), "numbers from 0 without a gap stay so");
}

}  // namespace

// Repairs the library with the folders whose first byte is odd gone, and holds the outcome
// to the promise: the cut stretches alone are gone, each a whole area section.
void CheckRepair(std::string_view library) {
  const std::vector<AreaSection> sections = ReadAreaSections(library);
  std::vector<FolderProbe> probes;
  for (const AreaSection& section : sections) {
    const bool gone = !section.folder.empty() && (section.folder.front() & 1) != 0;
    probes.push_back({gone ? FolderProbe::State::kNotFound : FolderProbe::State::kNoAnswer,
                      false, false});
  }
  const std::vector<Finding> findings = CheckLibraryText(library, sections, probes, {});
  std::string repaired(library);
  const std::vector<Finding> removed = RepairLibraryText(repaired, findings);

  std::vector<std::pair<size_t, size_t>> cuts;  // [begin, end) as indexes
  for (const Finding& finding : findings) {
    if (finding.cutStart == 0) continue;
    Expect(finding.kind == FindingKind::kMissingFolder, "only a missing folder is cut");
    const size_t begin = static_cast<size_t>(finding.cutStart) - 1;
    const size_t end = static_cast<size_t>(finding.cutEnd) - 1;
    Expect(begin < end && end <= library.size(), "a cut lies inside the library");
    Expect(UpperText(library.substr(begin, 6)) == "[AREA.", "a cut begins at an area head");
    Expect(end == library.size() || UpperText(library.substr(end, 6)) == "[AREA.",
           "a cut ends before an area head or at the end");
    cuts.emplace_back(begin, end);
  }
  std::sort(cuts.begin(), cuts.end());
  std::string kept;
  size_t from = 0;
  for (const auto& [begin, end] : cuts) {
    Expect(begin >= from, "cuts do not overlap");
    kept.append(library.substr(from, begin - from));
    from = end;
  }
  kept.append(library.substr(from));
  Expect(repaired == kept, "every byte outside the cut sections stays");
  Expect(removed.size() == cuts.size(), "one removed line a cut");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  if (input.empty() || input.size() > static_cast<size_t>(kLargest) / 2) return 0;
  Product product;
  product.add = (input[0] & 1) != 0;
  product.backupMade = (input[0] & 2) != 0;
  product.placementKind = (input[0] >> 2) & 3;
  product.choice = (input[0] >> 4) & 15;
  input.remove_prefix(1);
  if (!TakePiece(input, product.title) || !TakePiece(input, product.folder)) return 0;
  // Run control turns away empty details and details that hold a line break.
  for (std::string_view detail : {product.title, product.folder}) {
    if (detail.empty() || detail.find_first_of("\r\n") != std::string_view::npos) return 0;
  }
  const std::string_view library = input;

  CheckPackageRun(library, product);
  CheckAddOnXml(product);
  CheckRepair(library);

  const RunResult edited = RunAndCheck(library, product);
  if (!product.add || edited.text == library) return 0;

  // Added now, the product is registered: a second addition changes nothing,
  // and a removal takes out the new section again, whatever its names.
  Product again = product;
  Expect(RunAndCheck(edited.text, again).text == edited.text, "a second addition changes nothing");
  again.add = false;
  const RunResult removed = RunAndCheck(edited.text, again);
  Expect(removed.exitStatus == 0 && removed.text == edited.shifted + "\r\n\r\n",
         "removing the section just added gives the shifted library back, with two line ends");
  return 0;
}
