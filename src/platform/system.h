// What platform.cc asks of the system layer of each platform
// (platform_posix.cc, platform_win32.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct FileVersion;

/// Waits for one key press when standard input is an interactive console;
/// returns at once otherwise.
void WaitForKeyPress();

/// Writes the text to the stream (stdout or stderr) as the platform shows
/// console text, and flushes it; a failure is not reported.
void WriteConsoleText(FILE* stream, std::string_view text);

/// Replaces the content of the file at path with text, or leaves it as it was;
/// with readVersion, only while the file is still that version (WriteWholeFile,
/// ReplaceWholeFile).
int32_t WriteFileBytes(std::string_view path, std::string_view text,
                       const FileVersion* readVersion);
