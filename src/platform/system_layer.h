// What platform.cc, the part of the file and console services that is the
// same on every platform, asks of each platform's own files (*_posix.cc,
// *_win32.cc), and the facts those files must agree on. The rest of the tool
// never includes it: its seam is platform.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/platform.h"

/// The longest file that is read: lengths are 32-bit.
constexpr int64_t kLargestReadableLength = 0x7fffffff;

/// The byte of a file that its edit lock covers: far past any content, where a
/// lock keeps no reader or writer out. Both builds lock this one byte, and wine
/// turns the Windows lock into the Linux one, so runs of the two exclude each
/// other under wine.
constexpr uint64_t kEditLockByte = uint64_t{1} << 62;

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
FileErrorCode WriteFileBytes(std::string_view path, std::string_view text,
                             const FileVersion* readVersion);
