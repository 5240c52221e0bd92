/*
 * Converts the product's title and folder into the bytes the library's encoding uses, so that they
 * can be compared with its text and written into it. EncodeProductDetails settles the encoding
 * first, refuses UTF-16 and UTF-32, and fills in title and folder only when both can be encoded.
 */
#include "run/product_details.h"

#include "library/argument_encoding.h"
#include "platform/platform.h"

EncodedText EncodeForLibrary(std::string_view text, LibraryEncoding encoding) {
  return encoding == LibraryEncoding::kUtf8 ? EncodeUtf8(text) : EncodeInAnsiCodePage(text);
}

namespace {

// The encoding the library is in, as its simulator reads it.
LibraryEncoding EncodingOfLibrary(const UpdateRequest& request, std::string_view libraryText) {
  // The same bytes may be classified differently depending on how the simulator reads them, so the
  // request decides.
  return request.readsUtf8 ? ClassifyUtf8ReadLibrary(libraryText) : ClassifyLibrary(libraryText);
}

}  // namespace

bool EncodeProductDetails(const UpdateRequest& request, std::string_view libraryPath,
                          std::string_view libraryText, ProductBytes* bytes) {
  bytes->encoding = EncodingOfLibrary(request, libraryText);
  if (bytes->encoding == LibraryEncoding::kUtf16 || bytes->encoding == LibraryEncoding::kUtf32) {
    WriteStandardError(UneditableLibraryMessage(libraryPath, bytes->encoding));
    return false;
  }
  const EncodedText title = EncodeForLibrary(request.productTitle, bytes->encoding);
  const EncodedText folder = EncodeForLibrary(request.productFolder, bytes->encoding);
  const std::string name = EncodingName(bytes->encoding, AnsiCodePage());
  // Joined so that one run reports both the title and the folder.
  const std::string refusal =
      RefusalMessage("product title", request.productTitle, title, name) +
      RefusalMessage("product folder", request.productFolder, folder, name);
  if (!refusal.empty()) {
    WriteStandardError(refusal);
    return false;
  }
  bytes->title = title.bytes;
  bytes->folder = folder.bytes;
  return true;
}
