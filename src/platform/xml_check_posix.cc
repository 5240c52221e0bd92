// XML documents checked with expat, linked in statically: no external entity is ever loaded,
// and expat's own limits stop entity expansion attacks.
#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"

namespace {

// What the handlers build while expat reads the document.
struct Collected {
  XML_Parser parser = nullptr;
  std::vector<XmlElementText> elements;
  std::vector<size_t> open;  // the elements not closed yet, as indexes into elements
  bool doctypeRefused = false;
};

void StartElement(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto& collected = *static_cast<Collected*>(data);
  std::string path = collected.open.empty() ? "" : collected.elements[collected.open.back()].path + "/";
  path += name;
  collected.open.push_back(collected.elements.size());
  collected.elements.push_back({std::move(path), ""});
}

void EndElement(void* data, const XML_Char* /*name*/) {
  auto& collected = *static_cast<Collected*>(data);
  if (!collected.open.empty()) collected.open.pop_back();
}

void CharacterData(void* data, const XML_Char* text, int length) {
  auto& collected = *static_cast<Collected*>(data);
  if (collected.open.empty() || length <= 0) return;
  collected.elements[collected.open.back()].text.append(text, static_cast<size_t>(length));
}

// XmlLite refuses a document type declaration unless asked to process it; so does this, so
// that both builds take the same documents.
void StartDoctype(void* data, const XML_Char* /*name*/, const XML_Char* /*systemId*/,
                  const XML_Char* /*publicId*/, int /*hasInternalSubset*/) {
  auto& collected = *static_cast<Collected*>(data);
  collected.doctypeRefused = true;
  XML_StopParser(collected.parser, XML_FALSE);
}

// Windows-1252, which expat does not know by itself but Windows's readers take.
int UnknownEncoding(void* /*data*/, const XML_Char* name, XML_Encoding* info) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  if (upper != "WINDOWS-1252") return XML_STATUS_ERROR;
  static constexpr int kHigh[32] = {
      0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,
      -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};
  for (int byte = 0; byte < 256; ++byte) {
    info->map[byte] = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

}  // namespace

XmlCheck CheckXmlWellFormed(std::string_view bytes) {
  XmlCheck check;
  if (FaultFires(FaultPoint::kXmlParserMissing)) {
    check.parserMissing = true;
    check.reason = "the XML parser is missing";
    return check;
  }
  Collected collected;
  collected.parser = FaultFires(FaultPoint::kXmlParserFailure) ? nullptr : XML_ParserCreate(nullptr);
  if (collected.parser == nullptr) {
    check.parserMissing = true;
    check.reason = "the XML parser could not be started (out of memory)";
    return check;
  }
  XML_Parser parser = collected.parser;
  XML_SetUserData(parser, &collected);
  XML_SetElementHandler(parser, StartElement, EndElement);
  XML_SetCharacterDataHandler(parser, CharacterData);
  XML_SetStartDoctypeDeclHandler(parser, StartDoctype);
  XML_SetUnknownEncodingHandler(parser, UnknownEncoding, nullptr);

  XML_Status status = XML_STATUS_OK;
  constexpr size_t kMostAtOnce = std::numeric_limits<int>::max() / 2;
  size_t done = 0;
  do {
    const size_t part = std::min(bytes.size() - done, kMostAtOnce);
    const bool last = done + part == bytes.size();
    status = XML_Parse(parser, bytes.data() + done, static_cast<int>(part), last ? 1 : 0);
    done += part;
  } while (status == XML_STATUS_OK && done < bytes.size());

  if (status == XML_STATUS_OK) {
    check.wellFormed = true;
    check.elements = std::move(collected.elements);
  } else {
    check.line = static_cast<int>(XML_GetCurrentLineNumber(parser));
    check.column = static_cast<int>(XML_GetCurrentColumnNumber(parser)) + 1;
    check.reason = collected.doctypeRefused
                       ? "a document type declaration, which is not taken"
                       : std::string(XML_ErrorString(XML_GetErrorCode(parser)));
  }
  XML_ParserFree(parser);
  return check;
}
