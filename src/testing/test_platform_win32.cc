#include "testing/test_platform.h"

#include <windows.h>

void DetachStandardInput() {
  HANDLE null = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (null != INVALID_HANDLE_VALUE) SetStdHandle(STD_INPUT_HANDLE, null);
}

std::string ToolVisiblePath(const std::string& path) {
  std::string visible = path;
  for (char& letter : visible)
    if (letter == '/') letter = '\\';
  if (!path.empty() && path[0] == '/') visible = "Z:" + visible;
  return visible;
}
