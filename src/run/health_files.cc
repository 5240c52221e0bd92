#include "run/health_files.h"

#include <algorithm>
#include <utility>

#include "library/file_findings.h"
#include "run/library_files.h"
#include "run/status_query.h"
#include "run/update.h"
#include "text/text.h"

namespace {

// Names taken for the copy before a repair, "-2" up to this, before it gives up.
constexpr int kMostCopyNames = 99;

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

// What a repair did to one file, carried from one attempt to the next.
struct FileRepair {
  std::vector<Finding> removed;  // the cuts written to the file
  bool written = false;
  std::string tried;                  // the text an attempt that did not end well wrote
  std::vector<Finding> triedRemoved;  // and its cuts
};

// One repair of every file under their locks: all are read and their cuts decided, then
// each is written, after the copy kept beside it, in the order of writing. kFileChanged
// when another program changed one meanwhile, so that the attempt is made again; another
// failure is told on standard error.
FileErrorCode RepairOnce(const std::vector<std::string>& lockOrder,
                         const std::vector<size_t>& writeOrder, const RepairPlan& planCuts,
                         const std::vector<EditLocks>& locks, std::vector<FileRepair>* done) {
  struct Planned {
    FileText read;
    std::string text;
    std::vector<Finding> removed;
  };
  std::vector<Planned> plans(lockOrder.size());
  for (const size_t position : writeOrder) {
    const std::string& path = lockOrder[position];
    Planned& plan = plans[position];
    plan.read = ReadLockedFile(path, locks[position].file, 0);
    if (plan.read.code == kFileChanged) return kFileChanged;
    if (plan.read.code != kFileOk) {
      TellUnreadable(path, plan.read.code);
      return plan.read.code;
    }
    FileRepair& earlier = (*done)[position];
    // A write that an earlier attempt took for failed, or for another program's, may yet
    // have put its text in place (a rewrite in place finished by its record).
    if (!earlier.triedRemoved.empty() && plan.read.text == earlier.tried) {
      earlier.written = true;
      earlier.removed.insert(earlier.removed.end(), earlier.triedRemoved.begin(),
                             earlier.triedRemoved.end());
      earlier.triedRemoved.clear();
    }
    plan.text = plan.read.text;
    plan.removed = planCuts(path, plan.text);
  }
  for (const size_t position : writeOrder) {
    const std::string& path = lockOrder[position];
    Planned& plan = plans[position];
    if (plan.removed.empty()) continue;
    if (KeepCopyBeforeRepair(path, plan.read.text, plan.read.permissions).empty()) {
      WriteStandardError("No copy of " + path + " could be kept beside it before its " +
                         "repair; it has not been changed.\r\n");
      return kFileRefused;
    }
    FileRepair& repair = (*done)[position];
    repair.tried = plan.text;
    repair.triedRemoved = plan.removed;
    const FileErrorCode written = ReplaceWholeFile(path, plan.text, plan.read.version);
    if (written == kFileChanged) return written;
    if (written != kFileOk) {
      WriteStandardError(path + " could not be written (error " + IntegerText(written) +
                         "); it holds its old or its new content.\r\n");
      return written;
    }
    repair.triedRemoved.clear();
    repair.written = true;
    repair.removed.insert(repair.removed.end(), plan.removed.begin(), plan.removed.end());
  }
  return kFileOk;
}

}  // namespace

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

void PrintFindings(const std::string& path, const std::vector<Finding>& findings) {
  std::string lines;
  for (const Finding& finding : findings) lines += FindingLine(path, finding);
  WriteStandardOutput(lines);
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

int32_t RepairFilesUnderLock(const std::vector<std::string>& lockOrder,
                             const std::vector<size_t>& writeOrder, const RepairPlan& plan) {
  std::vector<EditedFile> edited;
  edited.reserve(lockOrder.size());
  for (const std::string& path : lockOrder)
    edited.push_back(EditedFile{path, path, "library", "", false});
  std::vector<FileRepair> done(lockOrder.size());
  FileErrorCode outcome = kFileOk;
  const bool made =
      EditAllUnderLock(edited, [&](const std::vector<EditLocks>& locks, HeldNotice* /*notice*/) {
        outcome = RepairOnce(lockOrder, writeOrder, plan, locks, &done);
        return outcome;
      });
  std::vector<std::string> changed;
  for (size_t position = 0; position < done.size(); ++position) {
    PrintFindings(lockOrder[position], done[position].removed);
    if (done[position].written) changed.push_back(lockOrder[position]);
  }
  const bool repaired = made && outcome == kFileOk;
  if (!repaired && lockOrder.size() > 1) {
    WriteStandardError(changed.empty()
                           ? "None of the files has been changed.\r\n"
                           : "Not every file could be repaired; " + PathsInWords(changed) +
                                 (changed.size() > 1 ? " have" : " has") + " been changed.\r\n");
  }
  return repaired ? 0 : 1;
}
