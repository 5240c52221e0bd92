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
#include "platform/system_library_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

template <typename Function>
Function* Advapi32(const char* name) {
  return SystemFunction<Function>(L"advapi32.dll", name);
}

// advapi32's security functions, loaded from the system folder alone. Every Windows has them
// all; where one is missing, what it would tell is not trusted.
struct SecurityFunctions {
  decltype(&OpenProcessToken) openProcessToken =
      Advapi32<decltype(OpenProcessToken)>("OpenProcessToken");
  decltype(&GetTokenInformation) getTokenInformation =
      Advapi32<decltype(GetTokenInformation)>("GetTokenInformation");
  decltype(&IsValidSid) isValidSid = Advapi32<decltype(IsValidSid)>("IsValidSid");
  decltype(&IsWellKnownSid) isWellKnownSid = Advapi32<decltype(IsWellKnownSid)>("IsWellKnownSid");
  decltype(&EqualSid) equalSid = Advapi32<decltype(EqualSid)>("EqualSid");
  decltype(&GetSecurityInfo) getSecurityInfo =
      Advapi32<decltype(GetSecurityInfo)>("GetSecurityInfo");
  decltype(&GetSecurityDescriptorOwner) getSecurityDescriptorOwner =
      Advapi32<decltype(GetSecurityDescriptorOwner)>("GetSecurityDescriptorOwner");
  decltype(&GetSecurityDescriptorDacl) getSecurityDescriptorDacl =
      Advapi32<decltype(GetSecurityDescriptorDacl)>("GetSecurityDescriptorDacl");
  decltype(&GetAce) getAce = Advapi32<decltype(GetAce)>("GetAce");
  decltype(&GetLengthSid) getLengthSid = Advapi32<decltype(GetLengthSid)>("GetLengthSid");
  decltype(&CreateWellKnownSid) createWellKnownSid =
      Advapi32<decltype(CreateWellKnownSid)>("CreateWellKnownSid");
  decltype(&ConvertStringSecurityDescriptorToSecurityDescriptorW) describeSecurity =
      Advapi32<decltype(ConvertStringSecurityDescriptorToSecurityDescriptorW)>(
          "ConvertStringSecurityDescriptorToSecurityDescriptorW");

  bool complete() const {
    return openProcessToken != nullptr && getTokenInformation != nullptr &&
           isValidSid != nullptr && isWellKnownSid != nullptr && equalSid != nullptr &&
           getSecurityInfo != nullptr && getSecurityDescriptorOwner != nullptr &&
           getSecurityDescriptorDacl != nullptr && getAce != nullptr &&
           getLengthSid != nullptr && createWellKnownSid != nullptr &&
           describeSecurity != nullptr;
  }
};

// The security functions; nullptr when any is missing.
const SecurityFunctions* Security() {
  static const SecurityFunctions functions;
  return functions.complete() ? &functions : nullptr;
}

// A token information of a variable size, of the process's own token; empty when it cannot
// be had.
std::vector<BYTE> TokenInformation(const SecurityFunctions& security,
                                   TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!security.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  security.getTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> information(size);
  if (size == 0 ||
      !security.getTokenInformation(token, kind, information.data(), size, &size)) {
    information.clear();
  }
  CloseHandle(token);
  return information;
}

bool IsWellKnown(const SecurityFunctions& security, PSID sid, WELL_KNOWN_SID_TYPE type) {
  return sid != nullptr && security.isValidSid(sid) && security.isWellKnownSid(sid, type);
}

// The flags of an entry that passes it on to what a folder holds.
constexpr BYTE kPassedOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;

bool IsSystemOrAdministrators(const SecurityFunctions& security, PSID sid) {
  return IsWellKnown(security, sid, WinLocalSystemSid) ||
         IsWellKnown(security, sid, WinBuiltinAdministratorsSid);
}

}  // namespace

bool RunningUnderWine() {
  const HMODULE system = GetModuleHandleW(L"ntdll.dll");
  return system != nullptr && GetProcAddress(system, "wine_get_version") != nullptr;
}

bool RunsElevated() {
  if (ElevatedByTest()) return true;
  // Wine gives every program the one full token of its user: no program of the same user
  // runs with fewer rights to be kept out, and wine keeps no ACL on a Unix file system.
  if (RunningUnderWine()) return false;
  const SecurityFunctions* security = Security();
  if (security == nullptr) return false;
  const std::vector<BYTE> information = TokenInformation(*security, TokenElevation);
  return information.size() >= sizeof(TOKEN_ELEVATION) &&
         reinterpret_cast<const TOKEN_ELEVATION*>(information.data())->TokenIsElevated != 0;
}

namespace {

// The owner of the open object (opened with READ_CONTROL), copied out; empty when it cannot
// be had.
std::vector<BYTE> OwnerOf(const SecurityFunctions& f, HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  if (f.getSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &security) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<BYTE> copy;
  if (owner != nullptr && f.isValidSid(owner)) {
    const auto* bytes = static_cast<const BYTE*>(owner);
    copy.assign(bytes, bytes + f.getLengthSid(owner));
  }
  LocalFree(security);
  return copy;
}

// True when owner is the user, or the owner that the token gives what this process makes: an
// elevated administrator's files belong to the Administrators group.
bool IsThisUser(const SecurityFunctions& f, PSID owner) {
  const std::vector<BYTE> user = TokenInformation(f, TokenUser);
  const std::vector<BYTE> defaultOwner = TokenInformation(f, TokenOwner);
  return (user.size() >= sizeof(TOKEN_USER) &&
          f.equalSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
         (defaultOwner.size() >= sizeof(TOKEN_OWNER) &&
          f.equalSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner));
}

// True when the volume of the open file keeps owners and ACLs (not FAT).
bool KeepsOwners(HANDLE file) {
  if (FaultFires(FaultPoint::kNoOwnersKept)) return false;
  DWORD flags = 0;
  // A volume that cannot say is taken to keep them: its owners are then checked.
  return !GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                         0) ||
         (flags & FILE_PERSISTENT_ACLS) != 0;
}

}  // namespace

bool IsOwnedByThisUser(HANDLE file) {
  const SecurityFunctions* functions = Security();
  if (FaultFires(FaultPoint::kForeignOwner) || functions == nullptr) return false;
  std::vector<BYTE> owner = OwnerOf(*functions, file);
  return !owner.empty() && IsThisUser(*functions, owner.data());
}

bool MayOwnAReplacedCopy(HANDLE file, const std::wstring& folder) {
  // The copy is the old file itself, and keeps its owner: Administrators after an elevated
  // replace, something synthetic on a share; FAT keeps none.
  if (!KeepsOwners(file)) return true;
  const SecurityFunctions* functions = Security();
  if (FaultFires(FaultPoint::kForeignOwner) || functions == nullptr) return false;
  const SecurityFunctions& f = *functions;
  std::vector<BYTE> owner = OwnerOf(f, file);
  if (FaultFires(FaultPoint::kAdministratorsOwner)) {
    owner.assign(SECURITY_MAX_SID_SIZE, 0);
    DWORD size = SECURITY_MAX_SID_SIZE;
    if (!f.createWellKnownSid(WinBuiltinAdministratorsSid, nullptr, owner.data(), &size))
      owner.clear();
  }
  if (owner.empty()) return false;
  if (IsThisUser(f, owner.data()) || IsSystemOrAdministrators(f, owner.data())) return true;
  const HANDLE opened = CreateFileW(folder.c_str(), READ_CONTROL, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> folderOwner = OwnerOf(f, opened);
  CloseHandle(opened);
  return !folderOwner.empty() && f.equalSid(owner.data(), folderOwner.data());
}

bool GrantsOnlySystemAndAdministrators(PSECURITY_DESCRIPTOR security) {
  const SecurityFunctions* functions = Security();
  if (functions == nullptr) return false;
  const SecurityFunctions& f = *functions;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (security == nullptr || !f.getSecurityDescriptorOwner(security, &owner, &ownerDefaulted) ||
      !IsSystemOrAdministrators(f, owner)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL daclDefaulted = FALSE;
  PACL dacl = nullptr;
  // No DACL at all grants everyone everything.
  if (!f.getSecurityDescriptorDacl(security, &present, &dacl, &daclDefaulted) || !present ||
      dacl == nullptr) {
    return false;
  }
  for (DWORD at = 0; at < dacl->AceCount; ++at) {
    void* entry = nullptr;
    if (!f.getAce(dacl, at, &entry)) return false;
    const BYTE type = static_cast<ACE_HEADER*>(entry)->AceType;
    if (type == ACCESS_DENIED_ACE_TYPE) continue;
    // Whatever else grants something, to anyone else, in any form, keeps the folder from being
    // theirs alone; but Users may list the folder itself.
    if (type != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    const PSID grantee = &allowed->SidStart;
    const bool listsOnly = IsWellKnown(f, grantee, WinBuiltinUsersSid) &&
                           (allowed->Mask & ~DWORD{FILE_LIST_DIRECTORY | SYNCHRONIZE}) == 0 &&
                           (allowed->Header.AceFlags & kPassedOn) == 0;
    if (!IsSystemOrAdministrators(f, grantee) && !listsOnly) return false;
  }
  return true;
}

bool MakeAdministratorsOnlyFolder(const std::wstring& path) {
  const SecurityFunctions* functions = Security();
  if (functions == nullptr) return false;
  // Owned by the Administrators group, not by the user, whose other programs could otherwise
  // change the ACL as its owner; nothing inherited from the folder above.
  const std::wstring securities[] = {std::wstring(L"O:BA") + kAdministratorsOnlyAccess,
                                     kAdministratorsOnlyAccess};
  for (const std::wstring& text : securities) {
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!functions->describeSecurity(text.c_str(), SDDL_REVISION_1, &security, nullptr)) {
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
  const SecurityFunctions* functions = Security();
  if (functions == nullptr) return false;
  PSECURITY_DESCRIPTOR security = nullptr;
  if (functions->getSecurityInfo(folder, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, &security) != ERROR_SUCCESS) {
    return false;
  }
  const bool only = GrantsOnlySystemAndAdministrators(security);
  LocalFree(security);
  return only;
}

}  // namespace win32_system
