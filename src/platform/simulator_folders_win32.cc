// The folders where programs keep their data, on Windows: asked of the shell
// and of the registry.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/system_library_win32.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace {

// A string value as the registry holds it, without a NUL that ends it or stands inside it.
std::wstring TextBeforeNul(std::wstring text) {
  const size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

// The REG_SZ or REG_EXPAND_SZ value of the open key, the latter expanded; false when missing.
bool ReadStringValue(HKEY key, const std::wstring& valueName, std::wstring* text) {
  // Looked up on the first call and kept for later ones; without the function, a value counts as
  // missing.
  static const auto queryValue =
      SystemFunction<decltype(RegQueryValueExW)>(L"advapi32.dll", "RegQueryValueExW");
  if (queryValue == nullptr) return false;
  // Each round asks for the size first and the data second. After four rounds a value that still
  // outgrows its buffer counts as missing, so the loop cannot run on forever.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (queryValue(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return false;
    }
    // Sizes are in bytes: 30 bytes give 15 characters plus a spare one. The spare keeps the buffer
    // from being empty and leaves room for the last byte of an odd size.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD filled = size;
    const LONG read = queryValue(key, valueName.c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &filled);
    // The value may grow between the two questions: ask again.
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // Cut to what the second call wrote, which can be less than the first one announced. The
    // registry does not promise a closing NUL, so the text is then cut at the first NUL if it has
    // one.
    data.resize(filled / sizeof(wchar_t));
    data = TextBeforeNul(std::move(data));
    if (type == REG_SZ) {
      *text = std::move(data);
      return true;
    }
    // Without a buffer the call returns the number of characters needed, the closing NUL included.
    const DWORD needed = ExpandEnvironmentStringsW(data.c_str(), nullptr, 0);
    if (needed == 0) return false;
    std::wstring expanded(needed, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(data.c_str(), expanded.data(), needed);
    // A length above needed means that the environment grew between the two calls; the value then
    // fails instead of coming back incomplete.
    if (length == 0 || length > needed) return false;
    *text = TextBeforeNul(std::move(expanded));
    return true;
  }
  return false;
}

}  // namespace

std::string KnownFolderPath(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::kProgramData:
      return Utf8Text(ShellKnownFolder(FOLDERID_ProgramData));
    case KnownFolder::kRoamingAppData:
      return Utf8Text(ShellKnownFolder(FOLDERID_RoamingAppData));
    case KnownFolder::kLocalAppData:
      return Utf8Text(ShellKnownFolder(FOLDERID_LocalAppData));
    case KnownFolder::kDocuments:
      return Utf8Text(ShellKnownFolder(FOLDERID_Documents));
  }
  return "";
}

std::string ResolvedFolder(std::string_view folder) {
  // A zero byte must be caught here, since Windows calls would read the path only up to it and
  // could resolve another folder.
  if (!IsPossiblePath(folder)) return "";
  const std::wstring resolved = win32_system::ResolvedPath(WidePath(folder));
  return resolved.empty() ? "" : Utf8Text(win32_system::WithoutLongForm(resolved));
}

std::string RegistryFolderPath(RegistryRoot root, std::string_view key,
                               std::string_view valueName) {
  static const auto openKey =
      SystemFunction<decltype(RegOpenKeyExW)>(L"advapi32.dll", "RegOpenKeyExW");
  static const auto closeKey =
      SystemFunction<decltype(RegCloseKey)>(L"advapi32.dll", "RegCloseKey");
  if (openKey == nullptr || closeKey == nullptr) return "";
  HKEY rootKey = root == RegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY opened = nullptr;
  // The 32-bit view is asked for by name, so a 64-bit build finds the keys that 32-bit programs
  // write under HKEY_LOCAL_MACHINE\Software.
  if (openKey(rootKey, WideText(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS) {
    return "";
  }
  std::wstring text;
  const bool found = ReadStringValue(opened, WideText(valueName), &text);
  // Closed before the result is looked at, so a missing value leaves no handle open either.
  closeKey(opened);
  return found ? Utf8Text(text) : "";
}
