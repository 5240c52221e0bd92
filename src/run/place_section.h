// Where an addition with a placement puts the product's section in the
// layer order, and the layers it moves to make room.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/edit_outcome.h"
#include "library/placement.h"
#include "library/scan.h"
#include "run/update.h"
#include "text/encoding.h"

/// The product's section's layer, and the layer lines an addition moves up.
struct SectionPlace {
  int32_t layer = 0;
  std::vector<LayerLine> moves;
};

/// Resolves the request's placement in the library for the edit that outcome
/// decided; false, with the reason told on standard error, when the section
/// cannot be placed as asked (nothing may be written then). A product that is
/// registered already stays where it is, and standard error tells where that
/// is when it is not where the placement asks.
bool PlaceSection(const UpdateRequest& request, const std::string& libraryPath,
                  const std::string& libraryText, LibraryEncoding encoding,
                  const EditOutcome& outcome, const LibraryScan& scan, SectionPlace* place);
