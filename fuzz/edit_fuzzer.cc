// The editor core on arbitrary libraries and product details, run in the
// order of one editing run (registration check, scan, then the addition or
// the removal) and held to what the tool promises: bytes outside the edit
// never change, an addition appends exactly one block of the written shape
// numbered one above the highest area and layer, a removal cuts exactly one
// stretch from an area head and puts one CR LF in its place, and no number
// overflows.
//
// Input: a mode byte, the product title up to a zero byte, the product folder
// up to a zero byte, then the library text. Bit 0 of the mode byte picks "ADD"
// (1, as in "A") or "REMOVE" (0, as in "R"); bit 1 tells that this run made the
// backup. Command-line arguments hold no zero byte, so the split loses nothing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "library/add_entry.h"
#include "library/registration.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "text/text.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

struct Product {
  bool add = false;
  bool backupMade = false;
  std::string_view title;
  std::string_view folder;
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

/// True when only blanks or tabs stand between the start of the line and offset.
bool BeginsLine(std::string_view text, size_t offset) {
  while (offset > 0 && (text[offset - 1] == ' ' || text[offset - 1] == '\t')) --offset;
  return offset == 0 || IsLineBreak(text[offset - 1]);
}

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

/// The section bounds a removal needs: the head before the folder line and the
/// first head after it (or the text's length), both 0 when there is no folder
/// line or the section runs beyond 300 bytes.
LibraryScan ReferenceBounds(std::string_view text, int32_t entryPosition) {
  LibraryScan bounds;
  if (entryPosition <= 0) return bounds;
  bounds.sectionEnd = static_cast<int32_t>(text.size());
  for (int32_t head : HeadPositions(text)) {
    if (!BeginsLine(text, static_cast<size_t>(head) - 1)) continue;  // a head inside a value
    if (head > entryPosition) {
      bounds.sectionEnd = head;
      break;
    }
    bounds.sectionStart = head;
  }
  if (bounds.sectionEnd - bounds.sectionStart > 300) bounds = LibraryScan{};
  return bounds;
}

bool IsFolderSeparator(char byte) { return byte == '\\' || byte == '/'; }

/// The first "key=value" (letter case ignored) after which the line ends: only
/// blanks or tabs, then CR, LF or the end of the text. For a folder, one
/// separator at the end of value or after it in the text makes no difference.
int32_t ReferenceKeyLine(std::string_view text, std::string_view key, std::string_view value,
                         bool folder) {
  if (folder && !value.empty() && IsFolderSeparator(value.back())) value.remove_suffix(1);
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
  const LibraryScan bounds = ReferenceBounds(text, entryPosition);
  Expect(scan.sectionStart == bounds.sectionStart && scan.sectionEnd == bounds.sectionEnd,
         "the section runs from the head before the folder line to the next head");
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
                   const Product& product, std::string_view report) {
  const int64_t area = int64_t{scan.highestArea} + 1;
  const int64_t layer = int64_t{scan.highestLayer} + 1;
  Expect(area <= kLargest && layer <= kLargest, "the new area and layer fit in 32 bits");
  Expect(after.substr(0, before.size()) == before, "an addition keeps every byte before it");
  Expect(after.substr(before.size()) ==
             ExpectedBlock(static_cast<int32_t>(area), static_cast<int32_t>(layer), product),
         "an addition appends exactly one block, one above the highest area and layer");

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
                  int32_t entryPosition) {
  const int64_t length = static_cast<int64_t>(before.size());
  if (scan.sectionStart == 0 || scan.sectionEnd == 0) {
    Expect(after == before, "a section that is not located leaves the text unchanged");
    return;
  }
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
  Expect(BeginsLine(before, cutBegin), "the cut stretch begins at the start of a line");
  size_t headsBeginningLines = 0;
  for (int32_t head : HeadPositions(stretch))
    headsBeginningLines += BeginsLine(before, cutBegin + static_cast<size_t>(head) - 1);
  Expect(headsBeginningLines == 1, "the cut stretch holds one head at a line start, its own");
  const size_t folderLine = static_cast<size_t>(entryPosition) - 1;
  size_t folderLineEnd = folderLine;
  while (folderLineEnd < before.size() && !IsLineBreak(before[folderLineEnd])) ++folderLineEnd;
  Expect(cutBegin <= folderLine && folderLineEnd <= cutEnd,
         "the cut stretch holds the whole folder line");
}

/// The run's two edits in their order; returns the addition report.
std::string Edit(std::string& text, const Product& product, const Registration& found,
                 const LibraryScan& scan) {
  if (EditIsSkipped(scan)) return "";
  std::string report;
  if (product.add && found.registration == RegistrationState::NotRegistered) {
    report = AppendAreaEntry(text, scan.highestArea + 1, scan.highestLayer + 1, product.title,
                             product.folder, product.backupMade);
  }
  if (!product.add && found.entryPosition > 0) {
    RemoveAreaEntry(text, scan.sectionStart, scan.sectionEnd);
  }
  return report;
}

/// One editing run over text: checks every step and returns the edited text.
std::string RunAndCheck(std::string_view text, const Product& product) {
  const Registration found = CheckRegistration(text, product.title, product.folder);
  CheckRegistrationOutcome(text, product, found);
  const LibraryScan scan = ScanLibrary(text, found.entryPosition);
  CheckScan(text, found.entryPosition, scan);

  std::string edited(text);
  const std::string report = Edit(edited, product, found, scan);
  const bool skipped = EditIsSkipped(scan);
  if (!skipped && product.add && found.registration == RegistrationState::NotRegistered) {
    CheckAddition(text, edited, scan, product, report);
  } else if (!skipped && !product.add && found.entryPosition > 0) {
    Expect(report.empty(), "a removal composes no report");
    CheckRemoval(text, edited, scan, found.entryPosition);
  } else {
    Expect(edited == text && report.empty(), "a run without an edit leaves the text unchanged");
  }
  return edited;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  if (input.empty() || input.size() > static_cast<size_t>(kLargest) / 2) return 0;
  Product product;
  product.add = (input[0] & 1) != 0;
  product.backupMade = (input[0] & 2) != 0;
  input.remove_prefix(1);
  if (!TakePiece(input, product.title) || !TakePiece(input, product.folder)) return 0;
  // Run control turns away empty details and details that hold a line break.
  for (std::string_view detail : {product.title, product.folder}) {
    if (detail.empty() || detail.find_first_of("\r\n") != std::string_view::npos) return 0;
  }
  const std::string_view library = input;

  const std::string edited = RunAndCheck(library, product);
  if (!product.add || edited == library) return 0;

  // Added now, the product is registered: a second addition changes nothing,
  // and a removal takes out the new section again when it is the one located.
  Product again = product;
  Expect(RunAndCheck(edited, again) == edited, "a second addition changes nothing");
  again.add = false;
  const std::string removed = RunAndCheck(edited, again);
  const Registration found = CheckRegistration(edited, product.title, product.folder);
  const LibraryScan scan = ScanLibrary(edited, found.entryPosition);
  const int32_t newHead = static_cast<int32_t>(library.size() + kCrLf.size()) + 1;
  if (scan.sectionStart == newHead) {
    Expect(removed == std::string(library) + "\r\n\r\n",
           "removing the section just added gives the library back, with two line ends");
  }
  return 0;
}
