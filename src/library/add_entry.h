// Appending the product's area section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The area number with leading zeros to three digits: 7 gives "007".
std::string AreaNumberText(int32_t area);

/// The most bytes that AppendAreaEntry appends for this product, whatever the
/// area number and layer.
size_t AreaEntryLengthLimit(std::string_view productTitle, std::string_view productFolder);

/// Appends the product's section (area number area, on layer layer) to
/// libraryText and returns the addition report.
std::string AppendAreaEntry(std::string& libraryText, int32_t area, int32_t layer,
                            std::string_view productTitle,
                            std::string_view productFolder, bool backupMade);
