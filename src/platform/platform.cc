// The parts of the file and console services that are the same on every
// platform; the system calls behind them are in the *_posix.cc and *_win32.cc
// files (system_layer.h).
#include "platform/platform.h"

#include <cstdio>

#include "platform/fault.h"
#include "platform/system_layer.h"
#include "text/text.h"

bool IsPossiblePath(std::string_view path) {
  return !path.empty() && path.find('\0') == std::string_view::npos;
}

FileErrorCode WriteWholeFile(std::string_view path, std::string_view text) {
  return WriteFileBytes(path, text, nullptr);
}

FileErrorCode ReplaceWholeFile(std::string_view path, std::string_view text,
                               const FileVersion& readVersion) {
  return WriteFileBytes(path, text, &readVersion);
}

void ShowNotice(std::string_view text) {
  RunNoticeHook();
  WriteConsoleText(stdout, std::string(text) + "\r\n");
  // Without an interactive console no key can come: an unattended run must never hang here.
  WaitForKeyPress();
}

void WriteStandardOutput(std::string_view text) { WriteConsoleText(stdout, text); }

void WriteStandardError(std::string_view text) { WriteConsoleText(stderr, text); }
