#include "platform/rewrite_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testing/fault_injection.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

const RewriteIdentity kIdentity = {0x0102030405060708, 42, 0x1122334455667788};

// The record of a rewrite of oldText to newText, as a later run reads it.
RewriteRecord RecordOf(const std::string& oldText, const std::string& newText,
                       const RewriteIdentity& identity = kIdentity) {
  RewriteRecord record;
  EXPECT_TRUE(DecodeRewriteRecord(EncodeRewriteRecord(identity, oldText, newText), &record));
  return record;
}

// The content before and after, as the record and the untouched head of the file give them.
std::string OldContentOf(const RewriteRecord& record, const std::string& head) {
  return head + record.oldTail;
}
std::string NewContentOf(const RewriteRecord& record, const std::string& head) {
  const auto pieces = NewTailPieces(record);
  return head + std::string(pieces[0]) + std::string(pieces[1]);
}

// A library text of about size bytes, each line different.
std::string NumberedLines(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "[Area." + std::to_string(line) + "]\r\nLayer=" + std::to_string(line) + "\r\n";
  }
  return text;
}

// Reads from text as from a file, counting what is read.
ReadFileRange ReaderOf(const std::string& text, uint64_t* bytesRead) {
  return [&text, bytesRead](uint64_t offset, size_t length, char* into) {
    if (offset > text.size() || length > text.size() - offset) return false;
    std::memcpy(into, text.data() + offset, length);
    *bytesRead += length;
    return true;
  };
}

TEST(RewriteRecordTest, RecordDecodesToTheIdentityAndWhatTheRewriteChanges) {
  const std::string oldText = "[Area.001]\r\nLayer=1\r\n";
  const std::string section = "\r\n[Area.002]\r\nLayer=2\r\n";
  const std::string bytes = EncodeRewriteRecord(kIdentity, oldText, oldText + section);
  RewriteRecord decoded;
  ASSERT_TRUE(DecodeRewriteRecord(bytes, &decoded));
  EXPECT_EQ(decoded.identity.volume, kIdentity.volume);
  EXPECT_EQ(decoded.identity.index, kIdentity.index);
  EXPECT_EQ(decoded.identity.birth, kIdentity.birth);
  EXPECT_EQ(decoded.headLength, oldText.size());
  EXPECT_EQ(decoded.oldTail, "");
  EXPECT_EQ(decoded.inserted, section);
  EXPECT_TRUE(LooksLikeRewriteRecord(bytes));
  // The new length stands at byte 44 of the head, for whoever finishes a rewrite by hand.
  uint64_t newLength = 0;
  for (int i = 7; i >= 0; --i) {
    newLength = newLength << 8 | static_cast<unsigned char>(bytes[44 + i]);
  }
  EXPECT_EQ(newLength, oldText.size() + section.size());
}

// The record keeps the old content from where it first differs from the new, and of the new
// content only what takes the place of the old: an addition keeps the added section, a
// removal its old tail and the line end put in the cut's place.
TEST(RewriteRecordTest, RecordKeepsOnlyWhatTheRewriteChanges) {
  const std::string first = "[Area.001]\r\nLayer=1\r\n";
  const std::string second = "\r\n[Area.002]\r\nLayer=2\r\n";
  const std::string third = "\r\n[Area.003]\r\nLayer=3\r\n";
  const std::string large = NumberedLines(3 << 20);
  const size_t nearStart = large.find("[Area.5]");
  const size_t nearStartEnd = large.find("[Area.6]");
  const std::string placed =
      first + "\r\n[Area.002]\r\nLayer=3\r\n\r\n[Area.003]\r\nLayer=4\r\n" + second;
  const struct {
    const char* what;
    std::string oldText;
    std::string newText;
    size_t headLength;
    size_t oldTailLength;
    size_t insertedLength;
  } cases[] = {
      {"an addition", first, first + second, first.size(), 0, second.size()},
      {"a removal at the end", first + second, first, first.size(), second.size(), 0},
      {"a removal in the middle, its place taken by a line end", first + second + third,
       first + "\r\n" + third, first.size() + 2, second.size() - 2 + third.size(), 0},
      // The line end before the next head is found at the end of the cut section.
      {"a removal near the start of a large library", large,
       large.substr(0, nearStart) + "\r\n" + large.substr(nearStartEnd), nearStart,
       large.size() - nearStart, 0},
      {"an addition to a large library", large, large + second, large.size(), 0, second.size()},
      // Both end with a line end.
      {"a layer raised in the middle and a section added", first + second + third, placed,
       first.size() + 20, second.size() - 20 + third.size(), placed.size() - first.size() - 22},
      {"nothing alike", "abc", "xyz", 0, 3, 3},
      {"from nothing", "", "new", 0, 0, 3},
      {"to nothing", "old", "", 0, 3, 0},
      {"nothing changed", first, first, first.size(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = EncodeRewriteRecord(kIdentity, c.oldText, c.newText);
    EXPECT_EQ(bytes.size(), kRewriteHeadLength + c.oldTailLength + c.insertedLength + 8);
    RewriteRecord record;
    ASSERT_TRUE(DecodeRewriteRecord(bytes, &record));
    EXPECT_EQ(record.headLength, c.headLength);
    EXPECT_EQ(record.oldTail.size(), c.oldTailLength);
    EXPECT_EQ(record.inserted.size(), c.insertedLength);
    const std::string head = c.oldText.substr(0, record.headLength);
    EXPECT_TRUE(OldContentOf(record, head) == c.oldText);
    EXPECT_TRUE(NewContentOf(record, head) == c.newText);
  }
}

// The file is read once, a piece at a time, and the two shared stretches are found exactly
// wherever the pieces end.
TEST(RewriteRecordTest, PlanReadsTheFileOnceAndFindsBothSharedStretches) {
  const std::string oldText = NumberedLines(5 << 20);
  const size_t piece = size_t{1} << 20;
  const struct {
    const char* what;
    size_t at;       // where the new content first differs
    size_t cut;      // old bytes it drops there
    std::string put;  // new bytes it puts there
  } cases[] = {
      {"appended", oldText.size(), 0, "\r\n[Area.X]\r\n"},
      {"cut near the start", 100, 4000, "\r\n"},
      {"cut at a piece's end", piece, 10, ""},
      {"cut just before a piece's end", piece - 1, 10, "!"},
      {"cut near the end", oldText.size() - 300, 200, "\r\n"},
      {"a byte changed in the middle", 2 * piece + 17, 1, "#"},
      {"grown at the start", 0, 0, "[General]\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string newText = oldText.substr(0, c.at) + c.put + oldText.substr(c.at + c.cut);
    uint64_t bytesRead = 0;
    RewritePlan plan;
    ASSERT_TRUE(PlanRewrite(oldText.size(), newText, ReaderOf(oldText, &bytesRead), &plan));
    const size_t shorter = std::min(oldText.size(), newText.size());
    size_t head = 0;
    while (head < shorter && oldText[head] == newText[head]) ++head;
    size_t end = 0;
    while (end < shorter - head &&
           oldText[oldText.size() - 1 - end] == newText[newText.size() - 1 - end]) {
      ++end;
    }
    EXPECT_EQ(plan.oldLength, oldText.size());
    EXPECT_EQ(plan.headLength, head);
    EXPECT_EQ(plan.sharedEndLength, end);
    EXPECT_LE(bytesRead, oldText.size() + 2 * piece);
  }
  RewritePlan plan;
  const ReadFileRange failing = [](uint64_t, size_t, char*) { return false; };
  EXPECT_FALSE(PlanRewrite(oldText.size(), oldText + "x", failing, &plan));
  EXPECT_TRUE(PlanRewrite(0, "new", failing, &plan)) << "an empty file needs no read";
}

// A large record goes out in pieces of kRewritePiece bytes, one write each, and of the file
// only the cut is read: the old tail's end is the new content's, in memory.
TEST(RewriteRecordTest, RecordIsWrittenInWholePiecesReadingOnlyTheCut) {
  const std::string oldText = NumberedLines(9 << 20);
  const size_t cutAt = oldText.find("[Area.50]");
  const size_t cutLength = oldText.find("[Area.70]") - cutAt;
  std::string everyLayerRaised = oldText;
  std::replace(everyLayerRaised.begin() + 100, everyLayerRaised.end(), '=', ':');
  const struct {
    const char* what;
    std::string newText;
    uint64_t mostRead;  // of the file, beyond the comparison
  } cases[] = {
      {"a removal near the start",
       oldText.substr(0, cutAt) + "\r\n" + oldText.substr(cutAt + cutLength), cutLength},
      // The cut spans several pieces of the record.
      {"a change in every line after the start", everyLayerRaised, oldText.size() - 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t bytesRead = 0;
    const ReadFileRange read = ReaderOf(oldText, &bytesRead);
    RewritePlan plan;
    ASSERT_TRUE(PlanRewrite(oldText.size(), c.newText, read, &plan));
    bytesRead = 0;
    std::vector<size_t> pieces;
    std::string written;
    ASSERT_TRUE(WriteRewriteRecord(kIdentity, plan, c.newText, read, [&](std::string_view piece) {
      pieces.push_back(piece.size());
      written += piece;
      return true;
    }));
    EXPECT_TRUE(written == EncodeRewriteRecord(kIdentity, oldText, c.newText));
    ASSERT_EQ(pieces.size(), (written.size() + kRewritePiece - 1) / kRewritePiece);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], kRewritePiece) << i;
    EXPECT_EQ(bytesRead, plan.oldLength - plan.headLength - plan.sharedEndLength);
    EXPECT_LE(bytesRead, c.mostRead);
    RewriteRecord record;
    ASSERT_TRUE(DecodeRewriteRecord(written, &record));
    const std::string head = oldText.substr(0, record.headLength);
    EXPECT_TRUE(OldContentOf(record, head) == oldText);
    EXPECT_TRUE(NewContentOf(record, head) == c.newText);
  }

  // A failing read of the cut or a failing write ends it.
  const std::string newText = oldText.substr(0, cutAt) + "\r\n" + oldText.substr(cutAt + cutLength);
  uint64_t bytesRead = 0;
  const ReadFileRange read = ReaderOf(oldText, &bytesRead);
  RewritePlan plan;
  ASSERT_TRUE(PlanRewrite(oldText.size(), newText, read, &plan));
  const ReadFileRange failingRead = [](uint64_t, size_t, char*) { return false; };
  const auto noWrite = [](std::string_view) { return true; };
  EXPECT_FALSE(WriteRewriteRecord(kIdentity, plan, newText, failingRead, noWrite));
  int writes = 0;
  EXPECT_FALSE(WriteRewriteRecord(kIdentity, plan, newText, read,
                                  [&writes](std::string_view) { return ++writes < 2; }));
  EXPECT_EQ(writes, 2);
}

TEST(RewriteRecordTest, CutOrAlteredRecordsAndOtherFilesAreNotDecoded) {
  const std::string oldText = "[Area.001]\r\nLayer=1\r\n\r\n[Area.002]\r\nLayer=2\r\n";
  const std::string newText = "[Area.001]\r\nLayer=1\r\n\r\n[Area.003]\r\nLayer=3\r\n";
  const std::string bytes = EncodeRewriteRecord(kIdentity, oldText, newText);
  const auto altered = [&bytes](size_t at) {
    std::string copy = bytes;
    copy[at] ^= 0x20;
    return copy;
  };
  std::string longer = bytes;
  longer.insert(kRewriteHeadLength + 2, "x");
  std::string zeroedEnd = bytes;
  std::fill(zeroedEnd.begin() + kRewriteHeadLength, zeroedEnd.end(), '\0');
  const struct {
    const char* what;
    std::string bytes;
    bool looksLikeOne;
  } cases[] = {
      {"empty, as a run ended before it wrote a byte leaves it", "", true},
      {"cut within its mark", bytes.substr(0, 5), true},
      {"the library itself", newText, false},
      {"cut short", bytes.substr(0, bytes.size() - 1), true},
      {"cut within its head", bytes.substr(0, kRewriteHeadLength - 1), true},
      {"cut after its head", bytes.substr(0, kRewriteHeadLength), true},
      {"cut at the start", bytes.substr(1), false},
      {"a byte of the body changed", altered(kRewriteHeadLength + 3), true},
      {"a byte of a length changed", altered(60), true},
      {"a byte of the identity changed", altered(21), true},
      {"a byte of the head's checksum changed", altered(85), true},
      {"a byte of the checksum changed", altered(bytes.size() - 2), true},
      {"a byte added to the body", longer, true},
      {"its length taken before its bytes reached the disk", zeroedEnd, true},
      {"of a later version", "sceneryreg-rewrite-9" + bytes.substr(20), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RewriteRecord decoded;
    EXPECT_FALSE(DecodeRewriteRecord(c.bytes, &decoded));
    EXPECT_EQ(LooksLikeRewriteRecord(c.bytes), c.looksLikeOne);
  }
}

// A file's content and the state it stands in against a record's rewrite.
struct StateCase {
  const char* what;
  const RewriteRecord& record;
  std::string current;
  RewriteState state;
};

template <size_t kCount>
void ExpectStates(const StateCase (&cases)[kCount]) {
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StateAgainstRewrite(c.current, c.record), c.state);
  }
}

TEST(RewriteRecordTest, StatesThatAnInterruptedRewriteLeaves) {
  // as a removal rewrites a file
  const RewriteRecord shrink = RecordOf("aaaa-bbbb-cccc-dddd", "AAAA-BBBB-CC");
  // as an addition does
  const RewriteRecord grow = RecordOf("aaaa-bbbb", "AAAA-BBBB-CCCC-DDDD");
  const StateCase cases[] = {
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
  ExpectStates(cases);
}

// A rewrite that leaves a head and moves a shared end: the head is never written, and the
// end moves to its new place piece by piece.
TEST(RewriteRecordTest, StatesOfARewriteThatKeepsItsHeadAndMovesItsEnd) {
  const std::string head = "[General]\r\n";
  const std::string oldTail = "[Area.1]\r\n[Area.2]\r\n";
  const std::string newTail = "\r\n[Area.2]\r\n";
  const RewriteRecord cut = RecordOf(head + oldTail, head + newTail);
  ASSERT_EQ(cut.headLength, head.size());
  const RewriteRecord added = RecordOf(head + "[Area.1]\r\n", head + "[Area.1]\r\n[Area.2]\r\n");
  const StateCase cases[] = {
      {"cut, untouched", cut, head + oldTail, RewriteState::kNotBegun},
      {"cut, the end moved in part", cut, head + newTail.substr(0, 6) + oldTail.substr(6),
       RewriteState::kPartlyWritten},
      {"cut, written but not yet cut", cut, head + newTail + oldTail.substr(newTail.size()),
       RewriteState::kPartlyWritten},
      {"cut, done", cut, head + newTail, RewriteState::kDone},
      {"cut, the new length on the disk before all the bytes", cut,
       head + newTail.substr(0, 6) + oldTail.substr(6, 6), RewriteState::kPartlyWritten},
      {"cut, a byte of the head changed", cut, "[Genera1]\r\n[Area.1]\r\n[Area.2]\r\n",
       RewriteState::kChangedSince},
      {"cut, the head's line end changed", cut, "[General]\n\r[Area.1]\r\n[Area.2]\r\n",
       RewriteState::kChangedSince},
      {"cut, shorter than the head", cut, "[Gen", RewriteState::kChangedSince},
      {"added, untouched", added, head + "[Area.1]\r\n", RewriteState::kNotBegun},
      {"added, in part", added, head + "[Area.1]\r\n[Are", RewriteState::kPartlyWritten},
      {"added, done", added, head + "[Area.1]\r\n[Area.2]\r\n", RewriteState::kDone},
      {"added, the head changed by another program", added, "[General]\r\n[Area.7]\r\n",
       RewriteState::kChangedSince},
  };
  ExpectStates(cases);
}

// Eight little-endian bytes of number.
std::string NumberBytes(uint64_t number) {
  std::string bytes;
  for (int shift = 0; shift < 64; shift += 8) bytes += static_cast<char>(number >> shift & 0xff);
  return bytes;
}

// Records that earlier versions of the tool left (the whole new content after a head of 76
// bytes, then the old from its first difference), with the checksums those versions wrote.
struct EarlierRecord {
  const char* what;
  std::string oldText;
  std::string newText;
  uint64_t shared;
  uint64_t checksum;
};

std::string EarlierRecordBytes(const EarlierRecord& earlier) {
  const std::string oldRest = earlier.oldText.substr(earlier.shared);
  return "sceneryreg-rewrite-1" + NumberBytes(0x1122) + NumberBytes(0x3344) +
         NumberBytes(0x5566) + NumberBytes(earlier.newText.size()) +
         NumberBytes(earlier.shared) + NumberBytes(oldRest.size()) +
         NumberBytes(earlier.checksum) + earlier.newText + oldRest;
}

const EarlierRecord kEarlierRecords[] = {
    {"an addition", "[Area.001]\r\nLayer=1\r\n",
     "[Area.001]\r\nLayer=1\r\n\r\n[Area.002]\r\nLayer=2\r\n", 21, 0x60776a8212f955bd},
    {"a removal",
     "[Area.001]\r\nLayer=1\r\n\r\n[Area.002]\r\nLayer=2\r\n\r\n[Area.003]\r\nLayer=3\r\n",
     "[Area.001]\r\nLayer=1\r\n\r\n\r\n\r\n[Area.003]\r\nLayer=3\r\n", 23, 0xe553e8dff832ea4a},
};

TEST(RewriteRecordTest, RecordsOfEarlierVersionsAreStillRead) {
  for (const EarlierRecord& earlier : kEarlierRecords) {
    SCOPED_TRACE(earlier.what);
    const std::string bytes = EarlierRecordBytes(earlier);
    EXPECT_TRUE(LooksLikeRewriteRecord(bytes));
    RewriteRecord record;
    ASSERT_TRUE(DecodeRewriteRecord(bytes, &record));
    EXPECT_EQ(record.identity.volume, 0x1122u);
    EXPECT_EQ(record.identity.index, 0x3344u);
    EXPECT_EQ(record.identity.birth, 0x5566u);
    const std::string head = earlier.oldText.substr(0, record.headLength);
    EXPECT_EQ(OldContentOf(record, head), earlier.oldText);
    EXPECT_EQ(NewContentOf(record, head), earlier.newText);
    EXPECT_EQ(StateAgainstRewrite(earlier.oldText, record), RewriteState::kNotBegun);
    EXPECT_EQ(StateAgainstRewrite(earlier.newText, record), RewriteState::kDone);
    EXPECT_EQ(StateAgainstRewrite("[Area.001]\r\nLayer=7\r\n", record),
              RewriteState::kChangedSince);

    std::string altered = bytes;
    altered[80] ^= 0x01;
    EXPECT_FALSE(DecodeRewriteRecord(altered, &record));
    EXPECT_FALSE(DecodeRewriteRecord(bytes.substr(0, bytes.size() - 1), &record));
    EXPECT_TRUE(LooksLikeRewriteRecord(bytes.substr(0, 19)));
  }
}

// A record that an earlier version left in the folder where records are kept, for the library,
// is finished, or dropped when the library has changed since, as one of this version is.
TEST(RewriteRecordTest, RecordOfAnEarlierVersionLeftForALibraryIsFinished) {
  const struct {
    const char* what;
    int written;         // how many of the new tail's bytes the earlier run had written
    bool changedSince;   // the library was then changed in its head
    LeftoverCopyFate fate;
  } states[] = {
      {"untouched", 0, false, LeftoverCopyFate::kFinished},
      {"partly written", 5, false, LeftoverCopyFate::kFinished},
      {"changed since", 0, true, LeftoverCopyFate::kChangedSince},
  };
  for (const EarlierRecord& earlier : kEarlierRecords) {
    for (const auto& state : states) {
      SCOPED_TRACE(std::string(earlier.what) + ", " + state.what);
      TempFolder folder;
      TempFolder home;
      const std::string library = folder.Join("scenery.cfg");
      WriteBytes(library, earlier.oldText);
      // A rewrite of this version that fails at the library's first write leaves a record of
      // its own where records are kept, with the library's identity at bytes 20 to 43, which
      // both versions keep there: the earlier version's record takes its place.
      PlaceHomeFolder(home.path());
      ArmFault(FaultPoint::kFolderRefusesNewFile);
      ArmFault(FaultPoint::kWrite, 1);
      ASSERT_EQ(WriteWholeFile(library, earlier.newText), kFileWriteFailed);
      ClearFaults();
      PlaceHomeFolder(home.path());
      const std::string records = PrivateCopyFolder(home.path());
      const std::string names = ListFolder(records);
      ASSERT_EQ(std::count(names.begin(), names.end(), '\n'), 1) << names;
      const std::string record = records + "/" + names.substr(0, names.size() - 1);
      std::string bytes = EarlierRecordBytes(earlier);
      bytes.replace(20, 24, ReadBytes(record).substr(20, 24));
      WriteBytes(record, bytes);

      std::string expected = earlier.newText;
      if (state.written > 0 || state.changedSince) {
        std::fstream file(library, std::ios::in | std::ios::out | std::ios::binary);
        if (state.changedSince) {
          file.write("[AREA", 5);
          expected = "[AREA" + earlier.oldText.substr(5);
        } else {
          file.seekp(static_cast<std::streamoff>(earlier.shared));
          file.write(earlier.newText.data() + earlier.shared, state.written);
        }
      }
      const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
      ClearFaults();
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].fate, state.fate);
      EXPECT_EQ(ReadBytes(library), expected);
      EXPECT_EQ(ListFolder(records), "");
    }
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
