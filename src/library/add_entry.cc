#include "library/add_entry.h"

#include <array>

#include "text/text.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The text of the smallest 32-bit integer, the longest that a number takes.
constexpr std::string_view kLongestNumber = "-2147483648";

// The pieces of the appended section, in order.
using AreaEntryBlock = std::array<std::string_view, 17>;

AreaEntryBlock AreaEntryPieces(std::string_view areaText, std::string_view layerText,
                               std::string_view productTitle, std::string_view productFolder) {
  return {kCrLf,
          "[Area.", areaText, "]", kCrLf,
          "Title=", productTitle, kCrLf,
          // Lower case on purpose: it is what this tool has always written, so that the sections
          // it adds look like those it added before; keys are matched ignoring case.
          "local=", productFolder, kCrLf,
          "Active=TRUE", kCrLf,
          "Layer=", layerText, kCrLf,
          kCrLf};
}

size_t TotalLength(const AreaEntryBlock& pieces) {
  size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  return length;
}

}  // namespace

std::string AreaNumberText(int32_t area) {
  std::string digits = IntegerText(area);
  if (area >= 0 && area <= 9) return "00" + digits;
  if (area >= 10 && area <= 99) return "0" + digits;
  return digits;
}

size_t AreaEntryLengthLimit(std::string_view productTitle, std::string_view productFolder) {
  return TotalLength(AreaEntryPieces(kLongestNumber, kLongestNumber, productTitle, productFolder));
}

std::string AppendAreaEntry(std::string& libraryText, int32_t area, int32_t layer,
                            std::string_view productTitle,
                            std::string_view productFolder, bool backupMade) {
  const std::string areaText = AreaNumberText(area);
  const std::string layerText = IntegerText(layer);

  const auto block = AreaEntryPieces(areaText, layerText, productTitle, productFolder);
  // The editing run reads the library with room for the block, so that nothing
  // moves here: a move into a bigger buffer would hold the library twice and
  // double the peak memory. Without that room, the text grows once at most.
  libraryText.reserve(libraryText.size() + TotalLength(block));
  for (std::string_view piece : block) libraryText.append(piece);

  std::string report = "Scenery AREA added:\r\n\r\nAREA=";
  report += IntegerText(area);
  report += kCrLf;
  report.append("Title=").append(productTitle).append(kCrLf);
  report.append("localv=").append(productFolder).append(kCrLf);
  report.append("Active=TRUE").append(kCrLf);
  report.append("Layer=").append(layerText).append("\r\n\r\n");
  report += "If you wish to move this Layer, please use the FS scenery library";
  if (backupMade) {
    report.append("\r\n\r\nBackup made of 'scenery.cfg' at ").append(productFolder);
    report += "\\scenery_beforeinstall.cfg";
  }
  report += "\r\n\r\nPRESS ANY KEY";
  return report;
}
