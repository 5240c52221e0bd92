// Who made a file, and folders that only SYSTEM and Administrators may reach,
// on Windows: what an elevated run needs to trust what it finds.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// A token information of a variable size, of the process's own token; empty when it cannot
// be had.
std::vector<BYTE> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> information(size);
  if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size)) {
    information.clear();
  }
  CloseHandle(token);
  return information;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return sid != nullptr && IsValidSid(sid) && IsWellKnownSid(sid, type);
}

bool IsSystemOrAdministrators(PSID sid) {
  return IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

bool RunningUnderWine() {
  const HMODULE system = GetModuleHandleW(L"ntdll.dll");
  return system != nullptr && GetProcAddress(system, "wine_get_version") != nullptr;
}

FARPROC SystemFunction(const wchar_t* library, const char* name) {
  // Only from the system folder: a DLL of that name beside the tool or in the current folder
  // is never loaded.
  HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module == nullptr ? nullptr : GetProcAddress(module, name);
}

bool RunsElevated() {
  if (ElevatedByTest()) return true;
  // Wine gives every program the one full token of its user: no program of the same user
  // runs with fewer rights to be kept out, and wine keeps no ACL on a Unix file system.
  if (RunningUnderWine()) return false;
  const std::vector<BYTE> information = TokenInformation(TokenElevation);
  return information.size() >= sizeof(TOKEN_ELEVATION) &&
         reinterpret_cast<const TOKEN_ELEVATION*>(information.data())->TokenIsElevated != 0;
}

bool IsOwnedByThisUser(HANDLE file) {
  if (FaultFires(FaultPoint::kForeignOwner)) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &security) != ERROR_SUCCESS) {
    return false;
  }
  // The user, or the owner that the token gives what this process makes: an elevated
  // administrator's files belong to the Administrators group.
  const std::vector<BYTE> user = TokenInformation(TokenUser);
  const std::vector<BYTE> defaultOwner = TokenInformation(TokenOwner);
  const bool ours =
      owner != nullptr && IsValidSid(owner) &&
      ((user.size() >= sizeof(TOKEN_USER) &&
        EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
       (defaultOwner.size() >= sizeof(TOKEN_OWNER) &&
        EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner)));
  LocalFree(security);
  return ours;
}

bool GrantsOnlySystemAndAdministrators(PSECURITY_DESCRIPTOR security) {
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (security == nullptr || !GetSecurityDescriptorOwner(security, &owner, &ownerDefaulted) ||
      !IsSystemOrAdministrators(owner)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL daclDefaulted = FALSE;
  PACL dacl = nullptr;
  // No DACL at all grants everyone everything.
  if (!GetSecurityDescriptorDacl(security, &present, &dacl, &daclDefaulted) || !present ||
      dacl == nullptr) {
    return false;
  }
  for (DWORD at = 0; at < dacl->AceCount; ++at) {
    void* entry = nullptr;
    if (!GetAce(dacl, at, &entry)) return false;
    const BYTE type = static_cast<ACE_HEADER*>(entry)->AceType;
    if (type == ACCESS_DENIED_ACE_TYPE) continue;
    // Whatever else grants something, to anyone else, in any form, keeps the folder from being
    // theirs alone.
    if (type != ACCESS_ALLOWED_ACE_TYPE ||
        !IsSystemOrAdministrators(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart)) {
      return false;
    }
  }
  return true;
}

bool MakeAdministratorsOnlyFolder(const std::wstring& path) {
  // Owned by the Administrators group, not by the user, whose other programs could otherwise
  // change the ACL as its owner; nothing inherited from the folder above.
  const std::wstring securities[] = {std::wstring(L"O:BA") + kAdministratorsOnlyAccess,
                                     kAdministratorsOnlyAccess};
  for (const std::wstring& text : securities) {
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &security, nullptr)) {
      return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, security, FALSE};
    const bool made = CreateDirectoryW(path.c_str(), &attributes) != 0;
    const DWORD error = GetLastError();
    LocalFree(security);
    if (made) return true;
    // A token that may not make the group the owner makes the folder its own (the
    // Administrators group all the same for an administrator, unless a policy says otherwise).
    if (error != ERROR_INVALID_OWNER) return false;
  }
  return false;
}

bool IsAdministratorsOnly(HANDLE folder) {
  PSECURITY_DESCRIPTOR security = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &security) != ERROR_SUCCESS) {
    return false;
  }
  const bool only = GrantsOnlySystemAndAdministrators(security);
  LocalFree(security);
  return only;
}

}  // namespace win32_system
