// Appending the product's area section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The area number with leading zeros to three digits: 7 gives "007".
std::string AreaNumberText(int32_t area);

/// Appends the product's section (area number area, on layer layer) to
/// libraryText and returns the addition report.
std::string AppendAreaEntry(std::string& libraryText, int32_t area, int32_t layer,
                            std::string_view productTitle,
                            std::string_view productFolder, bool backupMade);
