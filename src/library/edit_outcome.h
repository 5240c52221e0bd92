// What an editing run does with the library, the status it ends with and what
// it tells on standard error, decided from the registration check and the scan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/registration.h"
#include "library/scan.h"

enum class EditAction {
  kNone,    // the library stays as it is
  kAppend,  // the product's section is appended
  kCut,     // the section between the scan's bounds is cut out
};

struct EditRequest {
  bool add = false;              // "ADD"; "REMOVE" otherwise
  std::string_view libraryPath;  // named in every message
  std::string_view productTitle;
  std::string_view productFolder;
};

struct EditOutcome {
  EditAction action = EditAction::kNone;
  int32_t exitStatus = 0;  // 0 only when what was asked is true once the action is done
  std::string message;     // for standard error; "" when there is nothing to tell
};

/// The edit the run makes and how it ends: 98 for a title or folder found
/// without the other; 1 when the edit asked for cannot be made (a file that
/// does not look like a scenery library, a section that cannot be cut safely);
/// 0 otherwise.
EditOutcome DecideEdit(const EditRequest& request, std::string_view libraryText,
                       const Registration& found, const LibraryScan& scan);

/// The message for a run that made no backup because the product folder is missing.
std::string MissingProductFolderMessage(std::string_view libraryPath,
                                        std::string_view productFolder);

/// The head that begins at position (from 1) as the file writes it, up to its
/// "]" on the same line, or at most 24 bytes of it.
std::string HeadText(std::string_view text, int32_t position);

/// The number (from 1) of the line that holds position; CR LF, a lone CR and a
/// lone LF each end a line.
int32_t LineNumberAt(std::string_view text, int32_t position);
