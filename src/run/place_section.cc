/*
 * Turns a request's placement into a layer number and, for an appended section, into the list of
 * layer lines that must move to free it. PlaceSection first encodes the title to stand next to as
 * the library is encoded, then resolves the placement against the library text. After that it
 * either plans the shift or, for a product that stays put, compares its present layer with the one
 * asked for. Results go to *place and messages to standard error; the library itself is not
 * written here.
 */
#include "run/place_section.h"

#include <algorithm>
#include <utility>

#include "library/argument_encoding.h"
#include "platform/platform.h"
#include "run/product_details.h"
#include "text/text.h"

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// What the request's placement asked for, as a message says it.
std::string PlacementAsked(const Placement& placement) {
  switch (placement.kind) {
    case PlacementKind::kLayer:
      return "on layer " + IntegerText(placement.layer);
    case PlacementKind::kBelow:
      return "just below " + Quoted(placement.title);
    case PlacementKind::kAbove:
      return "just above " + Quoted(placement.title);
    case PlacementKind::kTop:
      break;
  }
  return "on top";
}

// True when a section on layer stands where the placement asks, given the
// layer the placement resolved to: with no other layer between it and the
// section it is to stand next to.
bool StandsAsAsked(const std::vector<LayerLine>& layerLines, const Placement& placement,
                   int32_t resolved, int32_t layer) {
  if (placement.kind == PlacementKind::kLayer) return layer == resolved;
  // BELOW resolves to the neighbour's own layer and ABOVE to one more, so this recovers the
  // neighbour's layer. With Mesh on 3, BELOW=Mesh resolves to 3, and a section on 2 passes because
  // no layer lies strictly between 2 and 3.
  const int32_t anchor = placement.kind == PlacementKind::kBelow ? resolved : resolved - 1;
  if (placement.kind == PlacementKind::kBelow ? layer >= anchor : layer <= anchor) return false;
  const int32_t low = std::min(layer, anchor);
  const int32_t high = std::max(layer, anchor);
  return std::none_of(layerLines.begin(), layerLines.end(), [&](const LayerLine& line) {
    return line.value > low && line.value < high;
  });
}

}  // namespace

bool PlaceSection(const UpdateRequest& request, const std::string& libraryPath,
                  const std::string& libraryText, LibraryEncoding encoding,
                  const EditOutcome& outcome, const LibraryScan& scan, SectionPlace* place) {
  const Placement& placement = request.placement;
  // The problems end with CR LF; the library they leave unchanged is named after them.
  const auto refuse = [&libraryPath](std::string problem) {
    if (problem.ends_with("\r\n")) problem.resize(problem.size() - 2);
    WriteStandardError(problem + " Nothing was added to " + libraryPath + ".\r\n");
    return false;
  };
  const EncodedText anchor = EncodeForLibrary(placement.title, encoding);
  const std::string refusal = RefusalMessage("title to place the product next to",
                                             placement.title, anchor,
                                             EncodingName(encoding, AnsiCodePage()));
  if (!refusal.empty()) {
    WriteStandardError(refusal);
    return false;
  }
  const PlacementTarget target =
      ResolvePlacement(libraryText, placement, anchor.bytes, scan.highestLayer);
  if (!target.problem.empty()) return refuse(target.problem);
  // Set for a registered product too, whose moves stay empty.
  place->layer = target.layer;
  if (outcome.action == EditAction::kAppend) {
    // The shift is only planned; a layer that cannot be moved refuses the addition before anything
    // is written.
    LayerShift shift = PlanLayerShift(libraryText, target.layer);
    if (!shift.problem.empty()) return refuse(shift.problem);
    place->moves = std::move(shift.moves);
    return true;
  }
  if (outcome.exitStatus != 0 || scan.sectionStart <= 0) return true;
  const std::vector<LayerLine> layerLines = FindLayerLines(libraryText);
  const auto own = std::find_if(layerLines.begin(), layerLines.end(), [&](const LayerLine& line) {
    return line.keyPosition > scan.sectionStart && line.keyPosition < scan.sectionEnd;
  });
  const bool hasLayer = own != layerLines.end();
  // hasLayer must be tested first, since own may be the end iterator.
  if (!hasLayer || !StandsAsAsked(layerLines, placement, target.layer, own->value)) {
    // This is a notice and not a refusal: the function still returns true.
    WriteStandardError(Quoted(request.productTitle) + " is registered in " + libraryPath +
                       " already, in " + HeadText(libraryText, scan.sectionStart) +
                       (hasLayer ? " on layer " + IntegerText(own->value)
                                 : std::string(" without a layer")) +
                       ", and stays there: it was not moved " + PlacementAsked(placement) +
                       ".\r\n");
  }
  return true;
}

