#include "testing/nonregular_file.h"

// Named pipes live under \\.\pipe\ and devices have reserved names of their own: neither can
// stand in a folder under a file's name.
bool MakeNamedPipe(const std::string&) { return false; }

bool MakeDeviceLink(const std::string&) { return false; }
