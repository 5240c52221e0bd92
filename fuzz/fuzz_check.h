// What the fuzz targets share: failing loudly on a broken invariant, and a
// search that is too plain to be wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

/// Ends the run with a crash that libFuzzer records, naming the invariant,
/// unless it holds.
inline void Expect(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

/// FindText's contract, by trying every start in turn: the leftmost position
/// (from 1) at or after start where pattern lies wholly inside text; 0 when
/// there is none or an argument is out of range.
inline int32_t NaiveFind(int32_t start, std::string_view text, std::string_view pattern) {
  if (text.empty() || pattern.empty() || start < 1 ||
      static_cast<int64_t>(start) > static_cast<int64_t>(text.size())) {
    return 0;
  }
  for (size_t at = static_cast<size_t>(start) - 1; at + pattern.size() <= text.size(); ++at) {
    if (text.substr(at, pattern.size()) == pattern) return static_cast<int32_t>(at + 1);
  }
  return 0;
}

/// One line of a text: where its bytes begin and end, its line end left out.
struct NaiveLine {
  size_t start = 0;
  size_t end = 0;
};

/// The lines of text, by trying every byte in turn: CR LF, a lone CR and a lone
/// LF each end a line; an empty text has none, and no empty line follows a
/// final line end.
inline std::vector<NaiveLine> NaiveLines(std::string_view text) {
  std::vector<NaiveLine> lines;
  size_t start = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r' && text[at] != '\n') continue;
    lines.push_back({start, at});
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    start = at + 1;
  }
  if (start < text.size()) lines.push_back({start, text.size()});
  return lines;
}
