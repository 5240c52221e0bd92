#include "library/remove_entry.h"

void RemoveAreaEntry(std::string& libraryText, int32_t sectionStart,
                     int32_t sectionEnd) {
  const int32_t length = static_cast<int32_t>(libraryText.size());
  if (sectionStart <= 0 || sectionEnd <= sectionStart || sectionEnd > length) return;
  // The last section goes with its final byte; any other stops before the next head.
  const int32_t stretchEnd = sectionEnd == length ? length : sectionEnd - 1;
  libraryText.replace(static_cast<size_t>(sectionStart) - 1,
                      static_cast<size_t>(stretchEnd - sectionStart) + 1, "\r\n");
}
