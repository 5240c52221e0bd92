// Links and junctions on the way to a file that an elevated run must not write through,
// on Windows.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_library_win32.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

struct OwnerFunctions {
  decltype(&GetSecurityInfo) getSecurityInfo =
      SystemFunction<decltype(GetSecurityInfo)>(L"advapi32.dll", "GetSecurityInfo");
  decltype(&IsValidSid) isValidSid =
      SystemFunction<decltype(IsValidSid)>(L"advapi32.dll", "IsValidSid");
  decltype(&IsWellKnownSid) isWellKnownSid =
      SystemFunction<decltype(IsWellKnownSid)>(L"advapi32.dll", "IsWellKnownSid");
  decltype(&EqualSid) equalSid = SystemFunction<decltype(EqualSid)>(L"advapi32.dll", "EqualSid");

  bool complete() const {
    return getSecurityInfo != nullptr && isValidSid != nullptr && isWellKnownSid != nullptr &&
           equalSid != nullptr;
  }
};

// The owner of an open file (opened with READ_CONTROL), in the security it came with, which
// the caller frees with LocalFree; nullptr when it cannot be had.
PSID OwnerOf(const OwnerFunctions& f, HANDLE file, PSECURITY_DESCRIPTOR* security) {
  PSID owner = nullptr;
  *security = nullptr;
  if (f.getSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, security) != ERROR_SUCCESS) {
    return nullptr;
  }
  return owner != nullptr && f.isValidSid(owner) ? owner : nullptr;
}

// True when the open link was made by SYSTEM, the Administrators group, this user, or the
// owner of target, what the link leads to (INVALID_HANDLE_VALUE when it leads nowhere).
bool MayFollow(HANDLE link, HANDLE target) {
  static const OwnerFunctions functions;
  if (!functions.complete()) return false;
  if (IsOwnedByThisUser(link)) return true;
  PSECURITY_DESCRIPTOR linkSecurity = nullptr;
  const PSID linkOwner = OwnerOf(functions, link, &linkSecurity);
  bool trusted = linkOwner != nullptr && (functions.isWellKnownSid(linkOwner, WinLocalSystemSid) ||
                                          functions.isWellKnownSid(linkOwner,
                                                                   WinBuiltinAdministratorsSid));
  if (!trusted && linkOwner != nullptr && target != INVALID_HANDLE_VALUE) {
    PSECURITY_DESCRIPTOR targetSecurity = nullptr;
    const PSID targetOwner = OwnerOf(functions, target, &targetSecurity);
    trusted = targetOwner != nullptr && functions.equalSid(linkOwner, targetOwner);
    LocalFree(targetSecurity);
  }
  LocalFree(linkSecurity);
  return trusted;
}

// True when the open file is a symbolic link or a junction; other reparse points (a cloud
// placeholder, a deduplicated file) lead nowhere else.
bool IsLink(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
          tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The link at path, when there is one that must not be followed.
bool IsUntrustedLink(const std::wstring& path) {
  const HANDLE link =
      CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                  nullptr);
  if (link == INVALID_HANDLE_VALUE) return true;
  bool untrusted = false;
  if (IsLink(link)) {
    const HANDLE target = CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    untrusted = !MayFollow(link, target);
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  }
  CloseHandle(link);
  return untrusted;
}

}  // namespace

}  // namespace win32_system

using namespace win32_system;

LinksOnPath CheckLinksOnPath(std::string_view path) {
  LinksOnPath result;
  if (!RunsElevated()) return result;
  const std::wstring wide = WidePath(path);
  std::vector<wchar_t> full(32768);
  const DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return result;
  const std::wstring whole(full.data(), length);
  // Each name on the way as the system reaches it, through the links before it. The root
  // (a drive, a share, the "\\?\" form) is where a walk starts.
  size_t start = whole.starts_with(L"\\\\") ? whole.find(L'\\', 4) : whole.find(L'\\');
  while (start != std::wstring::npos && start < whole.size()) {
    const size_t end = whole.find(L'\\', start + 1);
    const std::wstring prefix = whole.substr(0, end);
    const DWORD attributes = GetFileAttributesW(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) break;
    if (FaultFires(FaultPoint::kForeignLink) ||
        ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsUntrustedLink(prefix))) {
      result.untrustedLink = Utf8Text(prefix);
      return result;
    }
    start = end;
  }
  BY_HANDLE_FILE_INFORMATION information;
  FileVersion version;
  if (FileIdentity(whole, &information, &version)) {
    result.reached.volume = version.volume;
    result.reached.index = version.index;
    result.reached.indexHigh = version.indexHigh;
  }
  return result;
}
