#include "run/library_health.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "library/library_check.h"
#include "platform/platform.h"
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
std::vector<FolderProbe> ProbeFolders(const std::string& path, std::string_view text,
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
  const std::vector<FolderLook> looks = LookAtFolders(path, folders);
  std::vector<FolderProbe> probes(sections.size());
  for (size_t index = 0; index < sections.size(); ++index) {
    if (sectionLook[index] < looks.size()) probes[index] = ProbeOf(looks[sectionLook[index]]);
  }
  return probes;
}

std::vector<Finding> FindingsOf(const HealthRequest& request, const std::string& path,
                                std::string_view text) {
  const std::vector<AreaSection> sections = ReadAreaSections(text);
  return CheckLibraryText(text, sections, ProbeFolders(path, text, sections),
                          {SimulatorReadsUtf8(request.simulator, request.libraryFolder)});
}

void PrintFindings(const std::string& path, const std::vector<Finding>& findings) {
  std::string lines;
  for (const Finding& finding : findings) lines += FindingLine(path, finding);
  WriteStandardOutput(lines);
}

// The copy that an interrupted replace left beside the file, as a finding line of its own.
bool ReportLeftoverCopy(const std::string& path) {
  const std::string copy = path + ".sceneryreg-old";
  if (!AnythingAtPath(copy)) return false;
  Finding finding;
  finding.kind = FindingKind::kLeftoverCopy;
  finding.where = "line 1";
  finding.sentence = "a copy of " + path + " that a replace ended in the middle left; the next " +
                     "ADD or REMOVE removes it or puts it back; REPAIR leaves it";
  PrintFindings(copy, {finding});
  return true;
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

int32_t CheckFile(const HealthRequest& request, const std::string& path) {
  std::string text;
  if (ReadForCheck(path, &text) != 0) return 1;
  const std::vector<Finding> findings = FindingsOf(request, path, text);
  PrintFindings(path, findings);
  const bool leftover = ReportLeftoverCopy(path);
  return findings.empty() && !leftover ? 0 : kFindingsPrinted;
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

// One repair of the file under its lock: kFileChanged when another program changed it
// meanwhile, so that the attempt is made again.
FileErrorCode RepairOnce(const HealthRequest& request, const std::string& path,
                         const EditLocks& locks, std::vector<Finding>* removed) {
  FileText read = ReadLockedFile(path, locks.file, 0);
  if (read.code == kFileChanged) return kFileChanged;
  if (read.code != kFileOk) {
    TellUnreadable(path, read.code);
    return read.code;
  }
  const std::vector<Finding> findings = FindingsOf(request, path, read.text);
  std::string text = read.text;
  *removed = RepairLibraryText(text, findings);
  if (removed->empty()) return kFileOk;
  if (KeepCopyBeforeRepair(path, read.text, read.permissions).empty()) {
    WriteStandardError("No copy of " + path + " could be kept beside it before its repair; " +
                       "it has not been changed.\r\n");
    removed->clear();
    return kFileRefused;
  }
  const FileErrorCode written = ReplaceWholeFile(path, text, read.version);
  if (written == kFileChanged) return written;
  if (written != kFileOk) {
    WriteStandardError(path + " could not be written (error " + IntegerText(written) + "); it " +
                       "has not been changed.\r\n");
    removed->clear();
  }
  return written;
}

int32_t RepairFile(const HealthRequest& request, const std::string& path) {
  std::vector<Finding> removed;
  FileErrorCode outcome = kFileOk;
  const bool made = EditUnderLock({path, path, "library", "", false},
                                  [&](const EditLocks& locks, HeldNotice* /*notice*/) {
                                    outcome = RepairOnce(request, path, locks, &removed);
                                    return outcome;
                                  });
  PrintFindings(path, removed);
  return made && outcome == kFileOk ? 0 : 1;
}

}  // namespace

int32_t CheckLibraryHealth(const HealthRequest& request) {
  const std::string path =
      request.libraryFolder + std::string(FolderSeparator()) + "scenery.cfg";
  if (!AnythingAtPath(path)) {
    WriteStandardError("There is no scenery.cfg in " + request.libraryFolder + ".\r\n");
    return 1;
  }
  std::vector<std::string> files;
  // The simulator, virtualized, reads its own copy: that copy is checked first.
  const std::string storeCopy = VirtualStoreCopy(path);
  if (!storeCopy.empty()) files.push_back(storeCopy);
  files.push_back(path);
  int32_t status = 0;
  for (const std::string& file : files) {
    const int32_t one = request.repair ? RepairFile(request, file) : CheckFile(request, file);
    if (one == 1 || status == 1) {
      status = 1;
    } else if (one != 0) {
      status = one;
    }
  }
  return status;
}
