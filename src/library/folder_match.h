// One folder in any spelling: the product folder against the folder values of
// scenery.cfg, add-ons.cfg and add-on.xml, compared on their text alone.
#pragma once

#include <string>
#include <string_view>

/// The folder as the system spells an absolute path once it has made it
/// whole, worked out from the text alone: "/" and "\" alike, written "\";
/// repeated separators one (a leading "\\", "\\?\" or "\\.\" kept); no final
/// separator but a root's ("C:\", "\"); "." and ".." parts resolved, never
/// above the root ("C:\", "\\server\share"). A relative folder stays relative,
/// its leading ".." parts kept, "." when nothing is left of it; "" stays "".
std::string NormalFolder(std::string_view folder);

/// True when both folders are one: their NormalFolder texts equal but for the
/// case of "a" to "z".
bool SameFolder(std::string_view a, std::string_view b);
