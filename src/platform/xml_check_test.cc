/*
 * Holds CheckXmlWellFormed to one contract whichever parser is built in. A table of documents runs
 * through one parameterised test, which compares the verdict, the line of the first error and part
 * of the reason. Separate tests pin the element list a good document yields, and the answer given
 * when injected faults keep the parser from starting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing/fault_injection.h"
#include "testing/test_platform.h"

namespace {

// A document the parsers of both builds must take or refuse alike; the line of the first
// error is asserted, its column not (expat and XmlLite count columns differently).
struct XmlCase {
  // Ends the test's name in gtest, so it must be unique in the table and hold only letters, digits
  // and underscores.
  const char* name;
  // A std::string because the UTF-16 row holds zero bytes, where a C string would end; its length
  // of 10 is a 2-byte order mark and 4 characters of 2 bytes.
  std::string bytes;
  bool wellFormed;
  int line;  // of the first error; 0 for a well-formed document
  bool wineDiffers = false;  // wine's XmlLite takes or refuses it unlike Windows's
  const char* reasonSays = "";  // what the reason says in both builds
};

class XmlCheckTest : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlCheckTest, TellsWellFormedFromNotAndWhere) {
  const XmlCase& row = GetParam();
  if (row.wineDiffers && RunningUnderWineForTest()) {
    GTEST_SKIP() << "wine's XmlLite " << (row.wellFormed ? "refuses" : "takes")
                 << " this document, unlike Windows's";
  }
  const XmlCheck check = CheckXmlWellFormed(row.bytes);
  // A parser that could not start also leaves wellFormed false, and would otherwise pass for a
  // refused document.
  EXPECT_FALSE(check.parserMissing) << check.reason;
  EXPECT_EQ(check.wellFormed, row.wellFormed) << check.reason;
  if (row.wellFormed) {
    EXPECT_FALSE(check.elements.empty());
  } else {
    EXPECT_EQ(check.line, row.line) << check.reason;
    EXPECT_FALSE(check.reason.empty());
    EXPECT_NE(check.reason.find(row.reasonSays), std::string::npos) << check.reason;
    EXPECT_TRUE(check.elements.empty());
  }
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

INSTANTIATE_TEST_SUITE_P(
    Documents, XmlCheckTest,
    testing::Values(
        XmlCase{"WellFormed",
                kDeclaration + "<SimBase.Document Type=\"AddOnXml\">\r\n  <AddOn.Component>\r\n"
                               "    <Category>Scenery</Category>\r\n  </AddOn.Component>\r\n"
                               "</SimBase.Document>\r\n",
                true, 0},
        XmlCase{"MismatchedTag", kDeclaration + "<a>\r\n  <b>text\r\n  </c>\r\n</a>\r\n", false, 4,
                false, "mismatched tag"},
        XmlCase{"UnclosedRoot", kDeclaration + "<a>\r\n  <b/>", false, 3},
        XmlCase{"UnclosedRootAfterAnEndTag", kDeclaration + "<a>\r\n  <b>text</b>", false, 3},
        XmlCase{"UnknownEncoding", "<?xml version=\"1.0\" encoding=\"no-such\"?>\r\n<a/>\r\n",
                false, 1},
        XmlCase{"Windows1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<a>\xE9\x80</a>",
                true, 0, true},
        XmlCase{"Utf16WithOrderMark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), true, 0},
        XmlCase{"NotUtf8", kDeclaration + "<a>\r\n\xE9</a>", false, 3, true},
        XmlCase{"Empty", "", false, 1},
        XmlCase{"TextOnly", "no markup at all", false, 1},
        XmlCase{"TwoRoots", "<a/>\r\n<b/>", false, 2},
        XmlCase{"UndefinedEntity", "<a>\r\n&nothing;</a>", false, 2, true},
        XmlCase{"DocumentTypeRefused", kDeclaration + "<!DOCTYPE a>\r\n<a/>", false, 2,
                false, "document type declaration"}),
    [](const testing::TestParamInfo<XmlCase>& row) { return std::string(row.param.name); });

TEST(XmlCheckElementsTest, EachElementHasItsPathAndOwnText) {
  const XmlCheck check = CheckXmlWellFormed(
      "<r>one<c>two<![CDATA[<three>]]></c>&amp;<c x=\"1\"/><d>\xC3\xA9</d></r>");
  ASSERT_TRUE(check.wellFormed) << check.reason;
  // In order of start tags, equal paths kept apart. Text goes to the innermost open element: "one"
  // to r, "two" and the CDATA to r/c, then, with c closed, the ampersand to r again.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"r", "one&"}, {"r/c", "two<three>"}, {"r/c", ""}, {"r/d", "\xC3\xA9"}};
  // Stops on a wrong count, since the loop indexes both lists.
  ASSERT_EQ(check.elements.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(check.elements[i].path, expected[i].first) << i;
    EXPECT_EQ(check.elements[i].text, expected[i].second) << i;
  }
}

TEST(XmlCheckFaultTest, AParserThatCannotBeHadChecksNothing) {
  for (const FaultPoint point : {FaultPoint::kXmlParserMissing, FaultPoint::kXmlParserFailure}) {
    ArmFault(point);
    const XmlCheck check = CheckXmlWellFormed("<a/>");
    ClearFaults();
    EXPECT_TRUE(check.parserMissing) << static_cast<int>(point);
    EXPECT_FALSE(check.wellFormed) << static_cast<int>(point);
    EXPECT_FALSE(check.reason.empty()) << static_cast<int>(point);
  }
  // The same document passes once the faults are cleared, so they leave nothing behind.
  EXPECT_TRUE(CheckXmlWellFormed("<a/>").wellFormed);
}

}  // namespace
