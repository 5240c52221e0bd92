// The runs of an add-on package: add-ons.cfg edited as scenery.cfg is, in the
// same frame (edit lock, tidying, one-time backup, trusted write-back, the
// edit made again when another program changed the file), and add-on.xml
// written into the product folder or taken out of it beside.
#pragma once

#include "run/update.h"

/// Registers the product folder as an add-on package of the simulator whose
/// folder request.libraryFolder is (the one that holds its scenery.cfg, where
/// add-ons.cfg is, or is made), or removes it: add-ons.cfg gets or loses its
/// [Package.N] section, and add-on.xml is written when the folder holds none,
/// or deleted when it is what ADD writes. request.packageSimulator names the
/// simulator in messages; request.placement is kTop or kLayer. Every reason
/// for a status other than 0 is told on standard error or in a notice.
UpdateOutcome UpdatePackageList(const UpdateRequest& request);

/// STATUS of the product as a package: 0 (its section named on standard
/// output), 2, 98 or 1, as an addition would find it; nothing is written.
UpdateOutcome QueryPackage(const UpdateRequest& request);
