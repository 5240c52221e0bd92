// What the tool prints for /?, -h, --help and --version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// True when the only argument asks for the usage or the version.
bool IsUsageRequest(const std::vector<std::string>& arguments);

/// The text the request prints: the usage, or "sceneryreg <version>".
std::string UsageAnswer(std::string_view request);
