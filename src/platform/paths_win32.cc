// Paths on Windows: the UTF-8 texts and paths of the tool as the UTF-16 ones
// of the Windows API, and the file a path leads to.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"
#include "text/encoding.h"

namespace win32_system {

namespace {

// Paths this long or longer are passed in the "\\?\" form: a classic path must
// fit in MAX_PATH with its terminator, and the form costs nothing for one that would.
constexpr size_t kClassicPathLimit = MAX_PATH - 1;

bool BeginsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The full path that Windows makes of path; "" when it cannot.
std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return L"";
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return L"";
  full.resize(length);
  return full;
}

// The full path in the "\\?\" form; as it stands when it is no full path ("" for "").
std::wstring InLongForm(const std::wstring& full) {
  const std::wstring longForm = LongFormName(full, L"");
  return longForm.empty() ? full : longForm;
}

// The path that the system gives the open file, through links, in its true
// letter case; "" when it gives none.
std::wstring FinalPath(HANDLE file) {
  if (FaultFires(FaultPoint::kFinalPath)) return std::wstring();
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(
      file, resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
  if (length >= resolved.size()) {
    resolved.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                       FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= resolved.size()) return std::wstring();
  resolved.resize(length);
  return resolved;
}

}  // namespace

std::wstring OpenFilePath(HANDLE file) { return FinalPath(file); }

std::wstring LongFormName(std::wstring_view full, std::wstring_view tail) {
  std::wstring name(full);
  name += tail;
  std::replace(name.begin(), name.end(), L'/', L'\\');
  if (BeginsWith(name, L"\\\\?\\") || BeginsWith(name, L"\\\\.\\")) return name;
  if (BeginsWith(name, L"\\\\")) {
    // \\server\share and more: a server and a share at least.
    const size_t server = name.find(L'\\', 2);
    if (server == 2 || server == std::wstring::npos || server + 1 == name.size()) return L"";
    return L"\\\\?\\UNC\\" + name.substr(2);
  }
  const bool letter = name.size() >= 3 && ((name[0] >= L'A' && name[0] <= L'Z') ||
                                           (name[0] >= L'a' && name[0] <= L'z'));
  if (letter && name[1] == L':' && name[2] == L'\\') return L"\\\\?\\" + name;
  return L"";
}

std::wstring ShownName(std::wstring_view name) {
  std::wstring classic;
  if (BeginsWith(name, L"\\\\?\\UNC\\")) {
    classic = L"\\\\" + std::wstring(name.substr(8));
  } else if (BeginsWith(name, L"\\\\?\\")) {
    classic = name.substr(4);
  } else {
    return std::wstring(name);
  }
  // Only a classic path within the limit reaches the same file.
  return classic.size() < kClassicPathLimit && LongFormName(classic, L"") == name
             ? classic
             : std::wstring(name);
}

std::wstring ComposedName(const std::wstring& base, std::wstring_view tail) {
  std::wstring composed = base;
  composed += tail;
  // "\\?\" paths are taken as they stand; the system makes the others full.
  const std::wstring longForm = LongFormName(
      BeginsWith(composed, L"\\\\?\\") ? composed : FullPath(composed), L"");
  return longForm.empty() ? composed : longForm;
}

// The path of the file that path leads to, through links, in its true letter
// case and without "." or ".."; "" when nothing is there. A volume that cannot
// tell the path of an open file (a RAM disk, some mounted volumes) gives the
// full path as given.
std::wstring ResolvedPath(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring resolved = FinalPath(file);
  CloseHandle(file);
  // In the form the system gives, so that records are named alike either way.
  if (resolved.empty()) resolved = InLongForm(FullPath(path));
  return resolved.empty() ? path : resolved;
}

// The part of path up to and including its last "\" or ":"; "" when it has
// neither.
std::wstring WideFolderPrefix(const std::wstring& path) {
  const size_t end = path.find_last_of(L"\\:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

}  // namespace win32_system

using namespace win32_system;

std::wstring WideText(std::string_view utf8) {
  const std::u16string utf16 = Utf16FromUtf8(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Utf8Text(std::wstring_view wide) {
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

std::wstring WidePath(std::string_view path) {
  std::wstring wide = WideText(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (BeginsWith(wide, L"\\\\?\\") || BeginsWith(wide, L"\\\\.\\")) return wide;
  // The "\\?\" form is taken as it stands: "." and ".." must be resolved first.
  const std::wstring full = FullPath(wide);
  if (full.size() < kClassicPathLimit) return wide;
  const std::wstring longForm = InLongForm(full);
  return longForm == full ? wide : longForm;
}

std::string SimulatorPath(std::string_view folder) { return std::string(folder); }

std::string SimulatorFullPath(std::string_view folder) {
  if (!IsPossiblePath(folder)) return "";
  std::wstring wide = WideText(folder);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  const std::wstring full = FullPath(wide);
  return full.empty() ? std::string() : Utf8Text(full);
}

std::string FullFilePath(std::string_view path) {
  const std::string full = SimulatorFullPath(path);
  return full.empty() ? std::string(path) : full;
}
