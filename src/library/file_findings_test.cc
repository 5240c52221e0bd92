// The findings about a library's files as a whole: kept copies' names, the
// pending NewScenery.cfg and a VirtualStore copy that differs.
#include "library/file_findings.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFindingsTest, KeptCopyNamesAreTheWriteBacksAlone) {
  const struct {
    const char* file;
    const char* name;
    bool kept;
  } cases[] = {
      {"scenery.cfg", "scenery_kept_1.cfg", true},
      {"scenery.cfg", "SCENERY_Kept_12.CFG", true},
      {"NewScenery.cfg", "newscenery_kept_3.cfg", true},
      {"scenery.cfg", "scenery_kept_.cfg", false},
      {"scenery.cfg", "scenery_kept_1a.cfg", false},
      {"scenery.cfg", "scenery_kept_1.cfg.bak", false},
      {"scenery.cfg", "newscenery_kept_1.cfg", false},
      {"NewScenery.cfg", "scenery_kept_1.cfg", false},
      {"scenery.cfg", "scenery_beforerepair_20260101-120000.cfg", false},
      {"scenery.cfg", "scenery.cfg", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsKeptCopyName(c.file, c.name), c.kept) << c.file << " " << c.name;
  }
}

TEST(FileFindingsTest, LeftoverCopySaysWhatBecomesOfIt) {
  const Finding old =
      LeftoverCopyFinding("C:\\FS\\scenery.cfg", "C:\\FS\\scenery.cfg.sceneryreg-old");
  const Finding kept = LeftoverCopyFinding("C:\\FS\\scenery.cfg", "C:\\FS\\scenery_kept_1.cfg");
  for (const Finding& finding : {old, kept}) {
    EXPECT_EQ(finding.kind, FindingKind::kLeftoverCopy);
    EXPECT_EQ(finding.where, "line 1");
    EXPECT_EQ(finding.cutStart, 0);
    EXPECT_NE(finding.sentence.find("C:\\FS\\scenery.cfg"), std::string::npos);
  }
  // Only the .sceneryreg-old copy is taken care of by the next editing run.
  EXPECT_NE(old.sentence.find("the next ADD or REMOVE"), std::string::npos);
  EXPECT_EQ(kept.sentence.find("the next ADD or REMOVE"), std::string::npos);
}

TEST(FileFindingsTest, StoreCopyIsFoundOnlyWhereItDiffers) {
  EXPECT_FALSE(StoreCopyFinding("C:\\FS9\\scenery.cfg", true, "same", "same"));
  const std::optional<Finding> differs =
      StoreCopyFinding("C:\\FS9\\scenery.cfg", true, "one", "other");
  ASSERT_TRUE(differs);
  EXPECT_EQ(differs->kind, FindingKind::kVirtualStoreCopy);
  EXPECT_NE(differs->sentence.find("differ"), std::string::npos);
  // A copy of a file that is not there differs from it, even when empty.
  const std::optional<Finding> alone = StoreCopyFinding("C:\\FS9\\NewScenery.cfg", false, "", "");
  ASSERT_TRUE(alone);
  EXPECT_NE(alone->sentence.find("not there"), std::string::npos);
  EXPECT_EQ(FindingKindName(differs->kind), "virtualstore-copy");
  EXPECT_EQ(FindingKindName(PendingFileFinding("C:\\FS9\\scenery.cfg").kind), "pending-file");
}

}  // namespace
