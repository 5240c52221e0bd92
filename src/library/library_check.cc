/*
 * Reads a scenery library's text into its area sections, checks them and cuts out the sections
 * whose folder is gone. ReadAreaSections supplies the sections, CheckLibraryText turns them and
 * the folder probes into sorted findings, and RepairLibraryText acts on those findings that carry
 * cut bounds. The bounds hold only for the text that was checked, so the repair must be given that
 * same text. Positions in sections and findings count from 1 and their ends lie one past the last
 * byte, while the line helpers count from 0; the many steps of one between them are that
 * conversion.
 */
#include "library/library_check.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "library/folder_match.h"
#include "library/scan.h"
#include "text/encoding.h"
#include "text/search.h"
#include "text/text.h"

namespace {

constexpr std::string_view kAreaHead = "[Area.";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsLineBreak(char byte) { return byte == '\r' || byte == '\n'; }
bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }
bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }
bool IsFolderSeparator(char byte) { return byte == '\\' || byte == '/'; }

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperByte(a[i]) != UpperByte(b[i])) return false;
  }
  return true;
}

// One line of the text: [start, end) as 0-based indexes, without its line end.
struct Line {
  size_t start = 0;
  size_t end = 0;
};

// The lines of the text; CR LF, a lone CR and a lone LF each end one.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    lines.push_back({start, end});
    // Without this test CR LF would count as two line ends and add an empty line, which would
    // shift the later line numbers. A break at the end of the text opens no further line: "a\r\n"
    // gives the single line [0, 1).
    const bool crLf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
    start = end + (crLf ? 2 : 1);
  }
  return lines;
}

// The number (from 1) of the line that holds the 0-based index.
int32_t LineOf(const std::vector<Line>& lines, size_t index) {
  // Finds the first line that starts after the index; the count of lines before it is the number
  // wanted. With lines starting at 0, 5 and 9, index 5 gives 2. An index on a line's own break
  // still belongs to that line.
  const auto after = std::upper_bound(lines.begin(), lines.end(), index,
                                      [](size_t at, const Line& line) { return at < line.start; });
  return static_cast<int32_t>(after - lines.begin());
}

std::string LineWhere(int32_t line) { return "line " + IntegerText(line); }

// The head's plain digits without leading zeros ("0" for zeros alone); "" when
// no digit follows "[Area.".
std::string PlainNumber(std::string_view text, size_t head) {
  // The number stays text, so a long run of digits cannot overflow, and "[Area.007]" and
  // "[Area.7]" both give "7" and can be matched as duplicates.
  size_t at = head + kAreaHead.size();
  const size_t first = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  if (at == first) return "";
  std::string_view digits = text.substr(first, at - first);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return std::string(digits);
}

// "[Area.<digits>]" when the head's line holds exactly that from the head on,
// blanks aside; otherwise "line N".
std::string HeadWhere(std::string_view text, const Line& line, size_t head, int32_t lineNumber) {
  const std::string_view rest = TrimmedBlanks(text.substr(head, line.end - head));
  // The head's opening has 6 bytes and the "]" one more, so a size above 7 demands at least one
  // digit; "[Area.]" falls back to its line number. Leading zeros stay here, unlike in
  // PlainNumber, so that the user can find the head as it is written.
  const bool exact = rest.size() > kAreaHead.size() + 1 && rest.starts_with(kAreaHead) &&
                     rest.back() == ']' &&
                     std::all_of(rest.begin() + static_cast<ptrdiff_t>(kAreaHead.size()),
                                 rest.end() - 1, IsDigit);
  return exact ? std::string(rest) : LineWhere(lineNumber);
}

// True when the line is a head of any kind: "[" first and "]" last, blanks aside.
bool IsHeadLine(std::string_view line) {
  line = TrimmedBlanks(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The first "key" (with its "=") in any letter case inside [begin, end), and
// its value up to the line end, trailing blanks and tabs left out.
struct KeyValue {
  int32_t position = 0;
  std::string_view value;
};

KeyValue FindKey(std::string_view text, size_t begin, size_t end, std::string_view key) {
  // Cutting the text off at end keeps the search out of the next section, while the prefix keeps
  // its offsets, so a found position needs no shift.
  const std::string_view stretch = text.substr(0, end);
  const int32_t found = FindTextIgnoringCase(static_cast<int32_t>(begin) + 1, stretch, key);
  // Position 0 stands for a key that is absent. Callers rely on it to tell that from a key with an
  // empty value, as both give an empty view.
  if (found == 0) return {};
  size_t valueEnd = static_cast<size_t>(found) - 1 + key.size();
  const size_t valueStart = valueEnd;
  while (valueEnd < text.size() && !IsLineBreak(text[valueEnd])) ++valueEnd;
  std::string_view value = text.substr(valueStart, valueEnd - valueStart);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  return {found, value};
}

// The start of the first head line after the line that holds index begin and
// before index end; end when there is none.
size_t NextHeadLine(std::string_view text, const std::vector<Line>& lines, size_t begin,
                    size_t end) {
  // LineOf counts from 1, so as an index it is the line after begin's.
  for (auto line = static_cast<size_t>(LineOf(lines, begin)); line < lines.size(); ++line) {
    const Line& each = lines[line];
    // A head that starts at end or later lies outside the stretch, so the search stops there and
    // the result never goes past end.
    if (each.start >= end) break;
    if (IsHeadLine(text.substr(each.start, each.end - each.start))) return each.start;
  }
  return end;
}

// The folder's last part, a separator at its end left out.
std::string_view LastFolderPart(std::string_view folder) {
  // The final separator must go first: "C:\X\Scenery\" would otherwise give an empty last part
  // instead of "Scenery".
  folder = TrimmedBlanks(folder);
  if (!folder.empty() && IsFolderSeparator(folder.back())) folder.remove_suffix(1);
  const size_t separator = folder.find_last_of("\\/");
  return separator == std::string_view::npos ? folder : folder.substr(separator + 1);
}

// Anything but FALSE counts as active, in any letter case. A section with no Active line has an
// empty value here and so is active too.
bool IsActive(const AreaSection& section) {
  return !EqualIgnoringCase(TrimmedBlanks(section.active), "FALSE");
}

// The plain digits of a layer value without leading zeros; "" when it is not
// plain digits.
std::string LayerNumber(std::string_view value) {
  value = TrimmedBlanks(value);
  // The test for an empty value is needed on its own, because all_of is true for an empty range.
  if (value.empty() || !std::all_of(value.begin(), value.end(), IsDigit)) return "";
  while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
  return std::string(value);
}

// Leaves the cut bounds alone, so the finding only reports. CheckFolder fills them in afterwards
// for a missing folder, the one case here that leads to a cut.
Finding SectionFinding(FindingKind kind, const AreaSection& section, std::string sentence) {
  Finding finding;
  finding.kind = kind;
  finding.position = section.head;
  finding.where = section.where;
  finding.sentence = std::move(sentence);
  return finding;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The bytes a cut of the section takes, as REMOVE would cut it: the bounds
// that BoundSection tells for its folder line, its own title and folder passed
// over; {0, 0} when they cannot be told or take in a head of another kind.
std::pair<int32_t, int32_t> CutBounds(std::string_view text, const std::vector<Line>& lines,
                                      const AreaSection& section) {
  const SectionBounds bounds =
      BoundSection(text, section.folderKey, {section.title, TrimmedBlanks(section.folder)});
  // The bounds must begin at this very section's head; a cut that started elsewhere would remove
  // text the finding does not speak of.
  if (bounds.problem != SectionProblem::kNone || bounds.start != section.head) return {0, 0};
  const int32_t length = static_cast<int32_t>(text.size());
  // An end equal to the text's length is moved one further so that the last byte goes too: in a
  // text of 100 bytes, end 100 becomes 101, one past the last byte.
  const int32_t end = bounds.end == length ? length + 1 : bounds.end;
  // The search begins on the line after the section's own head and gives back its limit when it
  // meets no other head. Any other result is a head inside the cut, which would be lost with the
  // section, so the cut is given up.
  const size_t otherHead = NextHeadLine(text, lines, static_cast<size_t>(bounds.start) - 1,
                                        static_cast<size_t>(end) - 1);
  if (otherHead != static_cast<size_t>(end) - 1) return {0, 0};
  return {bounds.start, end};
}

// A missing or silent folder ends the check at once, and so does one with its own scenery
// subfolder. The test of the last name part is thus reached only when the folder was not probed,
// or is there without such a subfolder. One section can therefore get both the finding for an
// empty folder and the one for a folder named "scenery".
void CheckFolder(std::string_view text, const std::vector<Line>& lines,
                 const AreaSection& section, const FolderProbe& probe,
                 std::vector<Finding>& findings) {
  const std::string folder = Quoted(TrimmedBlanks(section.folder));
  const bool sceneryPart = EqualIgnoringCase(LastFolderPart(section.folder), "scenery");
  switch (probe.state) {
    case FolderProbe::State::kNotProbed:
      break;
    case FolderProbe::State::kNotFound: {
      // The sentence and the bounds come from the same result, so the promise that REPAIR removes
      // the section is made only when there is a cut to carry out.
      const auto [start, end] = CutBounds(text, lines, section);
      Finding finding = SectionFinding(
          FindingKind::kMissingFolder, section,
          "the folder " + folder + " does not exist; " +
              (start > 0 ? "REPAIR removes this section"
                         : "REPAIR leaves it: where the section ends cannot be told for sure"));
      finding.cutStart = start;
      finding.cutEnd = end;
      findings.push_back(std::move(finding));
      return;
    }
    case FolderProbe::State::kNoAnswer:
      findings.push_back(SectionFinding(
          FindingKind::kDriveMissing, section,
          "the drive or share of the folder " + folder +
              " does not answer now; REPAIR leaves it, as the folder may come back"));
      return;
    case FolderProbe::State::kThere:
      if (!probe.scenerySubfolder && !probe.bglFile) {
        findings.push_back(SectionFinding(
            FindingKind::kNoScenerySubfolder, section,
            "the folder " + folder +
                " holds neither a scenery subfolder nor a .bgl file, so the simulator loads "
                "nothing from it; REPAIR leaves it"));
      }
      if (probe.scenerySubfolder) return;
      break;
  }
  if (sceneryPart) {
    findings.push_back(SectionFinding(
        FindingKind::kScenerySubfolder, section,
        "the folder " + folder +
            " is a product's scenery subfolder; the section should name the product folder "
            "above it; REPAIR leaves it"));
  }
}

// Gathers the absent keys into one finding per section: without a folder and a layer the sentence
// names "Local=, Layer=". A key that is present with an empty value is not reported.
void CheckKeys(const AreaSection& section, std::vector<Finding>& findings) {
  std::string missing;
  const std::array<std::pair<bool, std::string_view>, 3> keys = {
      {{section.hasFolder, "Local="}, {section.hasTitle, "Title="}, {section.hasLayer, "Layer="}}};
  for (const auto& [has, key] : keys) {
    if (has) continue;
    if (!missing.empty()) missing += ", ";
    missing += key;
  }
  if (missing.empty()) return;
  findings.push_back(SectionFinding(FindingKind::kMissingKey, section,
                                    "the section has no " + missing + " line; REPAIR leaves it"));
}

// One finding at each section of a group that shares a value with another,
// naming the first other section of the group.
void CheckShared(const std::vector<AreaSection>& sections,
                 const std::map<std::string, std::vector<size_t>>& groups, FindingKind kind,
                 std::string_view what, std::string_view repair,
                 std::vector<Finding>& findings) {
  for (const auto& [value, members] : groups) {
    if (members.size() < 2) continue;
    for (const size_t member : members) {
      // In a group of sections 2, 5 and 7, section 2 names 5, while 5 and 7 both name 2, so no
      // section is told that it equals itself. The size test above makes members[1] valid.
      const size_t other = member == members.front() ? members[1] : members.front();
      findings.push_back(SectionFinding(
          kind, sections[member],
          std::string(what) + " as the section at " + sections[other].where + "; " +
              std::string(repair)));
    }
  }
}

// Groups the section indexes by area number, by layer and by folder, each in a form where equal
// values have equal text. Indexes are added in file order, which is what makes the first member of
// a group the earliest section.
void CheckDuplicates(const std::vector<AreaSection>& sections, std::vector<Finding>& findings) {
  std::map<std::string, std::vector<size_t>> numbers;
  std::map<std::string, std::vector<size_t>> layers;
  std::map<std::string, std::vector<size_t>> folders;
  for (size_t index = 0; index < sections.size(); ++index) {
    const AreaSection& section = sections[index];
    if (!section.number.empty()) numbers[section.number].push_back(index);
    const std::string layer = LayerNumber(section.layer);
    // Only active sections compete for a layer, and a value that is not plain digits has no number
    // to compare, so both kinds stay out of the groups.
    if (section.hasLayer && !layer.empty() && IsActive(section)) layers[layer].push_back(index);
    // Comes after the number and layer are recorded, since a section without a folder can still
    // share those. Empty folder values are left out, or they would all pass for one folder.
    if (!section.hasFolder || TrimmedBlanks(section.folder).empty()) continue;
    // Folders that SameFolder calls one share their upper-cased normal spelling.
    folders[UpperText(NormalFolder(TrimmedBlanks(section.folder)))].push_back(index);
  }
  CheckShared(sections, numbers, FindingKind::kDuplicateArea, "the area number is the same",
              "REPAIR leaves both: which of them the simulator keeps is not known", findings);
  CheckShared(sections, layers, FindingKind::kDuplicateLayer,
              "an active area with the same layer", "REPAIR leaves both: the order is the user's",
              findings);
  CheckShared(sections, folders, FindingKind::kRegisteredTwice, "the folder is registered",
              "REPAIR leaves both", findings);
}

// True when the line is empty, a comment, a head or a "key=value" line.
bool IsReadableLine(std::string_view line) {
  line = TrimmedBlanks(line);
  if (line.empty() || line.front() == ';' || line.front() == '#' || IsHeadLine(line)) return true;
  const size_t equals = line.find('=');
  // Something other than blanks must stand before the "=": "=5" is unreadable, while "Title=" with
  // no value is fine.
  return equals != std::string_view::npos && !TrimmedBlanks(line.substr(0, equals)).empty();
}

void CheckLines(std::string_view text, const std::vector<Line>& lines, CheckContext context,
                std::vector<Finding>& findings) {
  bool inSection = false;
  bool encodingTold = false;
  for (size_t index = 0; index < lines.size(); ++index) {
    std::string_view line = text.substr(lines[index].start, lines[index].end - lines[index].start);
    // With the mark left on, a head on the first line would not begin with "[" and would be
    // reported as unreadable. The position still counts the mark's bytes, as it refers to the
    // whole text.
    if (index == 0 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    Finding finding;
    finding.position = static_cast<int32_t>(lines[index].start) + 1;
    finding.where = LineWhere(static_cast<int32_t>(index) + 1);
    if (context.mustBeUtf8 && !encodingTold && !IsValidUtf8(line)) {
      encodingTold = true;
      finding.kind = FindingKind::kEncoding;
      finding.sentence =
          "the simulator reads this file as UTF-8, and this line (the first of them) holds bytes "
          "that are not UTF-8; REPAIR leaves it";
      // Pushed as a copy because the same line may also be unreadable; the finding is then given a
      // new kind and sentence below and pushed again.
      findings.push_back(finding);
    }
    // Must come before the stray test, so that the first head counts as inside a section and is
    // not itself reported.
    if (IsHeadLine(line)) inSection = true;
    const bool readable = IsReadableLine(line);
    const std::string_view trimmed = TrimmedBlanks(line);
    const bool stray = !inSection && !trimmed.empty() && trimmed.front() != ';' &&
                       trimmed.front() != '#';
    if (readable && !stray) continue;
    finding.kind = FindingKind::kUnreadableLine;
    // A line before the first section that is also unreadable gets the second sentence, so it
    // yields one finding for its form and not two.
    finding.sentence = readable
                           ? "the line stands before the first section, in none; REPAIR leaves it"
                           : "the line is no key=value line, head, comment or empty line; "
                             "REPAIR leaves it";
    findings.push_back(std::move(finding));
  }
}

}  // namespace

// The names are the third field of FindingLine, so a changed name changes that output. A value
// outside the listed kinds gives an empty name.
std::string_view FindingKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kMissingFolder: return "missing-folder";
    case FindingKind::kDriveMissing: return "drive-missing";
    case FindingKind::kDuplicateArea: return "duplicate-area";
    case FindingKind::kLeftoverCopy: return "leftover-copy";
    case FindingKind::kDuplicateLayer: return "duplicate-layer";
    case FindingKind::kRegisteredTwice: return "registered-twice";
    case FindingKind::kScenerySubfolder: return "scenery-subfolder";
    case FindingKind::kNoScenerySubfolder: return "no-scenery-subfolder";
    case FindingKind::kMissingKey: return "missing-key";
    case FindingKind::kUnreadableLine: return "unreadable-line";
    case FindingKind::kEncoding: return "encoding";
    case FindingKind::kPendingFile: return "pending-file";
    case FindingKind::kVirtualStoreCopy: return "virtualstore-copy";
    case FindingKind::kPackageDescription: return "package-description";
    case FindingKind::kPackageNumber: return "package-number";
    case FindingKind::kRemoved: return "removed";
  }
  return "";
}

std::vector<AreaSection> ReadAreaSections(std::string_view libraryText) {
  const std::vector<Line> lines = SplitLines(libraryText);
  const std::vector<int32_t> heads = AreaHeads(libraryText);
  std::vector<AreaSection> sections;
  sections.reserve(heads.size());
  for (size_t index = 0; index < heads.size(); ++index) {
    AreaSection section;
    section.head = heads[index];
    const size_t head = static_cast<size_t>(section.head) - 1;
    // Another area head bounds the section, or the end of the text for the last one. NextHeadLine
    // may then move the end forward to a head of another kind, so that its keys are not read as
    // this section's.
    const size_t nextArea =
        index + 1 < heads.size() ? static_cast<size_t>(heads[index + 1]) - 1 : libraryText.size();
    const int32_t lineNumber = LineOf(lines, head);
    const Line& line = lines[static_cast<size_t>(lineNumber) - 1];
    // Another head's line ends the section as well; the head's own line does not.
    const size_t end = NextHeadLine(libraryText, lines, line.end, nextArea);
    section.end = static_cast<int32_t>(end) + 1;
    section.headLine = lineNumber;
    section.where = HeadWhere(libraryText, line, head, lineNumber);
    section.number = PlainNumber(libraryText, head);
    const KeyValue folder = FindKey(libraryText, head, end, "Local=");
    const KeyValue title = FindKey(libraryText, head, end, "Title=");
    const KeyValue layer = FindKey(libraryText, head, end, "Layer=");
    section.folderKey = folder.position;
    section.folder = folder.value;
    section.hasFolder = folder.position > 0;
    section.title = title.value;
    section.hasTitle = title.position > 0;
    section.layer = layer.value;
    section.hasLayer = layer.position > 0;
    section.active = FindKey(libraryText, head, end, "Active=").value;
    sections.push_back(section);
  }
  return sections;
}

// The probe at an index belongs to the section at that index, so both lists must keep one order.
// Sections beyond the end of probes miss only the folder check.
std::vector<Finding> CheckLibraryText(std::string_view libraryText,
                                      const std::vector<AreaSection>& sections,
                                      const std::vector<FolderProbe>& probes,
                                      CheckContext context) {
  const std::vector<Line> lines = SplitLines(libraryText);
  std::vector<Finding> findings;
  for (size_t index = 0; index < sections.size(); ++index) {
    const AreaSection& section = sections[index];
    CheckKeys(section, findings);
    if (section.hasFolder && index < probes.size())
      CheckFolder(libraryText, lines, section, probes[index], findings);
  }
  CheckDuplicates(sections, findings);
  CheckLines(libraryText, lines, context, findings);
  // The checks push their findings one check after another, so only this sort brings them into
  // file order. Findings at one position go by the order of the kinds' values, and reordering
  // those would reorder the report.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.position != b.position ? a.position < b.position : a.kind < b.kind;
  });
  return findings;
}

std::vector<Finding> RepairLibraryText(std::string& libraryText,
                                       const std::vector<Finding>& findings) {
  std::vector<const Finding*> cuts;
  for (const Finding& finding : findings) {
    // Findings that only report have no cut start and drop out here. The end may be at most the
    // size plus 1, which is a cut that reaches the last byte.
    if (finding.cutStart > 0 && finding.cutEnd > finding.cutStart &&
        static_cast<size_t>(finding.cutEnd) <= libraryText.size() + 1) {
      cuts.push_back(&finding);
    }
  }
  // Cutting from the back keeps the earlier positions valid: with cuts [10, 20) and [30, 40),
  // erasing at 30 first leaves the one at 10 where it was.
  std::sort(cuts.begin(), cuts.end(),
            [](const Finding* a, const Finding* b) { return a->cutStart > b->cutStart; });
  std::vector<Finding> removed;
  // Starts one past the last byte, so the first cut passes the overlap test. Afterwards it holds
  // the start of the latest cut, and a second finding with the same bounds is skipped.
  int32_t cutFrom = static_cast<int32_t>(libraryText.size()) + 1;
  for (const Finding* cut : cuts) {
    if (cut->cutEnd > cutFrom) continue;  // overlaps a cut already made
    libraryText.erase(static_cast<size_t>(cut->cutStart) - 1,
                      static_cast<size_t>(cut->cutEnd - cut->cutStart));
    cutFrom = cut->cutStart;
    Finding done = *cut;
    done.kind = FindingKind::kRemoved;
    // Drops the last clause, which speaks of what REPAIR would do, and keeps the reason: "the
    // folder "X" does not exist". The search runs from the end because a folder's name may itself
    // hold "; ".
    done.sentence =
        "the section is removed: " + cut->sentence.substr(0, cut->sentence.rfind("; "));
    // Cleared because the section is gone; the old bounds would cut other text if this finding
    // were passed in again.
    done.cutStart = 0;
    done.cutEnd = 0;
    // The cuts run from back to front, so putting each at the front returns them in file order.
    // Their positions and places remain those of the text before the repair.
    removed.insert(removed.begin(), std::move(done));
  }
  return removed;
}

// Gives one record of four fields parted by tabs: path, place, kind and sentence. The fields are
// written as they are, with no escaping, and the CR LF is part of the result.
std::string FindingLine(std::string_view path, const Finding& finding) {
  std::string line(path);
  line += '\t';
  line += finding.where;
  line += '\t';
  line += FindingKindName(finding.kind);
  line += '\t';
  line += finding.sentence;
  line += "\r\n";
  return line;
}
