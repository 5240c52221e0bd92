/*
 * Turns a package list and the probes of its folders into findings, and cuts the packages those
 * findings mark. TakeComponentElement collects the components of an add-on.xml beforehand;
 * CheckPackageListText then joins them with the folder probes, groups packages by number and
 * folder, and sorts what it found by position. RepairPackageListText reads the text anew and
 * matches the marks against it, so it needs the same text that was checked. Section offsets count
 * from 0 while positions and cut bounds in a finding count from 1, hence the "+ 1" at each
 * crossing. CheckRegisteredAcrossFiles stands apart and compares folders between files.
 */
#include "library/package_check.h"

#include <algorithm>
#include <map>
#include <utility>

#include "library/folder_match.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

// Both paths are compared whole and with letter case, so an AddOn.Component nested deeper in the
// document, or under another root, is not counted.
constexpr std::string_view kComponentPath = "SimBase.Document/AddOn.Component";
constexpr std::string_view kComponentFolderPath = "SimBase.Document/AddOn.Component/Path";

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }
bool IsXmlSpace(char byte) { return IsBlank(byte) || byte == '\r' || byte == '\n'; }

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Also drops line ends, unlike TrimmedBlanks, because the text of an XML element may be wrapped
// over several lines, while a value in the list ends with its line.
std::string_view TrimmedSpace(std::string_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

int32_t LineAt(std::string_view text, size_t offset) {
  int32_t line = 1;
  for (size_t at = 0; at < offset && at < text.size(); ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
      ++line;
  }
  return line;
}

std::string LineWhere(int32_t line) { return "line " + IntegerText(line); }

// A discovery path has no package number to be named by, so with package false the place is given
// as a line. The cut bounds stay 0, which means not to be cut, until a caller sets them.
Finding AtSection(FindingKind kind, std::string_view text, const PackageSection& section,
                  bool package, std::string sentence) {
  Finding finding;
  finding.kind = kind;
  finding.position = static_cast<int32_t>(section.head) + 1;
  finding.where = package ? PackageWhere(text, section) : LineWhere(LineAt(text, section.head));
  finding.sentence = std::move(sentence);
  return finding;
}

// A section without an Active key counts as active, and so does one with a value other than FALSE,
// such as "0".
bool IsInactive(const PackageSection& section) {
  const std::string_view active = TrimmedBlanks(section.active);
  return section.hasActive && UpperText(active) == "FALSE";
}

// The finding for a folder probe that is gone or does not answer; what names the folder
// for the sentence ("the package's folder"), and repair what REPAIR does when it is gone.
void CheckProbe(std::string_view text, const PackageSection& section, bool package,
                const FolderProbe& probe, std::string_view what, std::string_view folder,
                std::string_view repair, std::vector<Finding>& findings) {
  // kThere and kNotProbed add nothing. A drive that does not answer gets a kind of its own, so
  // that a folder on an unplugged disk is not marked for cutting.
  if (probe.state == FolderProbe::State::kNotFound) {
    findings.push_back(AtSection(FindingKind::kMissingFolder, text, section, package,
                                 std::string(what) + " " + Quoted(folder) +
                                     " does not exist; " + std::string(repair)));
  } else if (probe.state == FolderProbe::State::kNoAnswer) {
    findings.push_back(AtSection(FindingKind::kDriveMissing, text, section, package,
                                 "the drive or share of " + std::string(what) + " " +
                                     Quoted(folder) +
                                     " does not answer now; REPAIR leaves it, as it may come "
                                     "back"));
  }
}

void CheckDescription(std::string_view text, const PackageSection& section,
                      const PackageProbe& probe, std::vector<Finding>& findings) {
  // A folder that is gone, silent or not probed says nothing about its add-on.xml; without this
  // return such a package would also be reported as holding none.
  if (probe.folder.state != FolderProbe::State::kThere) return;
  // The tests run from the file's presence to its contents and the first failure gives the reason,
  // since the later fields mean little when the file is absent or cannot be read.
  std::string why;
  if (!probe.descriptionThere) {
    why = "its folder holds no add-on.xml";
  } else if (!probe.descriptionProblem.empty()) {
    why = "its add-on.xml " + probe.descriptionProblem;
  } else if (!probe.simBaseDocument) {
    why = "its add-on.xml is not a SimBase.Document";
  } else if (probe.components.count == 0) {
    why = "its add-on.xml has no AddOn.Component";
  }
  if (why.empty()) return;
  findings.push_back(AtSection(FindingKind::kPackageDescription, text, section, true,
                               "the simulator cannot load this package: " + why +
                                   "; REPAIR leaves it"));
}

// Makes "007" and "7" the same key and keeps one digit of "000". Working on text rather than an
// integer means a long number cannot overflow.
std::string PlainDigits(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return std::string(digits);
}

// One finding at each package of a group that shares a value with another, naming
// another of the group.
void CheckShared(std::string_view text, const PackageList& list,
                 const std::map<std::string, std::vector<size_t>>& groups, FindingKind kind,
                 std::string_view what, std::vector<Finding>& findings) {
  for (const auto& [value, members] : groups) {
    if (members.size() < 2) continue;
    for (const size_t member : members) {
      // The first member names the second and the others name the first: of packages A, B and C
      // with one number, A points to B, and B and C point to A. No package names itself.
      const size_t other = member == members.front() ? members[1] : members.front();
      findings.push_back(AtSection(kind, text, list.packages[member], true,
                                   std::string(what) + " as the package at " +
                                       PackageWhere(text, list.packages[other]) +
                                       "; REPAIR leaves both"));
    }
  }
}

void CheckLinesOf(std::string_view text, const PackageList& list,
                  std::vector<Finding>& findings) {
  if (list.strayLine > 0) {
    Finding finding;
    finding.kind = FindingKind::kUnreadableLine;
    finding.where = LineWhere(static_cast<int32_t>(list.strayLine));
    size_t offset = 0;
    for (size_t line = 1; line < list.strayLine && offset < text.size(); ++line) {
      offset = text.find_first_of("\r\n", offset);
      if (offset == std::string_view::npos) break;
      offset += text.substr(offset).starts_with("\r\n") ? 2 : 1;
    }
    // The search may have ended with npos; std::min brings it back to the text's end before the
    // value is narrowed to int32_t.
    finding.position = static_cast<int32_t>(std::min(offset, text.size())) + 1;
    finding.sentence =
        "the line is no key=value line, head, comment or empty line (the first of them); REPAIR "
        "leaves it";
    findings.push_back(std::move(finding));
  }
  size_t start = 0;
  int32_t line = 1;
  // Splitting before validating is sound because CR and LF bytes do not occur inside a multibyte
  // UTF-8 sequence. When the last line has no line end, start becomes text.size() + 1 and the loop
  // ends.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (!IsValidUtf8(text.substr(start, end - start))) {
      Finding finding;
      finding.kind = FindingKind::kEncoding;
      finding.position = static_cast<int32_t>(start) + 1;
      finding.where = LineWhere(line);
      finding.sentence =
          "the simulator reads this file as UTF-8, and this line (the first of them) holds "
          "bytes that are not UTF-8; REPAIR leaves it";
      findings.push_back(std::move(finding));
      return;
    }
    start = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
    ++line;
  }
}

}  // namespace

// Relies on a component arriving before its Path: the component opens an empty slot and the Path
// fills the newest one. pathSeen is kept apart from the text so that an empty first Path still
// shuts out a second. A Path before the first component is ignored.
void TakeComponentElement(std::string_view path, std::string_view text,
                          AddOnComponents* components) {
  if (path == kComponentPath) {
    ++components->count;
    components->paths.emplace_back();
    components->pathSeen.push_back(false);
  } else if (path == kComponentFolderPath && !components->pathSeen.empty() &&
             !components->pathSeen.back()) {
    components->paths.back() = std::string(TrimmedSpace(text));
    components->pathSeen.back() = true;
  }
}

// The number is compared as written, leading zeros included, so "[Package.007]" is returned
// unchanged, while "[package.007]" or a head with text after it becomes "line N".
std::string PackageWhere(std::string_view text, const PackageSection& section) {
  size_t lineEnd = text.find_first_of("\r\n", section.head);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  const std::string_view head = TrimmedBlanks(text.substr(section.head, lineEnd - section.head));
  const std::string exact = "[Package." + std::string(section.number) + "]";
  return head == exact ? exact : LineWhere(LineAt(text, section.head));
}

// "scenery" under "C:\Pkg" gives "C:\Pkg\scenery", and under "/opt/pkg" it gives
// "/opt/pkg/scenery". A path that starts with two backslashes or "/", or has ":" as its second
// character, is returned as it stands. An empty path stays empty and does not become the package's
// folder.
std::string ComponentFolder(std::string_view packageFolder, std::string_view componentPath) {
  const std::string_view path = TrimmedSpace(componentPath);
  const bool full = path.starts_with("\\\\") || path.starts_with('/') ||
                    (path.size() >= 2 && path[1] == ':');
  if (full || path.empty()) return std::string(path);
  std::string folder(TrimmedBlanks(packageFolder));
  // A Linux path (the Linux build's own folders) goes on with "/".
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
    folder += folder.starts_with('/') ? '/' : '\\';
  return folder + std::string(path);
}

std::vector<Finding> CheckPackageListText(std::string_view text, const PackageList& list,
                                          const std::vector<PackageProbe>& packages,
                                          const std::vector<FolderProbe>& discoveries) {
  std::vector<Finding> findings;
  std::map<std::string, std::vector<size_t>> numbers;
  std::map<std::string, std::vector<size_t>> folders;
  for (size_t index = 0; index < list.packages.size(); ++index) {
    const PackageSection& section = list.packages[index];
    // Recorded before the PATH test, so that a package without a path still takes part in the
    // shared-number check.
    numbers[PlainDigits(section.number)].push_back(index);
    const std::string_view folder = TrimmedBlanks(section.path);
    if (!section.hasPath || folder.empty()) {
      findings.push_back(AtSection(FindingKind::kMissingKey, text, section, true,
                                   "the package has no PATH= line; REPAIR leaves it"));
      continue;
    }
    // Recorded before the probe is looked at, so a folder listed twice is found even for a package
    // that has no probe.
    folders[UpperText(NormalFolder(folder))].push_back(index);
    if (index >= packages.size()) continue;
    const PackageProbe& probe = packages[index];
    const size_t before = findings.size();
    CheckProbe(text, section, true, probe.folder, "the package's folder", folder,
               "REPAIR removes this package and numbers the packages after it down",
               findings);
    // Marks the package itself for cutting, and must run right after its own CheckProbe, while
    // findings.back() is still that finding. The missing-folder findings that components add
    // further down therefore keep bounds of 0. The bounds must equal what RepairPackageListText
    // computes: start 40 and end 90 become 41 and 91, the end not included.
    if (findings.size() > before && findings.back().kind == FindingKind::kMissingFolder) {
      findings.back().cutStart = static_cast<int32_t>(section.start) + 1;
      findings.back().cutEnd = static_cast<int32_t>(section.end) + 1;
    }
    CheckDescription(text, section, probe, findings);
    for (size_t component = 0; component < probe.componentFolders.size() &&
                               component < probe.components.paths.size();
         ++component) {
      CheckProbe(text, section, true, probe.componentFolders[component],
                 "the folder of a component in its add-on.xml,",
                 ComponentFolder(folder, probe.components.paths[component]),
                 "REPAIR leaves it: a component is not cut", findings);
    }
  }
  for (size_t index = 0; index < list.discoveryPaths.size() && index < discoveries.size();
       ++index) {
    const PackageSection& section = list.discoveryPaths[index];
    if (!section.hasPath || IsInactive(section)) continue;
    CheckProbe(text, section, false, discoveries[index], "the discovery folder",
               TrimmedBlanks(section.path), "REPAIR leaves it: a discovery path is not cut",
               findings);
  }
  CheckShared(text, list, numbers, FindingKind::kPackageNumber, "the package number is the same",
              findings);
  CheckShared(text, list, folders, FindingKind::kRegisteredTwice, "the folder is listed",
              findings);
  CheckLinesOf(text, list, findings);
  // Findings at one package share a position and are ordered by kind. The stable sort keeps equal
  // ones as they were added, so a package's missing components stay in the order of its
  // add-on.xml.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.position != b.position ? a.position < b.position : a.kind < b.kind;
  });
  return findings;
}

std::vector<Finding> RepairPackageListText(std::string& text,
                                           const std::vector<Finding>& findings) {
  const PackageList list = ReadPackageList(text);
  std::vector<size_t> cut;
  std::vector<Finding> removed;
  for (size_t index = 0; index < list.packages.size(); ++index) {
    const PackageSection& section = list.packages[index];
    for (const Finding& finding : findings) {
      // Both bounds must match, so a finding made from a text with other offsets is passed over.
      // Bounds of 0 cannot match, as start + 1 is at least 1.
      if (finding.cutStart != static_cast<int32_t>(section.start) + 1 ||
          finding.cutEnd != static_cast<int32_t>(section.end) + 1) {
        continue;
      }
      cut.push_back(index);
      Finding done = finding;
      done.kind = FindingKind::kRemoved;
      // Drops the closing note on what REPAIR does, leaving the package's folder "does not exist".
      // Searching from the back keeps a folder name that itself contains "; " whole.
      done.sentence = "the package is removed: " +
                      finding.sentence.substr(0, finding.sentence.rfind("; "));
      done.cutStart = 0;
      done.cutEnd = 0;
      removed.push_back(std::move(done));
      break;
    }
  }
  // The cut waits until the loop is done, because the sections in list describe the uncut text and
  // RemovePackages takes the indices together.
  if (!cut.empty()) RemovePackages(text, list, cut);
  return removed;
}

std::vector<std::vector<Finding>> CheckRegisteredAcrossFiles(
    const std::vector<RegisteredFolder>& folders, const std::vector<std::string>& filePaths) {
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t index = 0; index < folders.size(); ++index)
    groups[UpperText(NormalFolder(TrimmedBlanks(folders[index].folder)))].push_back(index);
  std::vector<std::vector<Finding>> findings(filePaths.size());
  // With a folder in files 0, 0 and 1, both entries of file 0 name the one in file 1, and that one
  // names the first of file 0. Groups come in key order, so a file's findings follow the folder
  // key, not the position.
  for (const auto& [folder, members] : groups) {
    for (const size_t member : members) {
      const RegisteredFolder& entry = folders[member];
      const auto other = std::find_if(members.begin(), members.end(), [&](size_t each) {
        return folders[each].file != entry.file;
      });
      // A group that lies within one file has no partner elsewhere and yields nothing here. An
      // entry whose file index has no path in filePaths is skipped, as there is no list to put its
      // finding in.
      if (other == members.end() || entry.file >= findings.size()) continue;
      const RegisteredFolder& elsewhere = folders[*other];
      Finding finding;
      finding.kind = FindingKind::kRegisteredTwice;
      finding.position = entry.position;
      finding.where = entry.where;
      finding.sentence = "the folder " + Quoted(TrimmedBlanks(entry.folder)) +
                         " is registered also at " + elsewhere.where + " of " +
                         filePaths[elsewhere.file] + "; REPAIR leaves both";
      findings[entry.file].push_back(std::move(finding));
    }
  }
  return findings;
}
