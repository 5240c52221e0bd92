// What a replace left half done, on Linux: nothing, since a rename puts the new
// file in the old one's place in one step.

#include <string_view>

#include "platform/platform.h"

ReplacedCopy RecoverInterruptedReplace(std::string_view /*path*/) { return {}; }
