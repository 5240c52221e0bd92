// The health of one scenery library: its area sections read as the editing
// commands read them, what is wrong with each, and the cut that takes out the
// sections whose folders are gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class FindingKind : int32_t {
  kMissingFolder,
  kDriveMissing,
  kDuplicateArea,
  kLeftoverCopy,
  kDuplicateLayer,
  kRegisteredTwice,
  kScenerySubfolder,
  kNoScenerySubfolder,
  kMissingKey,
  kUnreadableLine,
  kEncoding,
  kPendingFile,
  kVirtualStoreCopy,
  kPackageDescription,
  kPackageNumber,
  kRemoved,  // what a repair did, in the same form
};

/// The kind as a finding line writes it, for instance "missing-folder".
std::string_view FindingKindName(FindingKind kind);

/// One area section: from its head to the next head of any kind. Positions
/// count from 1; a value is empty, and its flag false, when the section has no
/// such key.
struct AreaSection {
  int32_t head = 0;       // the "[" of "[Area."
  int32_t end = 0;        // the next head's "[", or the text's length + 1
  int32_t headLine = 0;   // the line (from 1) the head stands on
  std::string where;      // "[Area.<digits>]" when the head is exactly that, else "line N"
  std::string number;     // the head's plain digits without leading zeros; "" when none
  int32_t folderKey = 0;  // where "Local=" stands; 0 when there is none
  std::string_view folder;
  std::string_view title;
  std::string_view layer;
  std::string_view active;
  bool hasFolder = false;
  bool hasTitle = false;
  bool hasLayer = false;
};

/// The area sections of the library text, in its order. Keys are found as
/// FindKeyLine finds them: the first "key=" in any letter case inside the
/// section, its value up to the line end with trailing blanks and tabs left out.
std::vector<AreaSection> ReadAreaSections(std::string_view libraryText);

/// What the caller found at a section's folder.
struct FolderProbe {
  enum class State : int32_t {
    kNotProbed,  // no folder, or one that cannot be resolved here (relative, outside a prefix)
    kThere,
    kNotFound,   // the lookup said "not found" and the drive or share root answered
    kNoAnswer,   // the drive or share does not answer, or any error but "not found"
  };
  State state = State::kNotProbed;
  bool scenerySubfolder = false;  // kThere: it holds a "scenery" subfolder
  bool bglFile = false;           // kThere: it holds a ".bgl" file itself
};

/// What the check is told about the file besides its text.
struct CheckContext {
  bool mustBeUtf8 = false;  // the simulator reads the file as UTF-8
};

/// One problem, at a section or a line.
struct Finding {
  FindingKind kind = FindingKind::kMissingFolder;
  int32_t position = 0;  // where it stands (from 1), for the order of the report
  std::string where;
  std::string sentence;
  int32_t cutStart = 0;  // a repairable finding: the section's bytes [cutStart, cutEnd)
  int32_t cutEnd = 0;    // (from 1); both 0 when it is not to be cut
};

/// Every finding in the library text, in the order of the text; probes holds
/// one probe for each of sections, in their order.
std::vector<Finding> CheckLibraryText(std::string_view libraryText,
                                      const std::vector<AreaSection>& sections,
                                      const std::vector<FolderProbe>& probes,
                                      CheckContext context);

/// Cuts the section of every finding that is to be cut out of libraryText,
/// every other byte kept, and returns one "removed" finding for each cut.
std::vector<Finding> RepairLibraryText(std::string& libraryText,
                                       const std::vector<Finding>& findings);

/// The finding as one report line: path, where, kind and sentence separated by
/// tabs, then CR LF.
std::string FindingLine(std::string_view path, const Finding& finding);
