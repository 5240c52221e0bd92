/*
 * Tests the writer of the add-on document and the checks that read such text. Literals fix the
 * written bytes first; later tables pass the writer's own output, whole or slightly altered, to
 * the recognising functions, and so lean on those literals for the format itself. The rows of a
 * table share one assertion, so SCOPED_TRACE adds the row's name or value to a failure.
 */
#include "library/addon_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Has no final backslash; the cases that need one add it.
const char kFolder[] = "C:\\Addons\\Sunset Valley";

// Works on its own copy, so the caller's text keeps its CRs. The result shows that line ends count
// in the byte comparison.
std::string LineFeedsAlone(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Layer 0 must leave the Layer element out altogether, not write it with a zero.
TEST(AddOnXmlTextTest, WritesThePackageDocument) {
  EXPECT_EQ(AddOnXmlText("Sunset Valley", kFolder, 0),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">\r\n"
            "    <AddOn.Name>Sunset Valley</AddOn.Name>\r\n"
            "    <AddOn.Description>Sunset Valley</AddOn.Description>\r\n"
            "    <AddOn.Component>\r\n"
            "        <Category>Scenery</Category>\r\n"
            "        <Path>C:\\Addons\\Sunset Valley</Path>\r\n"
            "        <Name>Sunset Valley</Name>\r\n"
            "    </AddOn.Component>\r\n"
            "</SimBase.Document>\r\n");
  const std::string layered = AddOnXmlText("Sunset Valley", kFolder, 42);
  // The neighbouring lines are part of the searched text, so the element's place after Name is
  // checked along with its number.
  EXPECT_NE(layered.find("        <Name>Sunset Valley</Name>\r\n"
                         "        <Layer>42</Layer>\r\n"
                         "    </AddOn.Component>\r\n"),
            std::string::npos);
}

TEST(AddOnXmlTextTest, EscapesTextAsXmlRequires) {
  const std::string text = AddOnXmlText("Fish & Chips <\"Deluxe\"> 'Caf\xC3\xA9'",
                                        "C:\\A&B\\<x>", 0);
  EXPECT_NE(text.find("<AddOn.Name>Fish &amp; Chips &lt;\"Deluxe\"&gt; 'Caf\xC3\xA9'</AddOn.Name>"),
            std::string::npos);
  EXPECT_NE(text.find("<Path>C:\\A&amp;B\\&lt;x&gt;</Path>"), std::string::npos);
  // The title's bare ampersand would be followed by a blank, while an escaped one is followed by
  // the entity's letters, so this finds an ampersand left as it was.
  EXPECT_EQ(text.find("& "), std::string::npos);
}

// The folder may be spelled in other ways: "C:/Addons/X/../Sunset Valley//" resolves to the same
// one, while a ".." after the folder leads to its parent and is refused. The rest is held to the
// byte, so a byte order mark, one more blank or a missing last line feed is enough for false.
TEST(IsWrittenAddOnXmlTest, OnlyWhatAddWritesForThisTitleAndFolder) {
  const std::string plain = AddOnXmlText("Sunset Valley", kFolder, 0);
  const struct {
    const char* name;
    std::string text;
    bool written;
  } cases[] = {
      {"without a layer", plain, true},
      {"with a layer", AddOnXmlText("Sunset Valley", kFolder, 7), true},
      {"with the highest layer", AddOnXmlText("Sunset Valley", kFolder, 99999999), true},
      {"another title", AddOnXmlText("Sunset Valley 2", kFolder, 0), false},
      {"another folder", AddOnXmlText("Sunset Valley", "C:\\Addons\\Sunset", 0), false},
      {"the folder in other letters", AddOnXmlText("Sunset Valley", "c:\\addons\\sunset valley", 0),
       true},
      {"a folder of other characters", AddOnXmlText("Sunset Valley", "C:\\A&B", 0), false},
      {"the folder with the final \\ an earlier version kept",
       AddOnXmlText("Sunset Valley", std::string(kFolder) + "\\", 0), true},
      {"likewise with a layer", AddOnXmlText("Sunset Valley", std::string(kFolder) + "\\", 3),
       true},
      {"the folder in another spelling",
       AddOnXmlText("Sunset Valley", "C:/Addons/X/../Sunset Valley//", 0), true},
      {"another folder in an odd spelling",
       AddOnXmlText("Sunset Valley", "C:\\Addons\\Sunset Valley\\..", 0), false},
      {"empty", "", false},
      {"a byte order mark before it", "\xEF\xBB\xBF" + plain, false},
      {"line feeds alone", LineFeedsAlone(plain), false},
      {"one more blank", plain.substr(0, plain.size() - 2) + " \r\n", false},
      {"cut short", plain.substr(0, plain.size() - 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWrittenAddOnXml(c.text, "Sunset Valley", kFolder), c.written);
  }
  const std::string layered = AddOnXmlText("Sunset Valley", kFolder, 7);
  // "<Layer>" has seven characters, so adding 7 to the match gives the position of the digit.
  const size_t digit = layered.find("<Layer>7<") + 7;
  // "07", "+7" and "7 " are other spellings of an accepted layer, and 100000000 is one above the
  // highest accepted in the table. The empty value leaves an element without a number, which is
  // refused although a document without the element is accepted.
  for (const char* layer : {"07", "0", "100000000", "", "+7", "7 ", "x"}) {
    SCOPED_TRACE(layer);
    // The replacement is made in a fresh copy, so each value starts from the same document.
    EXPECT_FALSE(IsWrittenAddOnXml(std::string(layered).replace(digit, 1, layer),
                                   "Sunset Valley", kFolder));
  }
}

TEST(IsSimBaseDocumentTest, TellsTheRootElement) {
  const std::string root =
      "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"x\"></SimBase.Document>";
  // Widens ASCII to UTF-16 by giving each character a zero byte, after it or before it, and puts
  // the matching byte order mark in front.
  const auto utf16 = [](const std::string& ascii, bool lowFirst) {
    std::string bytes = lowFirst ? "\xFF\xFE" : "\xFE\xFF";
    for (const char byte : ascii) {
      // The braces list the two characters, so the zero byte is kept; a string built from a plain
      // literal would stop at it.
      bytes += lowFirst ? std::string{byte, '\0'} : std::string{'\0', byte};
    }
    return bytes;
  };
  // The rows that pass put each kind of allowed text before the root; the subset row holds a ">"
  // inside its brackets that must not end the declaration. Only the first element counts, so a
  // SimBase.Document nested in another root is refused.
  const struct {
    const char* name;
    std::string text;
    bool document;
  } cases[] = {
      {"the root alone", root, true},
      {"what ADD writes", AddOnXmlText("T", "C:\\T", 0), true},
      {"declaration, comments, blanks",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\r\n\t<?pi x?>" + root, true},
      {"a document type with a subset", "<!DOCTYPE x [<!ENTITY a \"<b>\">]>\n" + root, true},
      {"root with no attributes", "<SimBase.Document>\n</SimBase.Document>", true},
      {"an empty root", "<SimBase.Document/>", true},
      {"UTF-16, low byte first", utf16("<?xml version=\"1.0\"?>" + root, true), true},
      {"UTF-16, high byte first", utf16(root, false), true},
      {"another root", "<?xml version=\"1.0\"?><Document><SimBase.Document/></Document>", false},
      {"another letter case", "<simbase.document/>", false},
      {"a longer name", "<SimBase.Documents/>", false},
      {"text before the root", "hello <SimBase.Document/>", false},
      {"a comment that never ends", "<!-- <SimBase.Document/>", false},
      {"a declaration alone", "<?xml version=\"1.0\"?>", false},
      {"the name alone", "<SimBase.Document", false},
      {"empty", "", false},
      {"a package list", "[Package.0]\r\nPATH=C:\\A\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSimBaseDocument(c.text), c.document);
  }
}

// The path has to match as a whole: one level more or less, or another root, is refused even with
// the right text.
TEST(IsSceneryCategoryTest, OnlyAComponentsCategoryOfScenery) {
  constexpr std::string_view kCategory = "SimBase.Document/AddOn.Component/Category";
  const struct {
    const char* name;
    std::string_view path;
    std::string_view text;
    bool scenery;
  } cases[] = {
      {"scenery", kCategory, "Scenery", true},
      {"white space around it", kCategory, "\r\n\t Scenery \r\n", true},
      {"another category", kCategory, "Effects", false},
      {"another letter case", kCategory, "scenery", false},
      {"a longer word", kCategory, "Scenery2", false},
      {"space inside", kCategory, "Scen ery", false},
      {"empty", kCategory, "", false},
      {"not a component's", "SimBase.Document/Category", "Scenery", false},
      {"a component of another root", "Document/AddOn.Component/Category", "Scenery", false},
      {"deeper down", "SimBase.Document/AddOn.Component/Category/Category", "Scenery", false},
      {"the component's name", "SimBase.Document/AddOn.Component/Name", "Scenery", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSceneryCategory(c.path, c.text), c.scenery);
  }
}

TEST(FirstCharacterXmlCannotHoldTest, ControlCharactersAndNonCharacters) {
  // Tab, a four-byte character and markup characters are all allowed; the last can be escaped, a
  // control character cannot.
  EXPECT_FALSE(FirstCharacterXmlCannotHold("Caf\xC3\xA9 \t \xF0\x9F\x9B\xA9 <&>").has_value());
  // The literal is split because "b" is a hex digit and would be read as part of the escape. Of
  // the two control characters, the first is the one returned.
  EXPECT_EQ(FirstCharacterXmlCannotHold("a\x01" "b\x02"), U'\x01');
  EXPECT_EQ(FirstCharacterXmlCannotHold("a\x1F"), U'\x1F');
  // These three bytes are U+FFFE in UTF-8.
  EXPECT_EQ(FirstCharacterXmlCannotHold("a\xEF\xBF\xBE"), U'\xFFFE');
  EXPECT_EQ(FirstCharacterXmlCannotHold("\xEF\xBF\xBF"), U'\xFFFF');
  // U+007F and U+FFFD, the latter just below the refused pair, must pass.
  EXPECT_FALSE(FirstCharacterXmlCannotHold("\x7F\xEF\xBF\xBD").has_value());
}

}  // namespace
