// Deleting a file that the run checked, on Windows.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

using namespace win32_system;

FileErrorCode DeleteFileHolding(std::string_view path, std::string_view text) {
  if (path.empty()) return kFileRefused;
  // Opened as it stands, a link or junction itself, and shared with readers alone: nobody
  // changes it between the check and the deletion, which goes through this very handle.
  const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFileRefused;
  FileErrorCode outcome = kFileRefused;
  BY_HANDLE_FILE_INFORMATION information;
  std::string bytes;
  const DWORD notPlain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
      (information.dwFileAttributes & notPlain) == 0 && information.nNumberOfLinks == 1 &&
      information.nFileSizeHigh == 0 && information.nFileSizeLow == text.size() &&
      ReadExactly(file, information.nFileSizeLow, 0, &bytes) && bytes == text) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (FaultFires(FaultPoint::kDeleteFile)) {
      outcome = kFileWriteFailed;
    } else {
      outcome = SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                           sizeof disposition)
                    ? kFileOk
                    : kFileWriteFailed;
    }
  }
  CloseHandle(file);
  return outcome;
}
