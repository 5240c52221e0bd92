/*
 * Checks the package lists of one simulator version and, on request, repairs them. A list is
 * parsed, the folders it names are looked at on disk, the add-on.xml of each package found is
 * read, and the library's checks turn text and probes into findings. A check also compares folders
 * across the lists and scenery.cfg, while a repair works from each list's own findings. Results
 * are matched by position throughout: files with texts, packages with probes, components with
 * their folders, so a skipped entry must still keep its place.
 */
#include "run/package_health.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "library/addon_xml.h"
#include "library/library_check.h"
#include "library/package_check.h"
#include "library/package_list.h"
#include "platform/platform.h"
#include "run/health_files.h"
#include "run/package_files.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

// Cuts spaces and tabs, nothing else. In "  C:\A " the first kept character is at 2 and the last
// at 5, so 5 - 2 + 1 = 4 characters remain; blank text has no first one and returns early.
std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool IsAscii(std::string_view text) {
  for (const char byte : text) {
    // Where char is signed, a byte above 127 is negative and would pass this test without the
    // cast.
    if (static_cast<unsigned char>(byte) > 127) return false;
  }
  return true;
}

// Distinct folders to look at once each, and the looks when made.
struct FolderLooks {
  // Maps a folder to its position in folders, which is also its position in probes after Look. Add
  // every folder first and call Look once: a second call would append all the probes again.
  // Folders are told apart by exact text, so two spellings of one folder are two entries.
  std::map<std::string, size_t> index;
  std::vector<std::string> folders;
  std::vector<FolderProbe> probes;

  // The position of folder among those to look at; SIZE_MAX for none.
  size_t Add(const std::string& folder) {
    if (folder.empty()) return SIZE_MAX;
    // Adding A, B and A again gives 0, 1 and 0: try_emplace keeps the first position and the
    // folder is not queued twice.
    const auto [at, added] = index.try_emplace(folder, folders.size());
    if (added) folders.push_back(folder);
    return at->second;
  }
  void Look(const std::string& listPath) {
    // Positions stay right as long as LookAtFolders answers once for each folder, in the order
    // given.
    for (const FolderLook& look : LookAtFolders(listPath, "", folders))
      probes.push_back(ProbeOf(look));
  }
  FolderProbe At(size_t position) const {
    // SIZE_MAX from Add lies past any probe and gives a default FolderProbe, so callers need no
    // test of their own for a folder not looked at.
    return position < probes.size() ? probes[position] : FolderProbe{};
  }
};

// What the package's folder tells of its add-on.xml.
void ReadDescription(const std::string& listPath, const std::string& folder,
                     PackageProbe* probe) {
  const char separator = folder.starts_with('/') ? '/' : '\\';
  // Calls back(), so folder must not be empty. "C:\Good" and "C:\Good\" both lead to
  // "C:\Good\add-on.xml".
  const bool ends = folder.back() == '/' || folder.back() == '\\';
  const std::string path =
      OpenablePath(listPath, folder + (ends ? "" : std::string(1, separator)) + "add-on.xml");
  // An absent file sets no problem text; descriptionThere staying unset is what tells of it.
  if (path.empty() || !AnythingAtPath(path)) return;
  probe->descriptionThere = true;
  const FileText read = ReadWholeFile(path, 0);
  if (read.code != kFileOk) {
    probe->descriptionProblem = "cannot be read (error " + IntegerText(read.code) + ")";
    return;
  }
  const XmlCheck xml = CheckXmlWellFormed(read.text);
  // Asked before wellFormed, so that a missing parser is reported as a check not made and not as
  // bad XML.
  if (xml.parserMissing) {
    probe->descriptionProblem = "cannot be checked (" + xml.reason + ")";
    return;
  }
  if (!xml.wellFormed) {
    probe->descriptionProblem = "is not well-formed XML (line " + IntegerText(xml.line) +
                                ", column " + IntegerText(xml.column) +
                                (xml.reason.empty() ? "" : ": " + xml.reason) + ")";
    return;
  }
  probe->simBaseDocument = IsSimBaseDocument(read.text);
  for (const XmlElementText& element : xml.elements)
    TakeComponentElement(element.path, element.text, &probe->components);
}

// One probe a package and one a discovery path of the list, each distinct folder looked at
// once. A folder a list holds in bytes that are not UTF-8 is not looked at.
std::pair<std::vector<PackageProbe>, std::vector<FolderProbe>> ProbeList(
    const std::string& listPath, std::string_view text, const PackageList& list) {
  // Judged on the whole text: one invalid byte anywhere leaves just the folders written in plain
  // ASCII to be looked at, as the encoding of the others is then unknown.
  const bool utf8 = IsValidUtf8(text);
  const auto usable = [&](std::string_view value) {
    std::string folder = Trimmed(value);
    return utf8 || IsAscii(folder) ? folder : "";
  };
  FolderLooks looks;
  // Takes one entry for each section, SIZE_MAX where there is no path, so that the index of a
  // package is also the index of its look.
  std::vector<size_t> packageLooks;
  for (const PackageSection& section : list.packages)
    packageLooks.push_back(section.hasPath ? looks.Add(usable(section.path)) : SIZE_MAX);
  std::vector<size_t> discoveryLooks;
  for (const PackageSection& section : list.discoveryPaths)
    discoveryLooks.push_back(section.hasPath ? looks.Add(usable(section.path)) : SIZE_MAX);
  looks.Look(listPath);

  std::vector<PackageProbe> packages(list.packages.size());
  // Component folders become known when the add-on.xml files have been read, after the first round
  // of looks is done, so they get a second round with its own positions.
  FolderLooks components;
  std::vector<std::vector<size_t>> componentLooks(list.packages.size());
  for (size_t index = 0; index < packages.size(); ++index) {
    packages[index].folder = looks.At(packageLooks[index]);
    // A package whose folder is not there gets no component looks, so its components add nothing
    // to what its own folder tells.
    if (packages[index].folder.state != FolderProbe::State::kThere) continue;
    const std::string folder = Trimmed(list.packages[index].path);
    ReadDescription(listPath, folder, &packages[index]);
    // An empty component path still takes a place, so componentFolders runs in step with
    // components.paths.
    for (const std::string& path : packages[index].components.paths)
      componentLooks[index].push_back(
          components.Add(path.empty() ? "" : ComponentFolder(folder, path)));
  }
  components.Look(listPath);
  for (size_t index = 0; index < packages.size(); ++index) {
    for (const size_t look : componentLooks[index])
      packages[index].componentFolders.push_back(components.At(look));
  }
  std::vector<FolderProbe> discoveries;
  discoveries.reserve(discoveryLooks.size());
  for (const size_t look : discoveryLooks) discoveries.push_back(looks.At(look));
  return {std::move(packages), std::move(discoveries)};
}

std::vector<Finding> FindingsOfList(const std::string& listPath, std::string_view text) {
  const PackageList list = ReadPackageList(text);
  const auto [packages, discoveries] = ProbeList(listPath, text, list);
  return CheckPackageListText(text, list, packages, discoveries);
}

// The lists of the version that are there, in lock order.
std::vector<std::string> ListsThere(const HealthRequest& request) {
  std::vector<std::string> paths;
  // Just the paths are used here, and the product folder shapes nothing but the backup names, so
  // the library folder serves for both.
  for (const PackageListPlace& place :
       PackageListsOf(request.simulator, request.libraryFolder, request.libraryFolder)) {
    if (AnythingAtPath(place.path)) paths.push_back(place.path);
  }
  return paths;
}

// The folders each file registers, for registered-twice across them: scenery.cfg's areas
// (file 0, when read) and each list's packages.
std::vector<RegisteredFolder> RegisteredFolders(const std::vector<std::string>& texts,
                                                const std::vector<bool>& read) {
  std::vector<RegisteredFolder> folders;
  if (read[0]) {
    for (const AreaSection& section : ReadAreaSections(texts[0])) {
      if (section.hasFolder) folders.push_back({0, section.where, section.head,
                                                std::string(section.folder)});
    }
  }
  // The file number stored with each folder is its index in files, by which the findings are
  // handed back in CheckLists.
  for (size_t file = 1; file < texts.size(); ++file) {
    if (!read[file]) continue;
    const PackageList list = ReadPackageList(texts[file]);
    for (const PackageSection& section : list.packages) {
      if (!section.hasPath) continue;
      folders.push_back({file, PackageWhere(texts[file], section),
                         static_cast<int32_t>(section.head) + 1, std::string(section.path)});
    }
  }
  return folders;
}

int32_t CheckLists(const HealthRequest& request, const std::vector<std::string>& lists) {
  // File 0 is scenery.cfg, read for the folders it shares with a list; then the lists.
  std::vector<std::string> files = {request.libraryFolder + std::string(FolderSeparator()) +
                                    "scenery.cfg"};
  files.insert(files.end(), lists.begin(), lists.end());
  std::vector<std::string> texts(files.size());
  std::vector<bool> read(files.size(), false);
  bool unreadable = false;
  for (size_t file = 0; file < files.size(); ++file) {
    // A library without scenery.cfg is no failure: read[0] stays false and its areas are left out.
    // The lists get no such exception, as they were there when ListsThere looked.
    if (file == 0 && !AnythingAtPath(files[0])) continue;
    read[file] = ReadForCheck(files[file], &texts[file]) == 0;
    unreadable = unreadable || !read[file];
  }
  const std::vector<std::vector<Finding>> across =
      CheckRegisteredAcrossFiles(RegisteredFolders(texts, read), files);
  bool found = false;
  for (size_t file = 0; file < files.size(); ++file) {
    std::vector<Finding> findings = across[file];
    // Scenery.cfg gets the findings shared with a list and no others here; the lists add their
    // own.
    if (file > 0 && read[file]) {
      const std::vector<Finding> own = FindingsOfList(files[file], texts[file]);
      findings.insert(findings.end(), own.begin(), own.end());
      // Orders the merged findings by position, then by kind. Where both are equal, the stable
      // sort leaves those from across the files first.
      std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.position != b.position ? a.position < b.position : a.kind < b.kind;
      });
    }
    PrintFindings(files[file], findings);
    found = found || !findings.empty();
    // The call stands before the || so that it runs even when something was already found.
    if (file > 0) found = ReportLeftoverCopies(files[file]) || found;
  }
  // A file that could not be read outweighs findings: they have been printed, but the status is 1,
  // since the check is incomplete.
  if (unreadable) return 1;
  return found ? kFindingsPrinted : 0;
}

}  // namespace

int32_t CheckPackageHealth(const HealthRequest& request) {
  const std::vector<std::string> lists = ListsThere(request);
  // A version without a package list has no packages to be wrong.
  if (lists.empty()) return 0;
  if (!request.repair) return CheckLists(request, lists);
  // The lists are written in the order they are locked: 0, 1, 2 when all three are there.
  std::vector<size_t> writeOrder;
  for (size_t position = 0; position < lists.size(); ++position) writeOrder.push_back(position);
  return RepairFilesUnderLock(lists, writeOrder, [](const std::string& path, std::string& text) {
    // The findings are made anew from the text handed in, so their positions fit the very text
    // being edited. Folders registered twice across files are not among them and so cannot lead to
    // a cut.
    const std::vector<Finding> findings = FindingsOfList(path, text);
    return RepairPackageListText(text, findings);
  });
}
