#include "library/registration.h"

#include <algorithm>

#include "text/search.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kConflictHead = "Adding your Product to your FS scenery Library:";
constexpr std::string_view kNotChanged =
    "Your scenery library has not been changed, because of this.";

bool IsFolderSeparator(char byte) { return byte == '\\' || byte == '/'; }

/// True when, from index on, the text holds only blanks or tabs up to a CR, LF
/// or its end.
bool LineEndsAt(std::string_view text, size_t index) {
  while (index < text.size() && (text[index] == ' ' || text[index] == '\t')) ++index;
  return index == text.size() || text[index] == '\r' || text[index] == '\n';
}

void AppendLineEnds(std::string& text, int count) {
  for (int i = 0; i < count; ++i) text += kCrLf;
}

// A search for the first key line that can go through the text a stretch at a
// time, so that two searches can take turns over the same stretch.
struct KeyLineSearch {
  std::string keyLine;  // the key followed by the value, as searched for
  SearchPattern pattern;
  bool ignoreTrailingSeparator = false;
  int32_t from = 1;     // no key line begins before this position
  int32_t found = 0;    // the key line's position, once found
};

KeyLineSearch StartKeyLineSearch(std::string_view key, std::string_view value,
                                 bool ignoreTrailingSeparator) {
  if (ignoreTrailingSeparator && !value.empty() && IsFolderSeparator(value.back())) {
    value.remove_suffix(1);
  }
  KeyLineSearch search;
  search.keyLine.reserve(key.size() + value.size());
  search.keyLine.append(key).append(value);
  search.pattern = MakeSearchPattern(search.keyLine, true);
  search.ignoreTrailingSeparator = ignoreTrailingSeparator;
  return search;
}

// Goes on with the search through the matches that lie within the first
// reach bytes of the text; true once it is over: the line found, or the whole
// text searched.
bool SearchKeyLineWithin(KeyLineSearch& search, std::string_view text, size_t reach) {
  const std::string_view stretch = text.substr(0, reach);
  for (int32_t position = FindPattern(search.from, stretch, search.pattern); position > 0;
       position = FindPattern(position + 1, stretch, search.pattern)) {
    size_t valueEnd = static_cast<size_t>(position) - 1 + search.keyLine.size();
    if (search.ignoreTrailingSeparator && valueEnd < text.size() &&
        IsFolderSeparator(text[valueEnd])) {
      ++valueEnd;
    }
    if (LineEndsAt(text, valueEnd)) {
      search.found = position;
      return true;
    }
    search.from = position + 1;
  }
  // Every match that begins before this position ends within the stretch.
  const int64_t firstUnseen =
      static_cast<int64_t>(reach) - static_cast<int64_t>(search.keyLine.size()) + 2;
  if (firstUnseen > search.from) search.from = static_cast<int32_t>(firstUnseen);
  return reach >= text.size();
}

}  // namespace

int32_t FindKeyLine(std::string_view text, std::string_view key,
                    std::string_view value, bool ignoreTrailingSeparator) {
  KeyLineSearch search = StartKeyLineSearch(key, value, ignoreTrailingSeparator);
  SearchKeyLineWithin(search, text, text.size());
  return search.found;
}

Registration CheckRegistration(std::string_view libraryText,
                               std::string_view productTitle,
                               std::string_view productFolder) {
  // The two searches take turns over stretches small enough to stay in the
  // processor's cache, so that a large library is read from memory once.
  constexpr size_t kStretch = size_t{64} << 10;
  KeyLineSearch title = StartKeyLineSearch("Title=", productTitle, false);
  KeyLineSearch folder = StartKeyLineSearch("Local=", productFolder, true);
  bool titleOver = false;
  bool folderOver = false;
  for (size_t reach = 0; !(titleOver && folderOver);) {
    reach = std::min(libraryText.size(), reach + kStretch);
    if (!titleOver) titleOver = SearchKeyLineWithin(title, libraryText, reach);
    if (!folderOver) folderOver = SearchKeyLineWithin(folder, libraryText, reach);
  }
  const bool titleFound = title.found > 0;
  Registration result;
  result.entryPosition = folder.found;
  const bool folderFound = result.entryPosition > 0;
  if (folderFound) {
    result.registration = RegistrationState::FolderRegistered;
  } else if (titleFound) {
    result.registration = RegistrationState::TitleRegistered;
  }
  result.conflict = titleFound != folderFound;
  return result;
}

std::string ConflictMessage(RegistrationState registration,
                            std::string_view productTitle,
                            std::string_view productFolder) {
  if (registration == RegistrationState::NotRegistered) return "";
  const bool sameName = registration == RegistrationState::TitleRegistered;
  std::string message(kConflictHead);
  AppendLineEnds(message, 4);
  message += sameName ? "Caution another product found using the same name: "
                      : "Caution another product found using the same product location: ";
  AppendLineEnds(message, 2);
  message += '\'';
  message += sameName ? productTitle : productFolder;
  message += '\'';
  AppendLineEnds(message, 2);
  if (sameName) {
    message += "But it is using another directory location";
    message += kCrLf;
  }
  message += kNotChanged;
  message += kCrLf;
  return message;
}
