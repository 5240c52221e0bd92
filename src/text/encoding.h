// Character encodings of the library and of the command line: which one a
// library is in, and the conversions between UTF-8, UTF-16 and Windows-1252.
// Inside the tool every argument is UTF-8; the library keeps its own bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The UTF-8 byte order mark.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

enum class LibraryEncoding {
  kAnsiCodePage,  // the system's ANSI code page (Windows-1252 on Linux)
  kUtf8,          // with or without a byte order mark
  kUtf16,         // a UTF-16 byte order mark: not editable here
  kUtf32,         // a UTF-32 byte order mark: not editable here
};

/// The encoding of a library text: a UTF-16 or UTF-32 mark says so; a UTF-8
/// mark, or bytes above 127 that are all valid UTF-8, make it UTF-8; anything
/// else, a library of ASCII alone included, is in the ANSI code page.
LibraryEncoding ClassifyLibrary(std::string_view libraryText);

/// ClassifyLibrary for a library whose simulator reads it as UTF-8: one of
/// ASCII alone (no mark, no byte above 127) is UTF-8 too, and every other
/// library is classified as ClassifyLibrary does.
LibraryEncoding ClassifyUtf8ReadLibrary(std::string_view libraryText);

/// One character read from UTF-8 text.
struct Utf8Character {
  char32_t codePoint = 0;  // the character; 0 when invalid
  size_t length = 1;       // bytes it takes (1 for a byte that begins no valid character)
  bool valid = false;      // false for a stray, overlong, surrogate or out-of-range form
};

/// The character that begins at byte index at of text (at < text.size()).
Utf8Character DecodeUtf8(std::string_view text, size_t at);

/// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

/// The UTF-16 text in UTF-8. A lone surrogate, which a Windows file name may
/// hold, gets the three-byte form that IsValidUtf8 refuses and Utf16FromUtf8
/// gives back, so that a path survives the round trip and a title does not.
std::string Utf8FromUtf16(std::u16string_view text);

/// The UTF-8 text in UTF-16; the three-byte surrogate forms of Utf8FromUtf16
/// come back as they went; any other invalid byte becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

/// The outcome of writing a UTF-8 argument in a library's encoding.
struct EncodedText {
  enum Outcome {
    kEncoded,  // bytes holds the text in the target encoding
    kNotUtf8,  // the argument is no valid UTF-8; byteIndex tells where
    kNotHeld,  // the target cannot hold character
  };
  Outcome outcome = kEncoded;
  std::string bytes;
  char32_t character = 0;  // kNotHeld: the first character the target cannot hold
  size_t byteIndex = 0;    // kNotUtf8: index of the first byte that is no UTF-8
};

/// The argument as it stands, once it is known to be valid UTF-8.
EncodedText EncodeUtf8(std::string_view utf8);

/// The argument in Windows-1252, character for character: no best-fit
/// substitute stands in for a character the code page lacks.
EncodedText EncodeWindows1252(std::string_view utf8);

/// The character as UTF-8 text.
std::string Utf8OfCharacter(char32_t codePoint);

/// The character's Unicode name form, for instance "U+0141".
std::string CodePointName(char32_t codePoint);
