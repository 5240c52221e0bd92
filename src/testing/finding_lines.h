// The output of CHECK and REPAIR as the tests read it: one finding a line.
#pragma once

#include <string>
#include <vector>

/// One line of the output, split at its tabs.
struct FindingLine {
  std::string file;   // the full path of the file that holds it
  std::string where;  // "[Area.N]", "[Package.N]" or "line N"
  std::string kind;
  std::string sentence;
};

/// The lines of the output, each split at its first three tabs; a line
/// without three tabs, or output that does not end in CR LF, fails the test.
std::vector<FindingLine> FindingLines(const std::string& output);

/// The name of the line's file without its folder.
std::string FileNameOf(const FindingLine& line);
