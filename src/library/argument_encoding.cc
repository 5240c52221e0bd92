/*
 * Builds the texts that say why an argument or a library cannot be used because of its encoding.
 * RefusalMessage picks its wording by the outcome in EncodedText and calls ByteName for a byte
 * that begins no character. EncodingName yields a phrase that fits its encodingName parameter. The
 * refusals end with kNotChanged, which also supplies the line end.
 */
#include "library/argument_encoding.h"

#include "text/text.h"

namespace {

constexpr std::string_view kNotChanged = "The library was not changed.\r\n";

}  // namespace

std::string ByteName(char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Where char is signed, 0xE9 is negative and its shift would index before kDigits. As unsigned
  // char it is 233, giving 14 and 9, so "0xE9".
  const auto value = static_cast<unsigned char>(byte);
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

std::string EncodingName(LibraryEncoding encoding, uint32_t ansiCodePage) {
  if (encoding == LibraryEncoding::kUtf8) return "UTF-8";
  return "the ANSI code page " + std::to_string(ansiCodePage);
}

std::string RefusalMessage(std::string_view argumentName, std::string_view argument,
                           const EncodedText& encoded, std::string_view encodingName) {
  const std::string quoted = "'" + std::string(argument) + "'";
  switch (encoded.outcome) {
    case EncodedText::kEncoded:
      return "";
    case EncodedText::kNotUtf8:
      return "The " + std::string(argumentName) + " " + quoted + " is no UTF-8 text: its byte " +
             IntegerText(static_cast<int32_t>(encoded.byteIndex) + 1) + " (" +
             ByteName(argument[encoded.byteIndex]) + ") begins no valid character. " +
             std::string(kNotChanged);
    case EncodedText::kNotHeld:
      return "The " + std::string(argumentName) + " " + quoted + " holds the character '" +
             Utf8OfCharacter(encoded.character) + "' (" + CodePointName(encoded.character) +
             "), which scenery.cfg cannot hold: it is written in " + std::string(encodingName) +
             ". " + std::string(kNotChanged);
  }
  return "";
}

std::string UneditableLibraryMessage(std::string_view libraryPath, LibraryEncoding encoding) {
  // Every value but kUtf32 is named UTF-16, so callers must pass only those two encodings.
  const char* name = encoding == LibraryEncoding::kUtf32 ? "UTF-32" : "UTF-16";
  return std::string(libraryPath) + " is written in " + name +
         " (it begins with a byte order mark), which this tool cannot edit: it edits libraries "
         "in UTF-8 or in the ANSI code page. " + std::string(kNotChanged);
}
