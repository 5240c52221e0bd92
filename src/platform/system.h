// What platform.cc and the system layer of each platform (platform_posix.cc,
// platform_win32.cc) ask of each other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

struct FileVersion;

/// False when no file can have the path: it is empty or holds a zero byte.
bool IsPossiblePath(std::string_view path);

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
