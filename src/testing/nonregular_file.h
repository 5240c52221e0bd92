// Files that are no disk files, for tests that put one where a file is expected.
#pragma once

#include <string>

/// Makes path a named pipe (FIFO); false where the platform has none among its files.
bool MakeNamedPipe(const std::string& path);

/// Makes path a symbolic link to a device that reads without end; false where the platform
/// has no such device.
bool MakeDeviceLink(const std::string& path);
