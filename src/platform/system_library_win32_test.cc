// The system's DLLs come from the system folder, also where Windows knows no search flags.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "platform/fault.h"
#include "platform/system_library_win32.h"
#include "testing/fault_injection.h"

namespace {

std::wstring Lowered(std::wstring text) {
  for (wchar_t& character : text) character = static_cast<wchar_t>(std::towlower(character));
  return text;
}

// The folder of the module that holds the code at address, in lower case.
std::wstring FolderOfModuleAt(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return L"";
  }
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring folder(path, length);
  return Lowered(folder.substr(0, folder.find_last_of(L'\\')));
}

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH];
  return Lowered(std::wstring(path, GetSystemDirectoryW(path, MAX_PATH)));
}

struct SystemFunctionCase {
  const wchar_t* library;
  const char* name;
};

// By the search flag, or by the full path as on a Windows that does not know the flag.
class SystemLibraryTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { ClearFaults(); }
  FARPROC Lookup(const wchar_t* library, const char* name) {
    if (GetParam()) ArmFault(FaultPoint::kSearchFlagsUnsupported);
    return SystemProcedure(library, name);
  }
};

TEST_P(SystemLibraryTest, FunctionsComeFromTheSystemFolder) {
  const SystemFunctionCase cases[] = {
      {L"advapi32.dll", "RegOpenKeyExW"},
      {L"shell32.dll", "SHGetKnownFolderPath"},
      {L"ole32.dll", "CoTaskMemFree"},
      {L"user32.dll", "CharUpperW"},
  };
  for (const SystemFunctionCase& wanted : cases) {
    SCOPED_TRACE(wanted.name);
    const FARPROC found = Lookup(wanted.library, wanted.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FolderOfModuleAt(reinterpret_cast<const void*>(found)), SystemFolder());
  }
}

TEST_P(SystemLibraryTest, WhatIsMissingIsNull) {
  EXPECT_EQ(Lookup(L"advapi32.dll", "NoSuchFunction"), nullptr);
  EXPECT_EQ(Lookup(L"sceneryreg-no-such-library.dll", "RegOpenKeyExW"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ByFlagAndByFullPath, SystemLibraryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& byFullPath) {
                           return byFullPath.param ? "ByFullPath" : "ByFlag";
                         });

// Where Windows cannot limit the DLL search for good, an elevated run ends before it loads
// anything; a run without elevation goes on, as the folder it starts from is its own.
TEST(DllSearchTest, ElevatedRunEndsWhereTheSearchCannotBeLimited) {
  const struct {
    const char* what;
    bool flagMissing;
    bool elevated;
    bool refused;
  } cases[] = {
      {"limited, elevated", false, true, false},
      {"limited, without elevation", false, false, false},
      {"no SetDefaultDllDirectories, elevated", true, true, true},
      {"no SetDefaultDllDirectories, without elevation", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.flagMissing) ArmFault(FaultPoint::kDllDirectoriesUnsupported);
    if (c.elevated) CountRunAsElevated();
    const bool limited = LimitDllSearchToSystemFolder();
    EXPECT_EQ(limited, !c.flagMissing);
    const std::string refusal = OpenDllSearchRefusal(limited);
    ClearFaults();
    EXPECT_EQ(refusal.empty(), !c.refused);
    if (c.refused) {
      EXPECT_NE(refusal.find("KB2533623"), std::string::npos) << refusal;
    }
  }
  EXPECT_TRUE(LimitDllSearchToSystemFolder());
}

TEST(SystemFunctionTest, TypedAsTheFunctionItIs) {
  const auto charUpper = SystemFunction<decltype(CharUpperW)>(L"user32.dll", "CharUpperW");
  ASSERT_NE(charUpper, nullptr);
  wchar_t text[] = L"scenery";
  charUpper(text);
  EXPECT_EQ(std::wstring(text), L"SCENERY");
}

}  // namespace
