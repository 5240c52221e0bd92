/*
 * Finds a product's title line and folder line in the text of a scenery library and puts the
 * outcome into words. CheckRegistration runs both searches and combines them: FindKeyLine compares
 * the title literally apart from letter case, while FindFolderLine hands the whole value of a
 * folder line to SameFolder. Positions are 1-based with 0 for no hit, so each is lowered by one
 * before it serves as an index. ConflictMessage words the state that CheckRegistration settled on.
 */
#include "library/registration.h"

#include <algorithm>
#include <string>

#include "library/folder_match.h"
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

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

// The folder value without the blanks or tabs at its end, also those before one final separator
// (and the separator with them): the folder lines this tool wrote end so. A separator with no
// blank before it stays for SameFolder, which keeps a drive root's ("C:" alone is the current
// folder of drive C, another folder than "C:\").
std::string_view WithoutFinalBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // For "C:\X" followed by a blank, a separator and a blank, the loop above leaves the separator
  // last with a blank before it; the separator goes here and the loop below leaves "C:\X". The
  // size test keeps size - 2 from wrapping.
  if (text.size() >= 2 && IsFolderSeparator(text.back()) && IsBlank(text[text.size() - 2])) {
    text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  }
  return text;
}

void AppendLineEnds(std::string& text, int count) {
  for (int i = 0; i < count; ++i) text += kCrLf;
}

}  // namespace

int32_t FindKeyLine(std::string_view text, std::string_view key,
                    std::string_view value, bool ignoreTrailingSeparator) {
  if (ignoreTrailingSeparator && !value.empty() && IsFolderSeparator(value.back())) {
    value.remove_suffix(1);
  }
  std::string keyLine(key);
  keyLine += value;
  const SearchPattern pattern = MakeSearchPattern(keyLine, true);
  for (int32_t position = FindPattern(1, text, pattern); position > 0;
       position = FindPattern(position + 1, text, pattern)) {
    // For "x", CR LF, "Title=Abc" the hit at 4 gives 3 + 9 = 12, the text's length, so the line
    // ends there.
    size_t valueEnd = static_cast<size_t>(position) - 1 + keyLine.size();
    if (ignoreTrailingSeparator && valueEnd < text.size() && IsFolderSeparator(text[valueEnd])) {
      ++valueEnd;
    }
    // A hit on a longer value does not end the search: "Title=Abc Pro" is passed over and a later
    // "Title=Abc" still counts.
    if (LineEndsAt(text, valueEnd)) return position;
  }
  return 0;
}

int32_t FindFolderLine(std::string_view text, std::string_view folder, int32_t from) {
  constexpr std::string_view kKey = "Local=";
  const SearchPattern key = MakeSearchPattern(kKey, true);
  for (int32_t position = FindPattern(from, text, key); position > 0;
       position = FindPattern(position + 1, text, key)) {
    const size_t valueStart = static_cast<size_t>(position) - 1 + kKey.size();
    // Without a CR or LF the search gives npos, which min turns into the text's length.
    const size_t lineEnd = std::min(text.find_first_of("\r\n", valueStart), text.size());
    if (SameFolder(WithoutFinalBlanks(text.substr(valueStart, lineEnd - valueStart)),
                   WithoutFinalBlanks(folder))) {
      return position;
    }
  }
  return 0;
}

Registration CheckRegistration(std::string_view libraryText,
                               std::string_view productTitle,
                               std::string_view productFolder) {
  const bool titleFound = FindKeyLine(libraryText, "Title=", productTitle, false) > 0;
  Registration result;
  result.entryPosition = FindFolderLine(libraryText, productFolder);
  const bool folderFound = result.entryPosition > 0;
  if (folderFound) {
    result.registration = RegistrationState::FolderRegistered;
  } else if (titleFound) {
    result.registration = RegistrationState::TitleRegistered;
  }
  // The two lines are sought independently, so a title in one section and the folder in another
  // still count as agreeing.
  result.conflict = titleFound != folderFound;
  return result;
}

std::string ConflictMessage(RegistrationState registration,
                            std::string_view productTitle,
                            std::string_view productFolder) {
  // FolderRegistered is also the state when both lines are there, so the conflict flag, not the
  // state, tells whether this message fits.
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
