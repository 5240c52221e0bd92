// The system's DLLs beyond kernel32 and msvcrt, loaded at run time from the system folder alone.
// The tool often runs elevated from a product folder that users may write to: a DLL planted
// there under a system DLL's name must never be loaded. The .exe imports kernel32 and msvcrt
// alone, which Windows always takes from the system folder; every other DLL, and every DLL those
// need, comes through here.
#pragma once

#include <windows.h>

#include <shtypes.h>

#include <string>

/// Limits where this process looks for DLLs to the system folder, for every DLL that anything
/// in it loads from now on; called first thing at start-up. False where Windows cannot (before
/// Windows 8 without its update KB2533623): SystemProcedure still loads from the system folder.
bool LimitDllSearchToSystemFolder();

/// The message an elevated run ends with, status 1, where the DLL search could not be limited
/// (searchLimited: what LimitDllSearchToSystemFolder returned): DLLs that system DLLs load later
/// would still be looked for in the tool's folder first. "" when the run may go on.
std::string OpenDllSearchRefusal(bool searchLimited);

/// The function name of the system DLL library ("advapi32.dll"), which is loaded, with the DLLs
/// it needs, from the system folder only and stays loaded; nullptr when either is missing.
FARPROC SystemProcedure(const wchar_t* library, const char* name);

/// SystemProcedure as a pointer of the function's own type:
/// SystemFunction<decltype(RegCloseKey)>(L"advapi32.dll", "RegCloseKey").
template <typename Function>
Function* SystemFunction(const wchar_t* library, const char* name) {
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<Function*>(
      reinterpret_cast<void (*)()>(SystemProcedure(library, name)));
}

/// The path of the shell's known folder id (FOLDERID_ProgramData); "" when it cannot be had.
std::wstring ShellKnownFolder(const KNOWNFOLDERID& id);
