#include "platform/rewrite_record.h"

#include <gtest/gtest.h>

namespace {

RewriteRecord Sample() {
  RewriteRecord record;
  record.volume = 0x0102030405060708;
  record.index = 42;
  record.birth = 0x1122334455667788;
  record.oldText = "[Area.001]\r\nLayer=1\r\n";
  record.newText = "[Area.001]\r\nLayer=1\r\n\r\n[Area.002]\r\nLayer=2\r\n";
  return record;
}

TEST(RewriteRecordTest, EncodedRecordDecodesToItselfWithTheNewContentAfterTheHead) {
  const RewriteRecord record = Sample();
  const std::string bytes = EncodeRewriteRecord(record);
  // The sample is an addition: the old content is the start of the new, kept once.
  EXPECT_EQ(bytes.substr(kRewriteHeadLength), record.newText);
  RewriteRecord decoded;
  ASSERT_TRUE(DecodeRewriteRecord(bytes, &decoded));
  EXPECT_EQ(decoded.volume, record.volume);
  EXPECT_EQ(decoded.index, record.index);
  EXPECT_EQ(decoded.birth, record.birth);
  EXPECT_EQ(decoded.oldText, record.oldText);
  EXPECT_EQ(decoded.newText, record.newText);
  EXPECT_TRUE(LooksLikeRewriteRecord(bytes));
}

// The old content is kept only from where it first differs from the new: an addition's record
// is hardly longer than the new library, and each kind of edit still decodes whole.
TEST(RewriteRecordTest, OldContentIsKeptFromWhereItDiffers) {
  const std::string base = "[Area.001]\r\nLayer=1\r\n";
  const std::string added = base + "\r\n[Area.002]\r\nLayer=2\r\n";
  const std::string cutInTheMiddle = "[Area.001]\r\n\r\n[Area.003]\r\nLayer=3\r\n";
  const std::string middle = "[Area.001]\r\n[Area.002]\r\nLayer=2\r\n[Area.003]\r\nLayer=3\r\n";
  const struct {
    const char* what;
    std::string oldText;
    std::string newText;
    size_t oldBytesKept;
  } cases[] = {
      {"an addition", base, added, 0},
      {"a removal at the end", added, base, added.size() - base.size()},
      {"a removal in the middle", middle, cutInTheMiddle, middle.size() - 12},
      {"nothing alike", "abc", "xyz", 3},
      {"from nothing", "", "new", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RewriteRecord record{7, 8, 9, c.oldText, c.newText};
    const std::string bytes = EncodeRewriteRecord(record);
    EXPECT_EQ(bytes.size(), kRewriteHeadLength + c.newText.size() + c.oldBytesKept);
    RewriteRecord decoded;
    ASSERT_TRUE(DecodeRewriteRecord(bytes, &decoded));
    EXPECT_EQ(decoded.oldText, c.oldText);
    EXPECT_EQ(decoded.newText, c.newText);
  }
}

TEST(RewriteRecordTest, EmptyContentsAreKept) {
  RewriteRecord record;
  RewriteRecord decoded = Sample();
  ASSERT_TRUE(DecodeRewriteRecord(EncodeRewriteRecord(record), &decoded));
  EXPECT_EQ(decoded.oldText, "");
  EXPECT_EQ(decoded.newText, "");
  EXPECT_EQ(decoded.index, 0u);
}

TEST(RewriteRecordTest, CutOrAlteredRecordsAndOtherFilesAreNotDecoded) {
  const std::string bytes = EncodeRewriteRecord(Sample());
  std::string flipped = bytes;
  flipped[kRewriteHeadLength + 3] ^= 0x20;
  std::string longerOld = bytes;
  longerOld.insert(kRewriteHeadLength + 2, "x");
  const struct {
    const char* what;
    std::string bytes;
    bool looksLikeOne;
  } cases[] = {
      {"empty, as a run ended before it wrote a byte leaves it", "", true},
      {"cut within its mark", bytes.substr(0, 5), true},
      {"the library itself", Sample().newText, false},
      {"cut short", bytes.substr(0, bytes.size() - 1), true},
      {"cut within its head", bytes.substr(0, kRewriteHeadLength - 1), true},
      {"cut at the start", bytes.substr(1), false},
      {"a byte of the content changed", flipped, true},
      {"a byte added to the content", longerOld, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RewriteRecord decoded;
    EXPECT_FALSE(DecodeRewriteRecord(c.bytes, &decoded));
    EXPECT_EQ(LooksLikeRewriteRecord(c.bytes), c.looksLikeOne);
  }
}

TEST(RewriteRecordTest, StatesThatAnInterruptedRewriteLeaves) {
  RewriteRecord shrink;  // as a removal rewrites a file
  shrink.oldText = "aaaa-bbbb-cccc-dddd";
  shrink.newText = "AAAA-BBBB-CC";
  RewriteRecord grow;    // as an addition does
  grow.oldText = "aaaa-bbbb";
  grow.newText = "AAAA-BBBB-CCCC-DDDD";
  const struct {
    const char* what;
    const RewriteRecord& record;
    std::string current;
    RewriteState state;
  } cases[] = {
      {"shrinking, untouched", shrink, "aaaa-bbbb-cccc-dddd", RewriteState::kNotBegun},
      {"shrinking, done", shrink, "AAAA-BBBB-CC", RewriteState::kDone},
      {"shrinking, stopped in the middle", shrink, "AAAA-Bbbb-cccc-dddd",
       RewriteState::kPartlyWritten},
      {"shrinking, written but not yet cut", shrink, "AAAA-BBBB-CCcc-dddd",
       RewriteState::kPartlyWritten},
      {"shrinking, a later piece on the disk before an earlier one", shrink,
       "aaaa-BBBB-cccc-dddd", RewriteState::kPartlyWritten},
      {"shrinking, cut to a length it never has", shrink, "AAAA-BBBB-CCcc",
       RewriteState::kChangedSince},
      {"growing, untouched", grow, "aaaa-bbbb", RewriteState::kNotBegun},
      {"growing, done", grow, "AAAA-BBBB-CCCC-DDDD", RewriteState::kDone},
      {"growing, stopped past the old end", grow, "AAAA-BBBB-CCC", RewriteState::kPartlyWritten},
      {"growing, a later piece on the disk before an earlier one", grow, "aaaa-BBBB-CCCC",
       RewriteState::kPartlyWritten},
      {"growing, something else appended", grow, "aaaa-bbbb-xx", RewriteState::kChangedSince},
      {"growing, longer than the new content", grow, "AAAA-BBBB-CCCC-DDDD-",
       RewriteState::kChangedSince},
      {"a byte that is neither", shrink, "aaaa-bXbb-cccc-dddd", RewriteState::kChangedSince},
      {"shorter than the old content, before the cut", shrink, "aaaa-bbbb-cccc",
       RewriteState::kChangedSince},
      {"empty", grow, "", RewriteState::kChangedSince},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StateAgainstRewrite(c.current, c.record), c.state);
  }
}

// The names are fixed: a record left by an earlier version of the tool must still be found.
TEST(RewriteRecordTest, RecordNameIsTheFixedHashOfThePathUnitsTakenUnsigned) {
  const struct {
    const char* what;
    std::string_view bytes;
    std::u16string_view units;
    std::string_view name;
  } cases[] = {
      {"empty", "", u"", "rewrite-cbf29ce484222325"},
      {"one letter", "a", u"a", "rewrite-af63dc4c8601ec8c"},
      {"a byte above 127, not sign-extended", "\xe9", u"\u00e9", "rewrite-af64644c8602d3a4"},
      {"a path", "/home/user/scenery.cfg", u"/home/user/scenery.cfg", "rewrite-36fa18ac223947df"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RewriteRecordName(c.bytes), c.name);
    EXPECT_EQ(RewriteRecordName(c.units), c.name);
  }
  // A unit above 255 is taken whole, not cut to its low byte.
  EXPECT_EQ(RewriteRecordName(u"\u20ac"), "rewrite-af44214c85cc01cb");
  EXPECT_NE(RewriteRecordName(u"\u20ac"), RewriteRecordName(u"\u00ac"));
}

}  // namespace
