// The local time on Windows, for names that carry it.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

// Calls within the same second return the same stamp.
std::string LocalTimeStamp() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  char text[32];
  // 7:05:02 on 9 March 2024 gives "20240309-070502", 15 characters.
  const int length = std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u",
                                   local.wYear, local.wMonth, local.wDay, local.wHour,
                                   local.wMinute, local.wSecond);
  // A negative length, snprintf's failure, gives "" instead of wrapping to a huge size.
  return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}
