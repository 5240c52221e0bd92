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
#include "run/library_files.h"
#include "run/notices.h"
#include "run/simulators.h"
#include "run/status_query.h"
#include "run/update.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

constexpr int32_t kFindingsPrinted = 2;
// Names taken for the copy before a repair, "-2" up to this, before it gives up.
constexpr int kMostCopyNames = 99;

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

FolderProbe ProbeOf(const FolderLook& look) {
  switch (look.state) {
    case FolderState::kThere:
      return {FolderProbe::State::kThere, look.scenerySubfolder, look.bglFile};
    case FolderState::kNotFound:
      return {FolderProbe::State::kNotFound, false, false};
    case FolderState::kNoAnswer:
      return {FolderProbe::State::kNoAnswer, false, false};
    case FolderState::kNotResolved:
      break;
  }
  return {};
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

void PrintFindings(const std::string& path, const std::vector<Finding>& findings) {
  std::string lines;
  for (const Finding& finding : findings) lines += FindingLine(path, finding);
  WriteStandardOutput(lines);
}

// The folder part of path and the file's name without ".cfg".
std::pair<std::string, std::string> SplitFileName(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  if (name.size() > 4 && CompareText(UpperText(name.substr(name.size() - 4)), ".CFG") == 0)
    name.resize(name.size() - 4);
  return {folder, name};
}

// The copies that interrupted replaces left beside the file, each as a finding line of its
// own: its ".sceneryreg-old" and the "<name>_kept_<n>.cfg" copies; true when any is there.
bool ReportLeftoverCopies(const std::string& path) {
  std::vector<std::string> copies;
  const std::string old = path + ".sceneryreg-old";
  if (AnythingAtPath(old)) copies.push_back(old);
  const auto [folder, name] = SplitFileName(path);
  std::vector<std::string> kept;
  for (const std::string& entry : NamesInFolder(folder.empty() ? "." : folder)) {
    if (IsKeptCopyName(name + ".cfg", entry)) kept.push_back(folder + entry);
  }
  std::sort(kept.begin(), kept.end());
  copies.insert(copies.end(), kept.begin(), kept.end());
  for (const std::string& copy : copies) PrintFindings(copy, {LeftoverCopyFinding(path, copy)});
  return !copies.empty();
}

// Health runs show no notice: each failure is told on standard error.
void TellUnreadable(const std::string& path, int32_t code) {
  WriteStandardError(path + " cannot be read (error " + IntegerText(code) + "); its health " +
                     "cannot be told, and it has not been changed.\r\n");
}

// Reads the file at path under its lock into *text; the status of the check when it
// cannot be read (1), else 0. A file another program keeps replacing is read again.
int32_t ReadForCheck(const std::string& path, std::string* text) {
  const UpdateOutcome outcome = AnswerOfAReading(
      [&](UpdateOutcome* answer, HeldNotice* /*notice*/) {
        EditLock lock;
        *answer = {1, ""};
        if (!LockForQuery(path, &lock) || IsLeftPartlyRewritten(path)) return true;
        FileText read = ReadLockedFile(path, lock, 0);
        if (read.code == kFileChanged) return false;
        if (read.code != kFileOk) {
          TellUnreadable(path, read.code);
          return true;
        }
        *text = std::move(read.text);
        *answer = {0, ""};
        return true;
      },
      path + " was replaced by another program each time it was read; its health cannot be " +
          "told.\r\n");
  return outcome.exitStatus;
}

// Keeps text in a new file beside path, "<name>_beforerepair_<stamp>.cfg" (or "-2", "-3"
// ... after it); the copy's path, or "" when none could be made.
std::string KeepCopyBeforeRepair(const std::string& path, std::string_view text,
                                 uint32_t permissions) {
  const auto [folder, name] = SplitFileName(path);
  const std::string stem = folder + name + "_beforerepair_" + LocalTimeStamp();
  for (int attempt = 1; attempt <= kMostCopyNames; ++attempt) {
    std::string copy = stem + (attempt == 1 ? "" : "-" + IntegerText(attempt)) + ".cfg";
    if (AnythingAtPath(copy)) continue;
    if (WriteNewFile(copy, text, permissions) == kFileOk) return copy;
  }
  return "";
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

// What a repair did to one file of the library, carried from one attempt to the next.
struct FileRepair {
  std::vector<Finding> removed;  // the cuts written to the file
  bool written = false;
};

// One repair of every file of the library under their locks: all are read and their cuts
// decided, then each is written, after the copy kept beside it, in the order of writing.
// kFileChanged when another program changed one meanwhile, so that the attempt is made
// again; another failure is told on standard error.
FileErrorCode RepairOnce(const HealthRequest& request, const LibraryFiles& files,
                         const std::vector<EditLocks>& locks, std::vector<FileRepair>* done) {
  struct Planned {
    FileText read;
    std::string text;
    std::vector<Finding> removed;
  };
  std::vector<Planned> plans(files.lockOrder.size());
  for (const size_t position : files.writeOrder) {
    const std::string& path = files.lockOrder[position].path;
    Planned& plan = plans[position];
    plan.read = ReadLockedFile(path, locks[position].file, 0);
    if (plan.read.code == kFileChanged) return kFileChanged;
    if (plan.read.code != kFileOk) {
      TellUnreadable(path, plan.read.code);
      return plan.read.code;
    }
    plan.text = plan.read.text;
    plan.removed = RepairLibraryText(plan.text, FindingsOf(request, path, plan.read.text));
  }
  for (const size_t position : files.writeOrder) {
    const std::string& path = files.lockOrder[position].path;
    Planned& plan = plans[position];
    if (plan.removed.empty()) continue;
    if (KeepCopyBeforeRepair(path, plan.read.text, plan.read.permissions).empty()) {
      WriteStandardError("No copy of " + path + " could be kept beside it before its " +
                         "repair; it has not been changed.\r\n");
      return kFileRefused;
    }
    const FileErrorCode written = ReplaceWholeFile(path, plan.text, plan.read.version);
    if (written == kFileChanged) return written;
    if (written != kFileOk) {
      WriteStandardError(path + " could not be written (error " + IntegerText(written) +
                         "); it has not been changed.\r\n");
      return written;
    }
    FileRepair& repair = (*done)[position];
    repair.written = true;
    repair.removed.insert(repair.removed.end(), plan.removed.begin(), plan.removed.end());
  }
  return kFileOk;
}

// REPAIR of every file of the library, by the rule for edits across files: when not every
// file could be repaired, the ones that were changed are named.
int32_t RepairFiles(const HealthRequest& request, const LibraryFiles& files) {
  std::vector<EditedFile> edited;
  for (const LibraryFile& file : files.lockOrder)
    edited.push_back(EditedFile{file.path, file.path, "library", "", false});
  std::vector<FileRepair> done(files.lockOrder.size());
  FileErrorCode outcome = kFileOk;
  const bool made =
      EditAllUnderLock(edited, [&](const std::vector<EditLocks>& locks, HeldNotice* /*notice*/) {
        outcome = RepairOnce(request, files, locks, &done);
        return outcome;
      });
  std::vector<std::string> changed;
  for (size_t position = 0; position < done.size(); ++position) {
    PrintFindings(files.lockOrder[position].path, done[position].removed);
    if (done[position].written) changed.push_back(files.lockOrder[position].path);
  }
  const bool repaired = made && outcome == kFileOk;
  if (!repaired && files.lockOrder.size() > 1) {
    WriteStandardError(changed.empty()
                           ? "None of the library's files has been changed.\r\n"
                           : "Not every file of the library could be repaired; " +
                                 PathsInWords(changed) +
                                 (changed.size() > 1 ? " have" : " has") + " been changed.\r\n");
  }
  return repaired ? 0 : 1;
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
