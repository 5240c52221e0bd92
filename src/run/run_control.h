// Run control: the one pass from the command line to the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Runs the tool once over the command line (argument 0 first) and returns the
/// exit status: 0, 1 or 98.
int32_t RunSceneryReg(const std::vector<std::string>& arguments);
