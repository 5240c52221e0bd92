#include "library/file_findings.h"

#include <utility>

#include "text/text.h"

namespace {

constexpr std::string_view kKeptPart = "_KEPT_";
constexpr std::string_view kCfgEnd = ".CFG";

Finding WholeFileFinding(FindingKind kind, std::string sentence) {
  Finding finding;
  finding.kind = kind;
  finding.position = 1;
  finding.where = "line 1";
  finding.sentence = std::move(sentence);
  return finding;
}

}  // namespace

// For "scenery.cfg" the stem is "SCENERY", so the fixed letters come to 7 + 6 + 4 = 17;
// "scenery_kept_12.cfg" has 19 and leaves "12" for the digit test. A name of 17 or fewer has no
// room for a digit and fails.
bool IsKeptCopyName(std::string_view fileName, std::string_view name) {
  std::string stem = UpperText(fileName);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot != 0) stem.resize(dot);
  const std::string upper = UpperText(name);
  const size_t fixed = stem.size() + kKeptPart.size() + kCfgEnd.size();
  if (upper.size() <= fixed || !upper.starts_with(stem) || !upper.ends_with(kCfgEnd) ||
      upper.compare(stem.size(), kKeptPart.size(), kKeptPart) != 0) {
    return false;
  }
  const std::string_view digits =
      std::string_view(upper).substr(stem.size() + kKeptPart.size(), upper.size() - fixed);
  for (const char byte : digits) {
    if (byte < '0' || byte > '9') return false;
  }
  return true;
}

Finding LeftoverCopyFinding(std::string_view path, std::string_view copyPath) {
  const bool oldCopy = copyPath.ends_with(".sceneryreg-old");
  return WholeFileFinding(
      FindingKind::kLeftoverCopy,
      "a copy of " + std::string(path) + " that a replace ended in the middle left; " +
          (oldCopy ? "the next ADD or REMOVE removes it or puts it back; REPAIR leaves it"
                   : "nothing removes it: look into it and delete it by hand; REPAIR leaves it"));
}

Finding PendingFileFinding(std::string_view libraryPath) {
  return WholeFileFinding(FindingKind::kPendingFile,
                          "FS2004 puts this file in the place of " + std::string(libraryPath) +
                              " at its next start; REPAIR repairs both and leaves it there");
}

std::optional<Finding> StoreCopyFinding(std::string_view path, bool fileThere,
                                        std::string_view fileText, std::string_view storeText) {
  // fileThere counts as well as the text: a missing file comes with empty text, which would
  // otherwise equal an empty copy.
  if (fileThere && fileText == storeText) return std::nullopt;
  return WholeFileFinding(
      FindingKind::kVirtualStoreCopy,
      "the simulator reads this copy in the user's VirtualStore in place of " +
          std::string(path) + (fileThere ? ", and the two differ" : ", which is not there") +
          "; REPAIR repairs both and leaves the difference");
}
