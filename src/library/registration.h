// Whether the product is registered in the library, and where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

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

/// Looks for the product's "Title=" and "Local=" lines and tells the outcome.
Registration CheckRegistration(std::string_view libraryText,
                               std::string_view productTitle,
                               std::string_view productFolder);

/// A search for the first line of one key and value, as FindKeyLine makes it,
/// that can go through the text a stretch at a time.
struct KeyLineSearch {
  std::string keyLine;  // the key followed by the value, as searched for
  SearchPattern pattern;
  bool ignoreTrailingSeparator = false;
  int32_t from = 1;     // no key line begins before this position
  int32_t found = 0;    // the key line's position, once found
  bool over = false;    // found, or the whole text searched
};

/// The searches of CheckRegistration, ready to go through a text.
struct RegistrationSearch {
  KeyLineSearch title;
  KeyLineSearch folder;
};

RegistrationSearch StartRegistrationSearch(std::string_view productTitle,
                                           std::string_view productFolder);

/// Goes on with both searches through the key lines that end within the first
/// reach bytes of the text; true once both are over.
bool SearchRegistrationWithin(RegistrationSearch& search, std::string_view libraryText,
                              size_t reach);

/// The outcome of the searches, once over: what CheckRegistration gives.
Registration RegistrationFound(const RegistrationSearch& search);

/// The message that explains a conflict: the same title under another folder
/// (TitleRegistered) or the same folder under another title (FolderRegistered).
std::string ConflictMessage(RegistrationState registration,
                            std::string_view productTitle,
                            std::string_view productFolder);
