// The add-on.xml of an add-on package: the one ADD writes for a product
// folder that holds none, and what tells an author's own from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// add-on.xml as ADD writes it, in UTF-8 with CR LF line ends: the XML
/// declaration, the root SimBase.Document (Type "AddOnXml", version "4,0", id
/// "add-on"), AddOn.Name and AddOn.Description the title, and one
/// AddOn.Component of Category "Scenery" whose Path is path and Name the
/// title, with a Layer element when layer is above 0. Title and path are
/// escaped as XML text.
std::string AddOnXmlText(std::string_view title, std::string_view path, int32_t layer);

/// True when text is byte for byte what AddOnXmlText gives for title and
/// path, or path with a final "\", without a layer or with any layer from 1 to
/// the highest placed one.
bool IsWrittenAddOnXml(std::string_view text, std::string_view title, std::string_view path);

/// True when the document's root element is SimBase.Document: after a byte
/// order mark (UTF-8, or UTF-16 in either order), white space, the XML
/// declaration and other processing instructions, comments and a document
/// type declaration.
bool IsSimBaseDocument(std::string_view text);

/// True when the element at path (names from the root joined by "/") with text as its own
/// character data is the Category of one of the document's components that names scenery:
/// SimBase.Document/AddOn.Component/Category holding "Scenery", in that letter case, with
/// nothing but XML white space around it.
bool IsSceneryCategory(std::string_view path, std::string_view text);

/// The first character of the UTF-8 text that no XML document can hold (a
/// control character other than tab, CR and LF; U+FFFE, U+FFFF), if any.
std::optional<char32_t> FirstCharacterXmlCannotHold(std::string_view utf8);
