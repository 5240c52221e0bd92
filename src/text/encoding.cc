/*
 * Tells a library's encoding from its bytes and converts text between UTF-8, UTF-16 and
 * Windows-1252. Reading UTF-8 goes through DecodeCharacter, strict for validation and encoding but
 * lenient about surrogates for Utf16FromUtf8; AppendUtf8 is the matching writer. The loops advance
 * by the length each decoded character reports, which is at least 1, so they end on invalid input
 * too. EncodeWindows1252 relies on EncodeUtf8 to validate the argument first.
 */
#include "text/encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of text, so a text shorter than the prefix just compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// Index of the first byte above 127 at or after from; text.size() when none.
// Eight bytes are tested at a time: a library is mostly ASCII.
size_t FirstHighByte(std::string_view text, size_t from) {
  constexpr uint64_t kHighBits = 0x8080808080808080;
  size_t at = from;
  for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
    uint64_t word;
    // memcpy reads the word at any alignment, which a cast pointer might not.
    std::memcpy(&word, text.data() + at, sizeof word);
    // The word only tells that a high byte is among the eight; the loop below finds which, and
    // also handles the last bytes that fill no word.
    if ((word & kHighBits) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsSurrogate(char32_t codePoint) { return codePoint >= 0xD800 && codePoint <= 0xDFFF; }

// DecodeUtf8, with the encoded forms of surrogates taken as characters when
// allowSurrogates is set.
Utf8Character DecodeCharacter(std::string_view text, size_t at, bool allowSurrogates) {
  // Starts out invalid with length 1, so each early return below makes a caller that goes on step
  // over a single byte.
  Utf8Character character;
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length;
  char32_t lowest;
  if (lead < 0x80) {
    character.codePoint = lead;
    character.valid = true;
    return character;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Lead bytes 0xC0 and 0xC1 are left out above, as they could only begin overlong forms of
    // ASCII.
    length = 2;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
  } else {
    return character;
  }
  if (at + length > text.size()) return character;
  // Keeps the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07 for
  // four.
  char32_t codePoint = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(byte)) return character;
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  // Refuses overlong forms: E0 9F BF decodes to 0x7FF, below the 0x800 that needs three bytes. The
  // upper limit matters for the lead F4, which can reach past U+10FFFF.
  if (codePoint < lowest || codePoint > 0x10FFFF) return character;
  if (IsSurrogate(codePoint) && !allowSurrogates) return character;
  character.codePoint = codePoint;
  character.length = length;
  character.valid = true;
  return character;
}

// Checks nothing: a surrogate gets a three-byte form, which Utf8FromUtf16 relies on for lone ones.
// As an example, U+0141 becomes C5 81, from 0xC0 | 5 and 0x80 | 1.
void AppendUtf8(std::string& text, char32_t codePoint) {
  if (codePoint < 0x80) {
    text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    text += static_cast<char>(0xC0 | (codePoint >> 6));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    text += static_cast<char>(0xE0 | (codePoint >> 12));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (codePoint >> 18));
    text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The characters of Windows-1252 at the bytes 0x80 to 0x9F. The five bytes the
// code page leaves unassigned stand for the control characters of the same
// number, as in Windows' own table.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Windows-1252 byte of the character; false when the code page lacks it.
bool Windows1252Byte(char32_t codePoint, char* byte) {
  // In these two ranges the byte equals the code point; only 0x80 to 0x9F need the table.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    *byte = static_cast<char>(codePoint);
    return true;
  }
  // The index gives the byte: U+20AC at index 0 is 0x80. U+0080 is not in the table, so it is
  // refused rather than written as the euro's byte.
  for (size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == codePoint) {
      *byte = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

}  // namespace

LibraryEncoding ClassifyLibrary(std::string_view libraryText) {
  // UTF-32 LE begins like UTF-16 LE, so it is told apart first.
  if (StartsWith(libraryText, std::string_view("\xFF\xFE\0\0", 4)) ||
      StartsWith(libraryText, std::string_view("\0\0\xFE\xFF", 4))) {
    return LibraryEncoding::kUtf32;
  }
  if (StartsWith(libraryText, "\xFF\xFE") || StartsWith(libraryText, "\xFE\xFF")) {
    return LibraryEncoding::kUtf16;
  }
  if (StartsWith(libraryText, kUtf8Mark)) return LibraryEncoding::kUtf8;
  // ASCII alone is valid UTF-8 as well, so validity decides only once a high byte is found.
  const bool highBytes = FirstHighByte(libraryText, 0) < libraryText.size();
  return highBytes && IsValidUtf8(libraryText) ? LibraryEncoding::kUtf8
                                               : LibraryEncoding::kAnsiCodePage;
}

LibraryEncoding ClassifyUtf8ReadLibrary(std::string_view libraryText) {
  const LibraryEncoding encoding = ClassifyLibrary(libraryText);
  // The UTF-16, UTF-32 and UTF-8 marks all contain high bytes, so a marked library does not count
  // as ASCII alone.
  const bool asciiAlone = FirstHighByte(libraryText, 0) >= libraryText.size();
  return encoding == LibraryEncoding::kAnsiCodePage && asciiAlone ? LibraryEncoding::kUtf8
                                                                   : encoding;
}

Utf8Character DecodeUtf8(std::string_view text, size_t at) {
  return DecodeCharacter(text, at, false);
}

bool IsValidUtf8(std::string_view text) {
  // Runs of ASCII are skipped, so the decoder is called only where a high byte stands.
  for (size_t at = FirstHighByte(text, 0); at < text.size();
       at = FirstHighByte(text, at)) {
    const Utf8Character character = DecodeUtf8(text, at);
    if (!character.valid) return false;
    at += character.length;
  }
  return true;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    char32_t codePoint = text[at];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && at + 1 < text.size() &&
        text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DEEB gives 0x10000 + (0x3D << 10) + 0x2EB = U+1F6EB.
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[at + 1] - 0xDC00);
      // The second half is used up here; the loop's own step passes the first.
      ++at;
    }
    AppendUtf8(utf8, codePoint);
  }
  return utf8;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string utf16;
  utf16.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // Surrogate forms are accepted here, so that a file name with a lone surrogate comes back
    // unchanged.
    const Utf8Character character = DecodeCharacter(text, at, true);
    const char32_t codePoint = character.valid ? character.codePoint : kReplacementCharacter;
    if (codePoint >= 0x10000) {
      utf16 += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      utf16 += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      utf16 += static_cast<char16_t>(codePoint);
    }
    // An invalid byte has length 1, so each gives its own U+FFFD: a text cut short after E6 9D
    // yields two.
    at += character.length;
  }
  return utf16;
}

EncodedText EncodeUtf8(std::string_view utf8) {
  EncodedText encoded;
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Character character = DecodeUtf8(utf8, at);
    if (!character.valid) {
      encoded.outcome = EncodedText::kNotUtf8;
      // The index is that of the character's first byte, even when a later byte is the wrong one.
      encoded.byteIndex = at;
      return encoded;
    }
    at += character.length;
  }
  encoded.bytes = utf8;
  return encoded;
}

EncodedText EncodeWindows1252(std::string_view utf8) {
  // An argument that is no text at all is told as such, whatever it holds before the fault.
  EncodedText encoded = EncodeUtf8(utf8);
  // From here on the text is known to be valid, so the loop below need not check character.valid.
  if (encoded.outcome != EncodedText::kEncoded) return encoded;
  // EncodeUtf8 left the UTF-8 bytes here; without this the converted text would be appended to
  // them.
  encoded.bytes.clear();
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Character character = DecodeUtf8(utf8, at);
    char byte;
    if (!Windows1252Byte(character.codePoint, &byte)) {
      encoded.outcome = EncodedText::kNotHeld;
      encoded.character = character.codePoint;
      // Drops the part already converted, so a failed outcome carries no bytes.
      encoded.bytes.clear();
      return encoded;
    }
    encoded.bytes += byte;
    at += character.length;
  }
  return encoded;
}

std::string Utf8OfCharacter(char32_t codePoint) {
  std::string text;
  AppendUtf8(text, codePoint);
  return text;
}

std::string CodePointName(char32_t codePoint) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // Takes hex digits from the lowest up and puts each in front, going on to four digits: 0x41
  // gives 1, 4, 0, 0 and so "0041", while 0x1F6EB keeps its five.
  for (char32_t rest = codePoint; rest != 0 || digits.size() < 4; rest >>= 4) {
    digits.insert(digits.begin(), kDigits[rest & 0xF]);
  }
  return "U+" + digits;
}
