#include "platform/wine_registry.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "text/encoding.h"
#include "text/text.h"

namespace {

constexpr std::string_view kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::string_view kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr std::string_view kProfileList =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// How wine's registry names a known folder: the value under the shell folders' keys, in
// system.reg for the folders every user shares, and wine's own default where neither key has it.
struct WineShellFolder {
  bool common;
  std::string_view value;
  std::string_view fallback;
};

const WineShellFolder& WineShellFolderOf(KnownFolder folder) {
  static const WineShellFolder kProgramData{true, "Common AppData", "%ProgramData%"};
  static const WineShellFolder kRoaming{false, "AppData", "%USERPROFILE%\\AppData\\Roaming"};
  static const WineShellFolder kLocal{false, "Local AppData", "%USERPROFILE%\\AppData\\Local"};
  static const WineShellFolder kDocuments{false, "Personal", "%USERPROFILE%\\Documents"};
  switch (folder) {
    case KnownFolder::kProgramData:
      return kProgramData;
    case KnownFolder::kRoamingAppData:
      return kRoaming;
    case KnownFolder::kLocalAppData:
      return kLocal;
    case KnownFolder::kDocuments:
      return kDocuments;
  }
  return kProgramData;
}

// Where in user.reg's first lines wine names the user's key, whose last name is the user's SID.
constexpr std::string_view kUserRootLine = ";; All keys relative to ";

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t at = 0; at < a.size(); ++at) {
    if (UpperByte(a[at]) != UpperByte(b[at])) return false;
  }
  return true;
}

bool StartsIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && SameIgnoringCase(text.substr(0, start.size()), start);
}

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// Reads the escaped text that begins at *at in line up to the unescaped end
// character, as wine writes names and strings: "\" before the end character
// or itself, C escapes, \x with up to four hex digits and octal with up to
// three, each a UTF-16 unit. *at ends past the end character. False when the
// end is missing or the text holds a byte above 127, which wine never writes.
bool ReadEscaped(std::string_view line, size_t* at, char end, std::u16string* units) {
  units->clear();
  size_t& next = *at;
  while (next < line.size() && line[next] != end) {
    const char byte = line[next++];
    if (static_cast<unsigned char>(byte) > 127) return false;
    if (byte != '\\') {
      units->push_back(static_cast<char16_t>(byte));
      continue;
    }
    if (next == line.size()) return false;
    const char escaped = line[next++];
    char16_t unit = 0;
    switch (escaped) {
      case 'a': unit = u'\a'; break;
      case 'b': unit = u'\b'; break;
      case 'e': unit = 0x1b; break;
      case 'f': unit = u'\f'; break;
      case 'n': unit = u'\n'; break;
      case 'r': unit = u'\r'; break;
      case 't': unit = u'\t'; break;
      case 'v': unit = u'\v'; break;
      case 'x': {
        int digits = 0;
        while (digits < 4 && next < line.size() && HexDigitValue(line[next]) >= 0) {
          unit = static_cast<char16_t>(unit * 16 + HexDigitValue(line[next++]));
          ++digits;
        }
        if (digits == 0) return false;
        break;
      }
      default:
        if (escaped >= '0' && escaped <= '7') {
          unit = static_cast<char16_t>(escaped - '0');
          for (int digits = 1; digits < 3 && next < line.size() && line[next] >= '0' &&
                               line[next] <= '7';
               ++digits) {
            unit = static_cast<char16_t>(unit * 8 + (line[next++] - '0'));
          }
        } else if (static_cast<unsigned char>(escaped) > 127) {
          return false;
        } else {
          unit = static_cast<char16_t>(escaped);
        }
    }
    units->push_back(unit);
  }
  if (next == line.size()) return false;
  ++next;
  return true;
}

// The escaped text in UTF-8, up to its first NUL; false as ReadEscaped.
bool ReadEscapedUtf8(std::string_view line, size_t* at, char end, std::string* text) {
  std::u16string units;
  if (!ReadEscaped(line, at, end, &units)) return false;
  const size_t nul = units.find(u'\0');
  if (nul != std::u16string::npos) units.resize(nul);
  *text = Utf8FromUtf16(units);
  return true;
}

std::string_view TrimmedLeft(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The key without the "\" that may stand at either end.
std::string_view BareKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

// Applies one value line of the key looked in to *found when it is valueName's.
void ReadValueLine(std::string_view line, std::string_view valueName, WineRegistryString* found) {
  size_t at = 1;
  std::string name;
  if (line.front() == '"' && !ReadEscapedUtf8(line, &at, '"', &name)) return;
  if (!SameIgnoringCase(name, valueName)) return;
  std::string_view data = TrimmedLeft(line.substr(at));
  if (data.empty() || data.front() != '=') return;
  data = TrimmedLeft(data.substr(1));
  // Any later value of the name, text or not, takes the place of an earlier one.
  *found = WineRegistryString();
  size_t textStart = 0;
  if (data.substr(0, 1) == "\"") {
    textStart = 1;
  } else if (data.substr(0, 5) == "str:\"") {
    textStart = 5;
  } else if (data.substr(0, 8) == "str(2):\"") {
    textStart = 8;
    found->expandable = true;
  } else {
    return;  // a number, hex bytes (whose further lines begin with blanks), a list of texts
  }
  found->found = ReadEscapedUtf8(data, &textStart, '"', &found->text);
  if (!found->found) *found = WineRegistryString();
}

// The user's security identifier, the last name of user.reg's root; "" when not told.
std::string UserSid(std::string_view userRegText) {
  size_t start = 0;
  while (start < userRegText.size()) {
    size_t end = userRegText.find('\n', start);
    if (end == std::string_view::npos) end = userRegText.size();
    std::string_view line = userRegText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') return "";
    if (line.substr(0, kUserRootLine.size()) == kUserRootLine) {
      const std::string_view root = line.substr(kUserRootLine.size());
      const size_t slash = root.rfind('\\');
      return std::string(slash == std::string_view::npos ? root : root.substr(slash + 1));
    }
    start = end + 1;
  }
  return "";
}

// A registry string with its variables expanded; "" when missing or not expandable.
std::string ExpandedValue(std::string_view systemRegText, std::string_view userRegText,
                          std::string_view key, std::string_view valueName, int depth);

// ExpandWineVariables, where a value that the expansion reads may itself be
// expanded only depth more times: a value that names itself ends there.
std::string Expand(std::string_view text, std::string_view systemRegText,
                   std::string_view userRegText, int depth) {
  std::string expanded;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('%', at);
    const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    // A "%" without a partner, or "%%", stays as it is, as Windows leaves it.
    if (close == std::string_view::npos || close == open + 1) {
      const size_t end = close == std::string_view::npos ? text.size() : close + 1;
      expanded.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    expanded.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    std::string value;
    if (depth > 0 && SameIgnoringCase(name, "SystemDrive")) {
      value = "C:";
    } else if (depth > 0 && (SameIgnoringCase(name, "ProgramData") ||
                             SameIgnoringCase(name, "ALLUSERSPROFILE"))) {
      value = ExpandedValue(systemRegText, userRegText, kProfileList, "ProgramData", depth - 1);
    } else if (depth > 0 && SameIgnoringCase(name, "PUBLIC")) {
      value = ExpandedValue(systemRegText, userRegText, kProfileList, "Public", depth - 1);
    } else if (depth > 0 && SameIgnoringCase(name, "USERPROFILE")) {
      const std::string sid = UserSid(userRegText);
      if (!sid.empty()) {
        value = ExpandedValue(systemRegText, userRegText, std::string(kProfileList) + "\\" + sid,
                              "ProfileImagePath", depth - 1);
      }
    }
    if (value.empty()) return "";
    expanded += value;
    at = close + 1;
  }
  return expanded;
}

std::string ExpandedValue(std::string_view systemRegText, std::string_view userRegText,
                          std::string_view key, std::string_view valueName, int depth) {
  const WineRegistryString value = FindWineRegistryString(systemRegText, key, valueName);
  if (!value.found) return "";
  return Expand(value.text, systemRegText, userRegText, depth);
}

// Deep enough for a profile folder given as %SystemDrive%\users\name.
constexpr int kExpansionDepth = 3;

}  // namespace

WineRegistryString FindWineRegistryString(std::string_view fileText, std::string_view key,
                                          std::string_view valueName) {
  const std::string_view wanted = BareKey(key);
  WineRegistryString found;
  bool inKey = false;
  size_t start = 0;
  while (start < fileText.size()) {
    size_t end = fileText.find('\n', start);
    if (end == std::string_view::npos) end = fileText.size();
    std::string_view line = fileText.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimmedLeft(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      size_t at = 1;
      std::string name;
      inKey = ReadEscapedUtf8(line, &at, ']', &name) && SameIgnoringCase(BareKey(name), wanted);
    } else if (inKey && (line.front() == '"' || line.front() == '@')) {
      ReadValueLine(line, valueName, &found);
    }
  }
  return found;
}

bool IsWin32Prefix(std::string_view systemRegText) {
  size_t start = 0;
  while (start < systemRegText.size()) {
    size_t end = systemRegText.find('\n', start);
    if (end == std::string_view::npos) end = systemRegText.size();
    std::string_view line = systemRegText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "#arch=win32") return true;
    // Wine reads the architecture before the first key only.
    if (!line.empty() && line.front() == '[') return false;
    start = end + 1;
  }
  return false;
}

std::string Wow32Key(std::string_view systemRegText, std::string_view key) {
  const std::string_view bare = BareKey(key);
  constexpr std::string_view kSoftware = "Software";
  const bool underSoftware = StartsIgnoringCase(bare, kSoftware) &&
                             (bare.size() == kSoftware.size() || bare[kSoftware.size()] == '\\');
  if (!underSoftware || IsWin32Prefix(systemRegText)) return std::string(bare);
  return std::string(bare.substr(0, kSoftware.size())) + "\\Wow6432Node" +
         std::string(bare.substr(kSoftware.size()));
}

std::string ExpandWineVariables(std::string_view text, std::string_view systemRegText,
                                std::string_view userRegText) {
  return Expand(text, systemRegText, userRegText, kExpansionDepth);
}

std::string WineKnownFolder(std::string_view systemRegText, std::string_view userRegText,
                            KnownFolder folder) {
  const WineShellFolder& shellFolder = WineShellFolderOf(folder);
  const std::string_view registry = shellFolder.common ? systemRegText : userRegText;
  WineRegistryString value = FindWineRegistryString(registry, kShellFolders, shellFolder.value);
  if (!value.found || value.text.empty()) {
    value = FindWineRegistryString(registry, kUserShellFolders, shellFolder.value);
  }
  if (!value.found || value.text.empty()) value.text = shellFolder.fallback;
  return ExpandWineVariables(value.text, systemRegText, userRegText);
}

WineDrivePath SplitDrivePath(std::string_view windowsPath) {
  std::string path(windowsPath);
  for (char& byte : path) {
    if (byte == '/') byte = '\\';
  }
  std::string_view rest = path;
  if (rest.substr(0, 4) == "\\\\?\\" || rest.substr(0, 4) == "\\??\\") rest.remove_prefix(4);
  WineDrivePath split;
  const char letter = rest.empty() ? '\0' : UpperByte(rest.front());
  if (rest.size() < 2 || letter < 'A' || letter > 'Z' || rest[1] != ':' ||
      (rest.size() > 2 && rest[2] != '\\')) {
    return split;
  }
  split.onDrive = true;
  split.drive = static_cast<char>(letter - 'A' + 'a');
  rest.remove_prefix(2);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "\" before the name
    const size_t end = rest.find('\\');
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      split.rest.resize(split.rest.empty() ? 0 : split.rest.rfind('/'));
      continue;
    }
    split.rest += "/";
    split.rest += name;
  }
  return split;
}
