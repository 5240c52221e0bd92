// Names in a folder, on Windows, whose file names ignore letter case.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

std::vector<std::string> PathsOfNameInAnyCase(std::string_view folder, std::string_view name) {
  const std::string path = std::string(folder) + "\\" + std::string(name);
  if (!AnythingAtPath(path)) return {};
  return {path};
}
