// The resources of the built sceneryreg.exe, read the way Explorer's file
// properties and installers read them: the version information and the
// application manifest.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <winver.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/process.h"

namespace {

// The block of version information of the file at path; empty when it has none.
std::vector<char> VersionBlock(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// A string value of the first language that the block's translation table names, as
// installers look it up; "(none)" when there is no such value.
std::string StringValue(std::vector<char>& block, const std::string& name) {
  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 2 * sizeof(WORD)) {
    return "(none)";
  }
  char query[64];
  snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
  char* value = nullptr;
  if (!VerQueryValueA(block.data(), (query + name).c_str(), reinterpret_cast<void**>(&value),
                      &length) ||
      length == 0) {
    return "(none)";
  }
  return std::string(value);
}

std::string VersionText(DWORD mostSignificant, DWORD leastSignificant) {
  return std::to_string(HIWORD(mostSignificant)) + "." + std::to_string(LOWORD(mostSignificant)) +
         "." + std::to_string(HIWORD(leastSignificant)) + "." +
         std::to_string(LOWORD(leastSignificant));
}

TEST(VersionInfoTest, NamesTheProductAndTheProjectVersion) {
  std::vector<char> block = VersionBlock(ToolPath());
  ASSERT_FALSE(block.empty()) << ToolPath() << " holds no version information";

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(VersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS),
            SCENERYREG_VERSION ".0");
  EXPECT_EQ(VersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
            SCENERYREG_VERSION ".0");
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(StringValue(block, "ProductName"), "sceneryreg");
  EXPECT_EQ(StringValue(block, "ProductVersion"), SCENERYREG_VERSION);
  EXPECT_EQ(StringValue(block, "FileVersion"), SCENERYREG_VERSION);
  EXPECT_EQ(StringValue(block, "OriginalFilename"), "sceneryreg.exe");
  EXPECT_EQ(StringValue(block, "FileDescription"), SCENERYREG_DESCRIPTION);
  EXPECT_EQ(StringValue(block, "LegalCopyright").rfind("Copyright (C) ", 0), 0u);
}

BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST(ManifestTest, RunsAsInvokerOnEveryWindowsSinceVista) {
  const HMODULE tool = LoadLibraryExA(ToolPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(tool, nullptr) << ToolPath();
  // A second manifest (say, a default one from the toolchain) would leave it open which one counts.
  int manifests = 0;
  EnumResourceNamesA(tool, RT_MANIFEST, CountName, reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);

  const HRSRC resource = FindResourceA(tool, MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_NE(resource, nullptr);
  const HGLOBAL loaded = LoadResource(tool, resource);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(tool, resource));
  FreeLibrary(tool);

  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
            std::string::npos);
  const char* const supportedSystems[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const char* id : supportedSystems) {
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos)
        << id;
  }
}

TEST(ManifestTest, LoaderAcceptsIt) {
  // A manifest the loader cannot parse stops the .exe from starting on Windows
  // ("side-by-side configuration is incorrect"); the activation context is built
  // by the same parser.
  const std::string path = ToolPath();
  ACTCTXA context = {};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path.c_str();
  context.lpResourceName = MAKEINTRESOURCEA(1);
  const HANDLE activation = CreateActCtxA(&context);
  ASSERT_NE(activation, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  ReleaseActCtx(activation);
}

}  // namespace
