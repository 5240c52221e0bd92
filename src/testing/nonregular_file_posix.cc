/*
 * Both functions create a new entry and return false if path already exists.
 */
#include "testing/nonregular_file.h"

#include <sys/stat.h>
#include <unistd.h>

bool MakeNamedPipe(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

bool MakeDeviceLink(const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }
