// The parts of the file and console services that are the same on every
// platform; the system calls behind them are in platform_posix.cc and
// platform_win32.cc.
#include "platform/platform.h"

#include <cstdio>

#include "platform/system.h"
#include "text/text.h"

bool IsPossiblePath(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

int32_t WriteWholeFile(std::string_view path, std::string_view text) {
  return WriteFileBytes(path, text, nullptr);
}

int32_t ReplaceWholeFile(std::string_view path, std::string_view text,
                         const FileVersion& readVersion) {
  return WriteFileBytes(path, text, &readVersion);
}

void ShowNotice(std::string_view text) {
  WriteConsoleText(stdout, std::string(text) + "\r\n");
  // Without an interactive console no key can come: an unattended run must never hang here.
  WaitForKeyPress();
}

void WriteStandardOutput(std::string_view text) { WriteConsoleText(stdout, text); }

void WriteStandardError(std::string_view text) { WriteConsoleText(stderr, text); }
