/*
 * Cuts output into records for tests to compare; malformed output is reported as a nonfatal
 * failure, so the records already split are still returned.
 */
#include "testing/finding_lines.h"

#include <gtest/gtest.h>

std::vector<FindingLine> FindingLines(const std::string& output) {
  std::vector<FindingLine> lines;
  size_t start = 0;
  for (size_t end = output.find("\r\n"); end != std::string::npos;
       start = end + 2, end = output.find("\r\n", start)) {
    const std::string line = output.substr(start, end - start);
    const size_t first = line.find('\t');
    const size_t second = line.find('\t', first + 1);
    const size_t third = line.find('\t', second + 1);
    EXPECT_NE(third, std::string::npos) << line;
    if (third == std::string::npos) continue;
    // Tabs after the third stay in the sentence.
    lines.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                     line.substr(second + 1, third - second - 1), line.substr(third + 1)});
  }
  // start is just past the last CR LF, so empty output passes with 0 == 0.
  EXPECT_EQ(start, output.size()) << "a line without its CR LF";
  return lines;
}

std::string FileNameOf(const FindingLine& line) {
  // Without a separator, npos + 1 wraps to 0 and keeps the whole name.
  return line.file.substr(line.file.find_last_of("\\/") + 1);
}
