// The registry of a wine prefix as its files keep it (system.reg for
// HKEY_LOCAL_MACHINE, user.reg for HKEY_CURRENT_USER), read as wine reads
// them: plain functions over a file's text, so that every form a file can
// take is reachable without files. Anything malformed reads as missing.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

/// A string value found in a registry file.
struct WineRegistryString {
  bool found = false;       // false: the key or the value is missing, no text, or malformed
  bool expandable = false;  // REG_EXPAND_SZ: it may hold %variables%
  std::string text;         // in UTF-8, up to its first NUL character
};

/// The REG_SZ or REG_EXPAND_SZ value valueName ("" for the key's default
/// value) of key, names separated by one "\" and matched in any letter case,
/// in the text of a registry file; where a key or value is there twice, the
/// last one counts, as when wine loads the file.
WineRegistryString FindWineRegistryString(std::string_view fileText, std::string_view key,
                                          std::string_view valueName);

/// True when system.reg's text is that of a 32-bit prefix ("#arch=win32").
bool IsWin32Prefix(std::string_view systemRegText);

/// The key of system.reg that a 32-bit program reaches as HKEY_LOCAL_MACHINE\key:
/// under "Software\Wow6432Node" for a key under "Software" in a 64-bit prefix,
/// else key itself.
std::string Wow32Key(std::string_view systemRegText, std::string_view key);

/// The text with the %variables% that wine sets from its registry
/// (ProgramData, ALLUSERSPROFILE, PUBLIC, USERPROFILE, SystemDrive) replaced;
/// "" when it names another, or one the registry does not tell.
std::string ExpandWineVariables(std::string_view text, std::string_view systemRegText,
                                std::string_view userRegText);

/// The Windows path of the known folder as wine's shell finds it: the value of
/// "Shell Folders", else that of "User Shell Folders" expanded, else wine's
/// default; "" when none of them can be had.
std::string WineKnownFolder(std::string_view systemRegText, std::string_view userRegText,
                            KnownFolder folder);

/// A Windows path on a drive: its letter in lower case, as wine names the
/// drive's link in dosdevices, and the names of the folders under its root.
struct WineDrivePath {
  bool onDrive = false;  // false for a path with no drive letter (relative, UNC, device)
  char drive = 0;
  std::string rest;      // the names below the drive's root, each after a "/"; "" for the root
};

/// The path's drive and the folders under it, "." and ".." taken as Windows
/// takes them and "/" read as "\".
WineDrivePath SplitDrivePath(std::string_view windowsPath);
