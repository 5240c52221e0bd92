/*
 * Turns a package list into sections of offsets and views, looks packages up in them, and edits
 * the list's text in place. ReadPackageList goes through the lines once; the searches and the
 * numbering work on its result, and a cut uses the offsets it stored. The number, path, title and
 * active views point into the text that was read, so that text must outlive the list and must be
 * read again after an edit. Package numbers stay strings of digits throughout.
 */
#include "library/package_list.h"

#include <algorithm>

#include "library/folder_match.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kPackageKey = "PACKAGE.";
constexpr std::string_view kDiscoveryKey = "DISCOVERYPATH.";

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }
bool IsLineBreak(char byte) { return byte == '\r' || byte == '\n'; }
bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The result is a view into the same bytes, which lets ReadPackageList turn its position back into
// an offset.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return UpperByte(x) == UpperByte(y); });
}

// One line: its bytes run from start to end, and the next line begins at next.
struct Line {
  size_t start = 0;
  size_t end = 0;
  size_t next = 0;
};

// Without a further break, end and next are both the text's length, which ends a loop that follows
// next. In "a\r\nb" the line from 0 has end 1 and next 3.
Line LineFrom(std::string_view text, size_t start) {
  Line line{start, text.find_first_of("\r\n", start), text.size()};
  if (line.end == std::string_view::npos) {
    line.end = text.size();
  } else {
    // CR LF is one break; taken as two, it would add an empty line that shifts the line numbers
    // and parts a comment from the head below it.
    const bool crLf = text[line.end] == '\r' && line.end + 1 < text.size() &&
                      text[line.end + 1] == '\n';
    line.next = line.end + (crLf ? 2 : 1);
  }
  return line;
}

// Each result is a constant and no view into text, so it stays valid when an edit moves the text's
// bytes.
std::string_view LineEndOf(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return kCrLf;
  if (text[end] == '\n') return "\n";
  return end + 1 < text.size() && text[end + 1] == '\n' ? kCrLf : "\r";
}

// True when the text between a head's brackets is key (any letter case) and digits.
bool IsNumberedHead(std::string_view inside, std::string_view key) {
  // A head with nothing after the key is refused here, because all_of is true for no digits.
  if (inside.size() <= key.size() || !EqualIgnoringCase(inside.substr(0, key.size()), key)) {
    return false;
  }
  const std::string_view digits = inside.substr(key.size());
  return std::all_of(digits.begin(), digits.end(), IsDigit);
}

// The digits of "[Package.<digits>]" between its brackets; "" for any other head.
std::string_view PackageNumber(std::string_view inside) {
  return IsNumberedHead(inside, kPackageKey) ? inside.substr(kPackageKey.size())
                                             : std::string_view();
}

// Stores a value unless the section already has its key. An empty value counts: after "PATH=" a
// later PATH line is ignored. Other keys, such as REQUIRED, are passed over.
void TakeKeyLine(std::string_view key, std::string_view value, PackageSection& section) {
  const struct {
    std::string_view name;
    std::string_view* value;
    bool* found;
  } keys[] = {{"PATH", &section.path, &section.hasPath},
              {"TITLE", &section.title, &section.hasTitle},
              {"ACTIVE", &section.active, &section.hasActive}};
  for (const auto& each : keys) {
    if (!*each.found && EqualIgnoringCase(key, each.name)) {
      *each.value = value;
      *each.found = true;
    }
  }
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// True when the number that the digits a write is below the one b writes.
bool IsBelow(std::string_view a, std::string_view b) {
  a = WithoutLeadingZeros(a);
  b = WithoutLeadingZeros(b);
  // Without leading zeros the longer number is the greater, and at equal length byte order is
  // number order: "9" is below "10" by length, "19" below "21" by bytes.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The digits of a number above 0 lowered by one; a number written with
// leading zeros keeps its width.
std::string Lowered(std::string_view digits) {
  const std::string lowered = LoweredDigits(digits);
  const bool keepsWidth = digits.size() > 1 && digits.front() == '0';
  return keepsWidth ? lowered : std::string(WithoutLeadingZeros(lowered));
}

}  // namespace

PackageList ReadPackageList(std::string_view text) {
  PackageList list;
  list.lineEnd = LineEndOf(text);
  // An index and not a pointer, because push_back may move the packages. At most one of current
  // and discovery is set at a time.
  int current = -1;  // the package whose keys the lines are
  PackageSection* discovery = nullptr;  // else the discovery section whose keys they are
  size_t lineNumber = 0;
  // Where the comment lines that stand directly above the line begin: they belong to what
  // follows them, so a package ends before them.
  size_t comments = std::string_view::npos;
  for (size_t at = text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0; at < text.size();) {
    const Line line = LineFrom(text, at);
    at = line.next;
    ++lineNumber;
    const std::string_view content = Trimmed(text.substr(line.start, line.end - line.start));
    const bool comment = !content.empty() && (content.front() == ';' || content.front() == '#');
    const size_t commentsAbove = comments;
    // npos is the largest size_t, so min takes the start of the first comment line and keeps it
    // through the ones after it. Any other line clears it, so comments above a blank line stay
    // with the package before them.
    comments = !comment ? std::string_view::npos : std::min(comments, line.start);
    if (!content.empty() && !comment) list.hasContent = true;
    if (content.size() >= 2 && content.front() == '[' && content.back() == ']') {
      if (current >= 0) {
        list.packages[static_cast<size_t>(current)].end =
            commentsAbove == std::string_view::npos ? line.start : commentsAbove;
      }
      current = -1;
      discovery = nullptr;
      const std::string_view inside = content.substr(1, content.size() - 2);
      const std::string_view number = PackageNumber(inside);
      if (IsNumberedHead(inside, kDiscoveryKey)) {
        list.hasListHead = true;
        PackageSection section;
        section.start = line.start;
        section.head = static_cast<size_t>(content.data() - text.data());
        list.discoveryPaths.push_back(section);
        // The pointer holds until the next push_back on discoveryPaths, and the next head clears
        // it before that. These sections get no end and no number.
        discovery = &list.discoveryPaths.back();
      }
      if (number.empty()) continue;
      list.hasListHead = true;
      PackageSection section;
      section.start = line.start;
      section.head = static_cast<size_t>(content.data() - text.data());
      // A head with blanks inside its brackets is not taken as numbered, so just the key stands
      // before the digits: for "[Package.12]" at offset 40 they begin at 49.
      section.digits = section.head + 1 + kPackageKey.size();
      section.number = number;
      list.packages.push_back(section);
      current = static_cast<int>(list.packages.size()) - 1;
      continue;
    }
    if (content.empty() || comment) continue;
    const size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
      if (list.strayLine == 0) list.strayLine = lineNumber;
    } else if (current >= 0) {
      TakeKeyLine(Trimmed(content.substr(0, equals)), Trimmed(content.substr(equals + 1)),
                  list.packages[static_cast<size_t>(current)]);
    } else if (discovery != nullptr) {
      TakeKeyLine(Trimmed(content.substr(0, equals)), Trimmed(content.substr(equals + 1)),
                  *discovery);
    }
  }
  if (current >= 0) list.packages[static_cast<size_t>(current)].end = text.size();
  return list;
}

bool IsActiveDiscovery(const PackageSection& section) {
  return !section.hasActive || !EqualIgnoringCase(Trimmed(section.active), "false");
}

bool IsSameFolder(std::string_view value, std::string_view folder) {
  return SameFolder(Trimmed(value), Trimmed(folder));
}

bool IsSameTitle(std::string_view value, std::string_view title) {
  return EqualIgnoringCase(Trimmed(value), Trimmed(title));
}

PackageMatch FindPackage(const PackageList& list, std::string_view title,
                         const std::vector<std::string>& folders) {
  PackageMatch match;
  for (size_t index = 0; index < list.packages.size(); ++index) {
    const PackageSection& section = list.packages[index];
    // A package counts once however many spellings match it, and not at all without a PATH line.
    const bool named =
        section.hasPath && std::any_of(folders.begin(), folders.end(), [&](const auto& folder) {
          return IsSameFolder(section.path, folder);
        });
    if (named) match.paths.push_back(index);
    if (match.title < 0 && section.hasTitle && IsSameTitle(section.title, title))
      match.title = static_cast<int>(index);
  }
  if (!match.paths.empty()) match.path = static_cast<int>(match.paths.front());
  return match;
}

PackageMatch FindPackage(const PackageList& list, std::string_view title,
                         std::string_view folder) {
  return FindPackage(list, title, std::vector<std::string>{std::string(folder)});
}

std::string NextPackageNumber(const PackageList& list) {
  if (list.packages.empty()) return "0";
  std::string_view highest = list.packages.front().number;
  for (const PackageSection& section : list.packages) {
    if (IsBelow(highest, section.number)) highest = section.number;
  }
  // The zeros go before the raising, so a highest number of "007" gives "8".
  return RaisedDigits(WithoutLeadingZeros(highest));
}

std::string PackageBlock(std::string_view text, std::string_view number,
                         std::string_view title, std::string_view folder,
                         std::string_view lineEnd) {
  std::string block;
  // Without this break the head would join the last line and not be read as a head. An empty text
  // or a byte order mark alone has no line to end.
  if (!text.empty() && text != kUtf8Mark && !IsLineBreak(text.back())) block += lineEnd;
  block.append("[Package.").append(number).append("]").append(lineEnd);
  block.append("PATH=").append(folder).append(lineEnd);
  block.append("TITLE=").append(title).append(lineEnd);
  block.append("ACTIVE=true").append(lineEnd);
  block.append("REQUIRED=false").append(lineEnd);
  block.append(lineEnd);
  return block;
}

void AppendPackage(std::string& text, const PackageList& list, std::string_view title,
                   std::string_view folder) {
  // The block is built whole before text grows, so the list's views into text are read while they
  // still hold.
  text += PackageBlock(text, NextPackageNumber(list), title, folder, list.lineEnd);
}

void RemovePackage(std::string& text, const PackageList& list, size_t index) {
  RemovePackages(text, list, {index});
}

// Gathers the changes against the text as it was read, then applies them. Each index must be in
// range and given once.
void RemovePackages(std::string& text, const PackageList& list,
                    const std::vector<size_t>& indices) {
  struct Splice {
    size_t at;
    size_t length;
    std::string bytes;
  };
  std::vector<Splice> splices;
  for (const size_t index : indices) {
    const PackageSection& removed = list.packages[index];
    splices.push_back({removed.start, removed.end - removed.start, ""});
  }
  for (size_t other = 0; other < list.packages.size(); ++other) {
    if (std::find(indices.begin(), indices.end(), other) != indices.end()) continue;
    const PackageSection& section = list.packages[other];
    std::string number(section.number);
    for (const size_t index : indices) {
      // Compares the number as read, not as lowered so far. With 0 and 2 cut, 3 goes to 2 and then
      // to 1; a lowered 2 would no longer be above the cut 2 and would stop there.
      if (IsBelow(list.packages[index].number, section.number)) number = Lowered(number);
    }
    if (number != section.number)
      splices.push_back({section.digits, section.number.size(), number});
  }
  // From the end of the text back, so that each splice leaves the places of the ones before it.
  std::sort(splices.begin(), splices.end(),
            [](const Splice& a, const Splice& b) { return a.at > b.at; });
  // The spans do not overlap: a cut ends at or before the next head, and a changed number lies in
  // the head of a package that stays.
  for (const Splice& splice : splices) text.replace(splice.at, splice.length, splice.bytes);
}
