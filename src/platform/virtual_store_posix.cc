// The copies of files that Windows keeps for virtualized programs, on Linux:
// none. A simulator in a wine prefix reads the file itself, since wine
// virtualizes no program's writes.

#include <string>
#include <string_view>

#include "platform/platform.h"

std::string VirtualStoreCopy(std::string_view /*path*/) { return ""; }
