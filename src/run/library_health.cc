#include "run/library_health.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/file_findings.h"
#include "library/library_check.h"
#include "platform/platform.h"
#include "run/health_files.h"
#include "run/library_files.h"
#include "run/notices.h"
#include "run/simulators.h"
#include "run/status_query.h"
#include "run/update.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {


bool IsAscii(std::string_view text) {
  for (const char byte : text) {
    if (static_cast<unsigned char>(byte) > 127) return false;
  }
  return true;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// One probe a section, each distinct folder looked at once. A folder the file holds in
// an encoding other than UTF-8 is not looked at: read as UTF-8 it would name another.
std::vector<FolderProbe> ProbeFolders(const std::string& path, std::string_view simulatorFolder,
                                      std::string_view text,
                                      const std::vector<AreaSection>& sections) {
  const bool utf8 = ClassifyLibrary(text) == LibraryEncoding::kUtf8;
  std::map<std::string, size_t> lookIndex;
  std::vector<std::string> folders;
  std::vector<size_t> sectionLook(sections.size(), SIZE_MAX);
  for (size_t index = 0; index < sections.size(); ++index) {
    const std::string folder = Trimmed(sections[index].folder);
    if (!sections[index].hasFolder || folder.empty() || (!utf8 && !IsAscii(folder))) continue;
    const auto [at, added] = lookIndex.try_emplace(folder, folders.size());
    if (added) folders.push_back(folder);
    sectionLook[index] = at->second;
  }
  const std::vector<FolderLook> looks = LookAtFolders(path, simulatorFolder, folders);
  std::vector<FolderProbe> probes(sections.size());
  for (size_t index = 0; index < sections.size(); ++index) {
    if (sectionLook[index] < looks.size()) probes[index] = ProbeOf(looks[sectionLook[index]]);
  }
  return probes;
}

// The folder a relative Local= ("Scenery\World") is taken from: FS2004's own folder,
// which is where "sim:FS9" finds its library; "" where it is not known.
std::string SimulatorFolder(const HealthRequest& request) {
  return request.simulator == "FS9" ? request.libraryFolder : "";
}

std::vector<Finding> FindingsOf(const HealthRequest& request, const std::string& path,
                                std::string_view text) {
  const std::vector<AreaSection> sections = ReadAreaSections(text);
  return CheckLibraryText(text, sections,
                          ProbeFolders(path, SimulatorFolder(request), text, sections),
                          {SimulatorReadsUtf8(request.simulator, request.libraryFolder)});
}

// The findings about the place of the file at position among the library's files: FS2004's
// pending NewScenery.cfg, and a VirtualStore copy that differs from its file.
std::vector<Finding> PlaceFindings(const LibraryFiles& files, size_t position,
                                   const std::vector<std::string>& texts,
                                   const std::vector<bool>& read) {
  const LibraryFile& file = files.lockOrder[position];
  if (file.copyOf.empty()) {
    if (position == 0) return {};
    return {PendingFileFinding(files.lockOrder.front().path)};
  }
  for (size_t other = 0; other < files.lockOrder.size(); ++other) {
    if (files.lockOrder[other].path != file.copyOf) continue;
    // Whether the two differ cannot be told when the file itself could not be read.
    if (!read[other]) return {};
    const std::optional<Finding> differs =
        StoreCopyFinding(file.copyOf, true, texts[other], texts[position]);
    return differs ? std::vector<Finding>{*differs} : std::vector<Finding>{};
  }
  return {*StoreCopyFinding(file.copyOf, false, "", texts[position])};
}

// CHECK of every file of the library, each read under its own lock.
int32_t CheckFiles(const HealthRequest& request, const LibraryFiles& files) {
  const size_t count = files.lockOrder.size();
  std::vector<std::string> texts(count);
  std::vector<bool> read(count, false);
  bool unreadable = false;
  for (size_t position = 0; position < count; ++position) {
    read[position] = ReadForCheck(files.lockOrder[position].path, &texts[position]) == 0;
    unreadable = unreadable || !read[position];
  }
  bool found = false;
  for (size_t position = 0; position < count; ++position) {
    const std::string& path = files.lockOrder[position].path;
    if (read[position]) {
      std::vector<Finding> findings = PlaceFindings(files, position, texts, read);
      const std::vector<Finding> inside = FindingsOf(request, path, texts[position]);
      findings.insert(findings.end(), inside.begin(), inside.end());
      PrintFindings(path, findings);
      found = found || !findings.empty();
    }
    found = ReportLeftoverCopies(path) || found;
  }
  if (unreadable) return 1;
  return found ? kFindingsPrinted : 0;
}

// REPAIR of every file of the library, in the order the editing commands lock and write them.
int32_t RepairFiles(const HealthRequest& request, const LibraryFiles& files) {
  std::vector<std::string> lockOrder;
  for (const LibraryFile& file : files.lockOrder) lockOrder.push_back(file.path);
  return RepairFilesUnderLock(lockOrder, files.writeOrder,
                              [&](const std::string& path, std::string& text) {
                                const std::vector<Finding> findings =
                                    FindingsOf(request, path, text);
                                return RepairLibraryText(text, findings);
                              });
}

}  // namespace

int32_t CheckLibraryHealth(const HealthRequest& request) {
  const std::string path =
      request.libraryFolder + std::string(FolderSeparator()) + "scenery.cfg";
  if (!AnythingAtPath(path)) {
    WriteStandardError("There is no scenery.cfg in " + request.libraryFolder + ".\r\n");
    return 1;
  }
  // The simulator reads the pending NewScenery.cfg from its next start, and, virtualized,
  // its VirtualStore copies: each is checked, and repaired, as the library is.
  const LibraryFiles files = FindLibraryFiles(request.libraryFolder, request.libraryFolder);
  if (!files.problem.empty()) {
    WriteStandardError(files.problem);
    return 1;
  }
  return request.repair ? RepairFiles(request, files) : CheckFiles(request, files);
}
