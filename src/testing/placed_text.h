// Texts for tests that put one piece at every place of texts of every length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// A text of exactly length bytes: filler repeated, with piece written over it
/// from index at on and cut off by the end of the text.
inline std::string PlacedText(std::string_view filler, size_t length, std::string_view piece,
                              size_t at) {
  std::string text;
  while (text.size() < length) text += filler;
  text.resize(length);
  text.replace(at, piece.size(), piece);
  text.resize(length);
  return text;
}
