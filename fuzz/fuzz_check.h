// What the fuzz targets share: failing loudly on a broken invariant, and a
// search that is too plain to be wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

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
