// Searching byte texts for a pattern, exactly or ignoring the case of "a" to
// "z". Positions count from 1 and a position of 0 means "not found".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Position of the leftmost occurrence of pattern that begins at or after
/// start, or 0; linear in the length of the text.
int32_t FindText(int32_t start, std::string_view text, std::string_view pattern);

/// Same result as FindText(start, UpperText(text), UpperText(pattern)),
/// without copying the text.
int32_t FindTextIgnoringCase(int32_t start, std::string_view text,
                             std::string_view pattern);

/// A pattern made ready for many searches: the tables are built once.
struct SearchPattern {
  std::string bytes;              // as compared: upper-cased when case is ignored
  std::vector<uint32_t> borders;  // borders[j]: longest proper border of bytes[0..j]
  size_t anchor = 0;              // the least frequent byte; a match is looked for only
                                  // where it and the last byte stand in their places
  bool ignoreCase = false;
};

/// The pattern made ready for FindPattern, ignoring letter case or not.
SearchPattern MakeSearchPattern(std::string_view pattern, bool ignoreCase);

/// What FindText, or FindTextIgnoringCase when the pattern ignores case, gives
/// for the same start, text and pattern.
int32_t FindPattern(int32_t start, std::string_view text, const SearchPattern& pattern);
