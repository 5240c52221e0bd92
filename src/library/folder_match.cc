#include "library/folder_match.h"

#include <algorithm>
#include <vector>

#include "text/text.h"

namespace {

bool IsDriveLetter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The parts between separators, empty ones left out.
std::vector<std::string_view> Parts(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t separator = text.find('\\');
    const std::string_view part = text.substr(0, separator);
    if (!part.empty()) parts.push_back(part);
    if (separator == std::string_view::npos) break;
    text.remove_prefix(separator + 1);
  }
  return parts;
}

// How a folder begins: what is written before its parts, how many of its first parts belong to
// the root (a server and its share), and whether ".." can climb out of it.
struct Root {
  std::string prefix;
  size_t fixedParts = 0;
  bool absolute = false;
};

Root RootOf(std::string_view text, std::string_view* rest) {
  Root root;
  if (text.starts_with("\\\\?\\") || text.starts_with("\\\\.\\")) {
    root.prefix = text.substr(0, 4);
    *rest = text.substr(4);
    root.fixedParts = Parts(*rest).empty() ? 0 : 1;  // its drive, or UNC
    if (root.fixedParts == 1 && UpperText(Parts(*rest).front()) == "UNC") root.fixedParts = 3;
    root.absolute = true;
  } else if (text.starts_with("\\\\")) {
    root.prefix = "\\\\";
    *rest = text.substr(2);
    root.fixedParts = 2;  // the server and its share
    root.absolute = true;
  } else if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == ':') {
    root.absolute = text.size() > 2 && text[2] == '\\';
    root.prefix = text.substr(0, root.absolute ? 3 : 2);
    *rest = text.substr(2);
  } else if (text.starts_with("\\")) {
    root.prefix = "\\";
    *rest = text;
    root.absolute = true;
  } else {
    *rest = text;
  }
  return root;
}

}  // namespace

std::string NormalFolder(std::string_view folder) {
  if (folder.empty()) return "";
  std::string text(folder);
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string_view rest;
  const Root root = RootOf(text, &rest);
  std::vector<std::string_view> kept;
  for (const std::string_view part : Parts(rest)) {
    if (part == "." && kept.size() >= root.fixedParts) continue;
    if (part == ".." && kept.size() >= root.fixedParts) {
      if (kept.size() > root.fixedParts && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (root.absolute) continue;
    }
    kept.push_back(part);
  }
  std::string normal = root.prefix;
  for (size_t at = 0; at < kept.size(); ++at) {
    if (at > 0) normal += '\\';
    normal += kept[at];
  }
  return normal.empty() ? "." : normal;
}

bool SameFolder(std::string_view a, std::string_view b) {
  return UpperText(NormalFolder(a)) == UpperText(NormalFolder(b));
}
