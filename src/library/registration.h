// Whether the product is registered in the library, and where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class RegistrationState : int32_t {
  NotRegistered = 0,     // neither the title line nor the folder line is there
  FolderRegistered = 1,  // the folder line is there, with or without the title line
  TitleRegistered = 2,   // the title line is there, the folder line is not
};

struct Registration {
  RegistrationState registration = RegistrationState::NotRegistered;
  int32_t entryPosition = 0;  // where the product's folder line was found; 0 when not
  bool conflict = false;      // the title line and the folder line disagree
};

/// Position of the first "key=value" in text (letter case ignored) after which
/// the line ends: only blanks or tabs, then CR, LF or the end of the text.
/// With ignoreTrailingSeparator, one "\" or "/" at the end of value or after
/// it in the text does not count. 0 when there is no such line.
int32_t FindKeyLine(std::string_view text, std::string_view key,
                    std::string_view value, bool ignoreTrailingSeparator);

/// Position, at or after from, of the first "Local=" (letter case ignored)
/// whose value, up to the line's end and without the blanks or tabs before it,
/// is the folder in any spelling (SameFolder); 0 when there is none.
int32_t FindFolderLine(std::string_view text, std::string_view folder, int32_t from = 1);

/// Looks for the product's "Title=" and "Local=" lines and tells the outcome.
Registration CheckRegistration(std::string_view libraryText,
                               std::string_view productTitle,
                               std::string_view productFolder);

/// The message that explains a conflict: the same title under another folder
/// (TitleRegistered) or the same folder under another title (FolderRegistered).
std::string ConflictMessage(RegistrationState registration,
                            std::string_view productTitle,
                            std::string_view productFolder);
