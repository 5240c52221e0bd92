/*
 * Writes the XML document of an add-on package and judges existing text: whether it is a document
 * written here, whether its root element is the expected one, and whether it holds characters XML
 * forbids. Writing and recognising share TextBeforeLayer and the constant pieces, so
 * IsWrittenAddOnXml can rebuild the document around the path it finds and compare bytes instead of
 * parsing. IsSimBaseDocument skips what may precede the root element and looks only at the start
 * of its tag.
 */
#include "library/addon_xml.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "library/folder_match.h"
#include "library/placement.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

// These pieces also serve to recognise documents. Changing a byte here makes IsWrittenAddOnXml
// refuse those written before the change.
constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">\r\n";
constexpr std::string_view kLayerOpen = "        <Layer>";
constexpr std::string_view kLayerClose = "</Layer>\r\n";
constexpr std::string_view kTail =
    "    </AddOn.Component>\r\n"
    "</SimBase.Document>\r\n";

// Working by bytes is enough for UTF-8, where each byte of a longer character is 0x80 or above and
// cannot be mistaken for markup. Quotes stay as they are, because the results go into element
// text, not attributes.
std::string Escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char byte : text) {
    switch (byte) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += byte;
    }
  }
  return escaped;
}

// Everything before the Layer element's place, which the text without one follows with kTail.
std::string TextBeforeLayer(std::string_view title, std::string_view path) {
  const std::string name = Escaped(title);
  std::string text(kHead);
  text.append("    <AddOn.Name>").append(name).append("</AddOn.Name>\r\n");
  text.append("    <AddOn.Description>").append(name).append("</AddOn.Description>\r\n");
  text.append("    <AddOn.Component>\r\n");
  text.append("        <Category>Scenery</Category>\r\n");
  text.append("        <Path>").append(Escaped(path)).append("</Path>\r\n");
  text.append("        <Name>").append(name).append("</Name>\r\n");
  return text;
}

// The text that Escaped gives escaped back; "" when it holds what Escaped never writes.
std::string Unescaped(std::string_view text) {
  // Has to mirror the switch in Escaped: an entity added only there would make Unescaped refuse
  // the text.
  constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string plain;
  while (!text.empty()) {
    // One pass from the front undoes exactly one level of escaping: "&amp;lt;" gives "&" and then
    // the plain "lt;", so the result is "&lt;" and not "<".
    const auto* entity =
        std::find_if(std::begin(kEntities), std::end(kEntities),
                     [&](const auto& each) { return text.starts_with(each.first); });
    if (entity != std::end(kEntities)) {
      plain += entity->second;
      text.remove_prefix(entity->first.size());
      continue;
    }
    if (text.front() == '&' || text.front() == '<' || text.front() == '>') return "";
    plain += text.front();
    text.remove_prefix(1);
  }
  return plain;
}

bool IsXmlSpace(char byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

// The text after what ends at the first terminator, or "" when it does not end.
std::string_view After(std::string_view text, std::string_view terminator) {
  // An empty result ends the loop in IsSimBaseDocument, so a comment that is never closed means
  // that no root is found.
  const size_t end = text.find(terminator);
  return end == std::string_view::npos ? std::string_view() : text.substr(end + terminator.size());
}

// The UTF-16 text (low byte first or not) in UTF-8.
std::string Utf8OfUtf16Bytes(std::string_view bytes, bool lowFirst) {
  std::u16string units;
  // A single byte left at the end is dropped, as it makes no whole unit.
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    // Without the unsigned cast, a byte of 0x80 or above could turn negative and spoil the other
    // half of the unit. Low byte first, 3C 00 gives 0x003C, "<".
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    units += static_cast<char16_t>(lowFirst ? first | (second << 8) : (first << 8) | second);
  }
  return Utf8FromUtf16(units);
}

}  // namespace

std::string AddOnXmlText(std::string_view title, std::string_view path, int32_t layer) {
  std::string text = TextBeforeLayer(title, path);
  if (layer > 0) text.append(kLayerOpen).append(IntegerText(layer)).append(kLayerClose);
  text += kTail;
  return text;
}

namespace {

bool IsWrittenForPath(std::string_view text, std::string_view title, std::string_view path) {
  const std::string before = TextBeforeLayer(title, path);
  // The size condition keeps the start and the end from sharing bytes, so the subtraction below
  // cannot wrap around.
  if (!text.starts_with(before) || !text.ends_with(kTail) ||
      text.size() < before.size() + kTail.size()) {
    return false;
  }
  std::string_view layer = text.substr(before.size(), text.size() - before.size() - kTail.size());
  if (layer.empty()) return true;
  // No size check is needed here: no ending of kLayerOpen is a beginning of kLayerClose, so the
  // two cannot overlap.
  if (!layer.starts_with(kLayerOpen) || !layer.ends_with(kLayerClose)) return false;
  layer = layer.substr(kLayerOpen.size(), layer.size() - kLayerOpen.size() - kLayerClose.size());
  // Only the digits that AddOnXmlText writes for a layer that LAYER= may give.
  Placement placement;
  // Turning the number back into text refuses other spellings of it: even if "07" is read as 7, it
  // comes back as "7" and differs.
  return ParsePlacement("LAYER=" + std::string(layer), &placement) &&
         IntegerText(placement.layer) == layer;
}

}  // namespace

bool IsWrittenAddOnXml(std::string_view text, std::string_view title, std::string_view path) {
  // Earlier versions wrote the folder in other spellings (a final "\" kept): any of them is the
  // folder, while the rest must be what AddOnXmlText writes around it.
  constexpr std::string_view kPathOpen = "<Path>";
  // A title cannot be taken for the element, since its own "<Path>" would be written as
  // "&lt;Path&gt;".
  const size_t open = text.find(kPathOpen);
  // When open is npos, this search gives npos too, so both can be checked together afterwards.
  const size_t close = text.find("</Path>", open);
  if (open == std::string_view::npos || close == std::string_view::npos) return false;
  const std::string written =
      Unescaped(text.substr(open + kPathOpen.size(), close - open - kPathOpen.size()));
  // Only the folder is compared loosely. The document is rebuilt with the spelling found in it, so
  // all bytes around the path still have to match.
  return SameFolder(written, path) && IsWrittenForPath(text, title, written);
}

bool IsSimBaseDocument(std::string_view text) {
  // Declared outside the branch because text becomes a view of it and is read until the function
  // returns.
  std::string converted;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    converted = Utf8OfUtf16Bytes(text.substr(2), text[0] == '\xFF');
    text = converted;
  } else if (text.starts_with(kUtf8Mark)) {
    text.remove_prefix(kUtf8Mark.size());
  }
  constexpr std::string_view kRoot = "<SimBase.Document";
  // Each pass either returns or takes something off the front, so the loop ends.
  while (!text.empty()) {
    if (IsXmlSpace(text.front())) {
      text.remove_prefix(1);
    } else if (text.starts_with("<?")) {
      text = After(text, "?>");
    } else if (text.starts_with("<!--")) {
      text = After(text, "-->");
    } else if (text.starts_with("<!DOCTYPE")) {
      // An internal subset in brackets may hold ">" of its own.
      const size_t bracket = text.find('[');
      const size_t close = text.find('>');
      // A missing bracket gives npos, the largest value, so the comparison is false and the plain
      // search for ">" is used. In "<!DOCTYPE x [<!ENTITY a "<b>">]>" the bracket comes first, so
      // the skip runs to "]" and then to the next ">".
      text = bracket < close ? After(After(text, "]"), ">") : After(text, ">");
    } else {
      if (!text.starts_with(kRoot)) return false;
      const std::string_view rest = text.substr(kRoot.size());
      // The byte after the name must end it; otherwise "<SimBase.Documents/>" would pass.
      return !rest.empty() && (IsXmlSpace(rest.front()) || rest.front() == '>' ||
                               rest.front() == '/');
    }
  }
  return false;
}

bool IsSceneryCategory(std::string_view path, std::string_view text) {
  if (path != "SimBase.Document/AddOn.Component/Category") return false;
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text == "Scenery";
}

std::optional<char32_t> FirstCharacterXmlCannotHold(std::string_view utf8) {
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Character character = DecodeUtf8(utf8, at);
    const char32_t code = character.codePoint;
    // Bytes that do not decode are passed over, not reported.
    if (character.valid && ((code < 0x20 && code != '\t' && code != '\r' && code != '\n') ||
                            code == 0xFFFE || code == 0xFFFF)) {
      return code;
    }
    // The loop relies on a length of at least 1, for invalid bytes too; with 0 it would never end.
    at += character.length;
  }
  return std::nullopt;
}
