// Operations on byte texts. A text is any sequence of bytes; positions count
// from 1, with 0 for "not found": deliberate, since every position the editor
// reports (and its messages' line numbers) is reckoned so. Nothing here
// converts a character set: the only case mapping raises "a" to "z". The
// searches stand on these, in a file of their own (search.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The piece of text that begins at start and is at most length bytes long (a
/// negative length reads to the end); empty when start lies outside the text.
std::string MidText(std::string_view text, int32_t start, int32_t length);

/// The text with "a" to "z" raised to "A" to "Z"; every other byte unchanged.
std::string UpperText(std::string_view text);

/// The byte raised to upper case when it is one of "a" to "z".
inline char UpperByte(char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 32) : byte;
}

/// -1, 0 or 1 as a is smaller than, equal to or greater than b, byte by byte
/// (unsigned), a proper prefix being the smaller.
int CompareText(std::string_view a, std::string_view b);

/// The number that the text begins with (decimal, or &H/&O/&B integer); 0 when
/// there is none.
double ParseNumber(std::string_view text);

/// The value in decimal digits, with "-" when negative.
std::string IntegerText(int32_t value);

/// Field number index (from 1) of the text split at delimiter, less at most two
/// trailing CR or LF bytes. A delimiter at the text's end starts no empty field;
/// the index after the last field gives the last field again, and one further
/// or below 1 gives ""; an empty first field gives the whole text; an empty
/// delimiter never matches. These edges are deliberate: the numbers read from
/// every library depend on them, so they stay as they are.
std::string GetField(std::string_view text, std::string_view delimiter,
                     int32_t index);

/// The bytes of the text in reverse order.
std::string ReverseText(std::string_view text);

/// The text before its last delimiter; the whole text when the delimiter does
/// not occur or is its last byte.
std::string StripLastPart(std::string_view text, std::string_view delimiter);

/// The decimal digits one higher, in as many digits or one more: "007" gives
/// "008", "99" gives "100".
std::string RaisedDigits(std::string_view digits);

/// The decimal digits of a number above 0 one lower, in as many digits: "010"
/// gives "009", "10" gives "09".
std::string LoweredDigits(std::string_view digits);
