// STATUS: what an addition would find in the library, told without writing.
#pragma once

#include "run/update.h"

/// Tells whether the request's product is registered, reading the library
/// under the edit lock and writing nothing: status 0 when it is (a second
/// line on standard output names its section: the head, its Layer= and
/// Active= values), 2 when neither its title nor its folder is there, 98 when
/// ADD would end with 98, 1 when that cannot be told (the reason on standard
/// error). Where Windows keeps a copy of the library for virtualized programs
/// (VirtualStoreCopy), the copy is the one read.
UpdateOutcome QueryRegistration(const UpdateRequest& request);
