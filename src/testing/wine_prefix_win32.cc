/*
 * On Windows the object changes nothing, so its members do nothing.
 */
#include "testing/wine_prefix.h"

ScratchWinePrefix::ScratchWinePrefix() = default;

ScratchWinePrefix::~ScratchWinePrefix() = default;

void ScratchWinePrefix::NameKnownFolders() {}
