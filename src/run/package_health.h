// CHECK and REPAIR of a Prepar3D version's add-on packages: its package
// lists, the add-on.xml of each listed package, its discovery folders, and the
// scenery.cfg beside them for folders registered twice.
#pragma once

#include <cstdint>

#include "run/library_health.h"

/// CHECK of the package lists of request.simulator ("P3Dv4" to "P3Dv6")
/// whose library is in request.libraryFolder, as CheckLibraryHealth checks a
/// library: 0 nothing found, 2 findings printed, 1 a list could not be read.
/// REPAIR cuts the packages whose folders are gone from each list, numbering
/// the packages after them down: 0 done or nothing to do, 1 not done.
int32_t CheckPackageHealth(const HealthRequest& request);
