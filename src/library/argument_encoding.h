// What the editor tells when the product's title or folder cannot be written
// in the library's encoding, or the library is in an encoding it cannot edit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/encoding.h"

/// The byte as a message names it: "0x" and two hexadecimal digits, "0xE9".
std::string ByteName(char byte);

/// The encoding as a message names it: "UTF-8" or "the ANSI code page 1252".
std::string EncodingName(LibraryEncoding encoding, uint32_t ansiCodePage);

/// Why the argument (for instance "product title") cannot go into the library
/// as encoded says, naming the argument and the character or byte at fault;
/// "" when it was encoded.
std::string RefusalMessage(std::string_view argumentName, std::string_view argument,
                           const EncodedText& encoded, std::string_view encodingName);

/// Why a library in UTF-16 or UTF-32 is left as it is.
std::string UneditableLibraryMessage(std::string_view libraryPath, LibraryEncoding encoding);
