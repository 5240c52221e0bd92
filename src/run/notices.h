// The notices that tell a file the run could not open or write: a line on
// standard output and, on an interactive console, a wait for a key.
#pragma once

#include <cstdint>
#include <string_view>

/// Shows "Error opening file: <path>   Errorcode=<code>".
void ShowOpenFailure(std::string_view path, int32_t code);

/// Shows "Error writing file: <path>   Errorcode=<code>".
void ShowWriteFailure(std::string_view path, int32_t code);
