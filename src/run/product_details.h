// The product's title and folder in the library's own bytes, so that they are
// matched and written in its encoding.
#pragma once

#include <string>
#include <string_view>

#include "run/update.h"
#include "text/encoding.h"

/// The product's details as the library's bytes.
struct ProductBytes {
  LibraryEncoding encoding = LibraryEncoding::kAnsiCodePage;
  std::string title;
  std::string folder;
};

/// The text in the library's encoding (UTF-8 or the ANSI code page).
EncodedText EncodeForLibrary(std::string_view text, LibraryEncoding encoding);

/// The request's title and folder in the library's encoding; false, with the
/// reason told on standard error, when the library cannot hold them or is in
/// an encoding that cannot be edited.
bool EncodeProductDetails(const UpdateRequest& request, std::string_view libraryPath,
                          std::string_view libraryText, ProductBytes* bytes);
