/*
 * Answers the platform questions of the tests for Windows, and for wine where the two differ. One
 * file at a time can be held closed to others: its handle stays in heldFile from
 * HoldWithoutSharing to ReleaseHeldFile.
 */
#include "testing/test_platform.h"

#include <windows.h>

#include <filesystem>

#include "platform/win32_internal.h"

void DetachStandardInput() {
  HANDLE null = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // The handle stays open on purpose, as the process's standard input now refers to it.
  if (null != INVALID_HANDLE_VALUE) SetStdHandle(STD_INPUT_HANDLE, null);
}

std::string ToolVisiblePath(const std::string& path) {
  std::string visible = path;
  for (char& letter : visible)
    if (letter == '/') letter = '\\';
  // "/tmp/a" becomes "Z:\tmp\a"; a path that begins otherwise only has its slashes turned.
  if (!path.empty() && path[0] == '/') visible = "Z:" + visible;
  return visible;
}

namespace {

HANDLE heldFile = INVALID_HANDLE_VALUE;

}  // namespace

bool HoldWithoutSharing(const std::string& path) {
  // Lets go of an earlier file first, or its handle would be lost when heldFile is overwritten.
  ReleaseHeldFile();
  // The share mode 0 is what makes other openings fail while this handle lives.
  heldFile = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return heldFile != INVALID_HANDLE_VALUE;
}

void ReleaseHeldFile() {
  if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
  heldFile = INVALID_HANDLE_VALUE;
}

std::string PrivateCopyFolder(const std::string& home) { return home + "/sceneryreg"; }

std::string LeftoverTemporaryName() { return "~sceneryreg-4242-1234567-0.tmp"; }

uint64_t FileIndexOf(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION information = {};
  // Asking for attributes alone and sharing everything lets this work beside other open handles on
  // the file.
  const HANDLE file = CreateFileW(std::filesystem::u8path(path).wstring().c_str(),
                                  FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const bool known = GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  // The two 32-bit halves make one number: high 1 and low 2 give 0x100000002.
  return known ? (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow : 0;
}

bool ReplacesLockedFiles() {
  // Wine moves nothing over a file that a handle holds open, as the edit lock's does.
  const HMODULE system = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version and Windows's does not, so a missing export means that
  // replacing works.
  return system == nullptr || GetProcAddress(system, "wine_get_version") == nullptr;
}

bool RunningUnderWineForTest() {
  return win32_system::RunningUnderWine();
}
