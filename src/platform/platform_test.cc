/*
 * Exercises the platform layer's file services on real files in temporary folders: whole-file
 * reads and writes, path queries, folder changes, edit locks and the recovery of rewrites that
 * were interrupted. A typical test sets up files, may arm a fault, makes one call, then compares
 * the returned code, the bytes on disk and the exact folder listing, so that a stray temporary
 * shows as an extra name. Armed faults, the replace hook, the home folder and the current folder
 * are shared by the whole process, so tests put them back before they end. The fixtures build on
 * one another: the base clears faults, one derived from it moves private copies to a temporary
 * home, and another shortens the lock wait.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rewrite_record.h"

#include "testing/fault_injection.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

// Every byte value once, after the line ends a library may hold.
std::string EveryByte() {
  // The literal supplies 26 characters and the loop 256 more, 282 in total. The loop's first byte
  // is zero, so code that stops at a zero byte would keep just the 26 before it.
  std::string text = "CR LF\r\nlone LF\nlone CR\rNUL";
  // The counter is an int because a char could not reach 256, and the loop would not end.
  for (int value = 0; value < 256; ++value) text += static_cast<char>(value);
  return text;
}

std::string WithBackslashes(std::string path) {
  // Works on the by-value copy, so the caller's path keeps its slashes.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A text long enough to be written in several pieces, each stretch of it
// different, so that a piece written twice, lost or out of place shows.
std::string LongNumberedText() {
  // The size is tested before a line is added, so the text ends with a whole line and holds at
  // least 13 MiB, which is 13,631,488 bytes. The tests that fail a later write depend on this
  // length to make several writes happen.
  std::string text;
  for (int line = 0; text.size() < (size_t{13} << 20); ++line)
    text += std::to_string(line) + "\r\n";
  return text;
}

// A read of path gives no text and kFileRefused, and FileExists denies it.
void ExpectRefusedRead(const std::string& path) {
  const FileText read = ReadWholeFile(path, 0);
  EXPECT_EQ(read.text, "");
  EXPECT_EQ(read.code, kFileRefused);
  EXPECT_FALSE(FileExists(path));
}

// Base fixture: a fresh temporary folder and the path of a library in it. The path is just a name
// at first; a test that needs the file has to write it.
class FileServicesTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early, so a fault that never fired cannot reach the
  // next test.
  void TearDown() override { ClearFaults(); }

  TempFolder folder;
  // Must stay declared after folder, because members are initialised in order of declaration and
  // this one calls folder.Join.
  const std::string library = folder.Join("scenery.cfg");
};

TEST_F(FileServicesTest, WriteThenReadGivesBackExactlyTheBytes) {
  // The texts are written over one another in the same file, so shorter and longer replacements
  // are both covered. The one with zero bytes is given its length, 2 + 4 + 1 = 7; without it the
  // string would end at the first zero and be empty.
  const std::string texts[] = {
      "",
      "ends in a lone LF\n",
      "[Area.001]\r\nTitle=A\r\n\r\n",
      std::string("\0\0zero\0", 7),
      EveryByte(),
      std::string(3 << 20, '\xe9') + "\r\n",
      LongNumberedText(),
  };
  for (const auto& text : texts) {
    // Cut to 20 bytes, since the longest text would otherwise put 13 MiB into a failure message.
    SCOPED_TRACE(text.substr(0, 20));
    ASSERT_EQ(WriteWholeFile(library, text), kFileOk);
    EXPECT_EQ(ReadBytes(library), text);
    const FileText read = ReadWholeFile(library, 0);
    EXPECT_EQ(read.text, text);
    EXPECT_EQ(read.code, kFileOk);
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
  }
}

TEST_F(FileServicesTest, ReadLeavesTheRoomAskedForSoAnAppendMovesNothing) {
  // A small file, and one large enough for the memory behind it to be handled in large pages.
  for (const std::string& text : {EveryByte(), std::string(9 << 20, 'x') + EveryByte()}) {
    WriteBytes(library, text);
    const std::string tail(300, 'y');
    // The second argument is the number of bytes the caller means to append. Here it is 300, the
    // exact length of the tail, so room that is even one byte short can make the append move the
    // text.
    FileText read = ReadWholeFile(library, tail.size());
    ASSERT_EQ(read.code, kFileOk);
    ASSERT_EQ(read.text, text);
    // An append that outgrows the string's capacity moves it to new memory, so an unchanged
    // address is the evidence that the room was there.
    const char* const before = read.text.data();
    read.text += tail;
    EXPECT_EQ(read.text.data(), before);
    EXPECT_EQ(read.text, text + tail);
  }
}

TEST_F(FileServicesTest, ReadsAFileWrittenByAnotherProgram) {
  for (const std::string& text : {std::string(), EveryByte()}) {
    // Written with WriteBytes rather than WriteWholeFile, so the read cannot lean on anything the
    // service's own writer does.
    WriteBytes(library, text);
    const FileText read = ReadWholeFile(library, 0);
    EXPECT_EQ(read.text.size(), text.size());
    EXPECT_EQ(read.text, text);
    EXPECT_EQ(read.code, kFileOk);
  }
}

TEST_F(FileServicesTest, WhatCannotBeOpenedIsRefusedAndNothingIsCreated) {
  fs::create_directory(folder.Join("folder"));
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", folder.Join("missing.cfg")},
      {"missing folder", folder.Join("no/such/scenery.cfg")},
      {"a folder", folder.Join("folder")},
      {"a folder with a trailing separator", folder.Join("folder/")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusedRead(c.path);
    // The listing is compared in full on each pass: a read that created "no" on its way to the
    // missing folder would show here.
    EXPECT_EQ(ListFolder(folder.path()), "folder\n");
  }
}

// The system would end a path at its first zero byte: what comes before it
// must not be reached in its place.
TEST_F(FileServicesTest, PathThatNoFileCanHaveReachesNothing) {
  WriteBytes(library, "[Area.001]\r\n");
  // Built by count because the literal "\0" would convert to an empty string and leave no zero
  // byte in the path.
  const std::string zero(1, '\0');
  // Cut at its zero byte, the second path would be the library itself, a file that exists. A call
  // that passed it on unchecked would therefore read, replace or lock a real file instead of
  // failing.
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"empty path", ""},
      {"the library's path, a zero byte and more", library + zero + ".old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusedRead(c.path);
    EXPECT_FALSE(AnythingAtPath(c.path));
    EXPECT_EQ(WriteWholeFile(c.path, "new\r\n"), kFileRefused);
    EXPECT_EQ(WriteNewFile(c.path, "new\r\n", 0666), kFileRefused);
    EditLock lock;
    // kFileOk does not mean that a lock is held: where there is no file to lock, the call succeeds
    // and the object stays empty. Callers that need to know have to ask held().
    EXPECT_EQ(LockForEditing(c.path, &lock), kFileOk);
    EXPECT_FALSE(lock.held());
    // Release is allowed on an object that holds nothing.
    lock.Release();
    RemoveLeftoverTemporaries(c.path);
    EXPECT_TRUE(FinishInterruptedRewrites(c.path).empty());
    EXPECT_EQ(ReadBytes(library), "[Area.001]\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
  }
  const std::string start = CurrentFolder();
  // Up to the zero byte this names a folder that exists, so a path cut short would make the change
  // succeed.
  EXPECT_FALSE(ChangeFolder(folder.path() + zero + "elsewhere"));
  EXPECT_EQ(CurrentFolder(), start);
  // Goes back in case the change did happen. The current folder belongs to the process, and later
  // tests would start from the wrong one.
  ChangeFolder(start);
}

TEST_F(FileServicesTest, FileExistsForEveryFileThatOpens) {
  // An empty file must count as existing, although a read of it gives the same empty text as a
  // refused read.
  WriteBytes(folder.Join("empty.cfg"), "");
  WriteBytes(library, "x");
  EXPECT_TRUE(FileExists(folder.Join("empty.cfg")));
  EXPECT_TRUE(FileExists(library));
  EXPECT_TRUE(FileExists(WithBackslashes(library)));
}

TEST_F(FileServicesTest, AnythingAtPathIsTrueForWhatIsThereReadableOrNot) {
  WriteBytes(library, "x");
  fs::create_directory(folder.Join("folder"));
  EXPECT_TRUE(AnythingAtPath(library));
  EXPECT_TRUE(AnythingAtPath(WithBackslashes(library)));
  EXPECT_TRUE(AnythingAtPath(folder.Join("folder")));
  EXPECT_TRUE(AnythingAtPath(folder.Join("folder") + "/"));
  EXPECT_FALSE(AnythingAtPath(folder.Join("missing.cfg")));
  EXPECT_FALSE(AnythingAtPath(folder.Join("missing/scenery_beforeinstall.cfg")));
  EXPECT_FALSE(AnythingAtPath(library + "/below a file"));
  EXPECT_FALSE(AnythingAtPath(""));
  EXPECT_EQ(ListFolder(folder.path()), "folder\nscenery.cfg\n");  // nothing created

  // A file that does not open for reading is there all the same.
  ArmFault(FaultPoint::kOpenForRead);
  // The open fault is still waiting after this call, as the FileExists below runs into it.
  // AnythingAtPath therefore answers without opening the file for reading.
  EXPECT_TRUE(AnythingAtPath(library));
  EXPECT_FALSE(FileExists(library));
  ClearFaults();
}

TEST_F(FileServicesTest, PathThatCannotBeQueriedMayHoldSomething) {
  // A query that fails gives no proof that the name is free, so the answer is true. A caller that
  // takes false as leave to use the name is then never misled by an error.
  ArmFault(FaultPoint::kQueryPath);
  EXPECT_TRUE(AnythingAtPath(folder.Join("missing.cfg")));
  EXPECT_FALSE(AnythingAtPath(folder.Join("missing.cfg")));  // the fault fires once
}

TEST_F(FileServicesTest, BothSeparatorsReachTheSameFile) {
  const std::string backslashed = WithBackslashes(library);
  // Joins the folder's own spelling to the name with a backslash, so one path can hold both kinds
  // of separator.
  const std::string mixed = folder.path() + "\\scenery.cfg";
  ASSERT_EQ(WriteWholeFile(backslashed, "one\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "one\r\n");
  ASSERT_EQ(WriteWholeFile(mixed, "two\r\n"), kFileOk);
  EXPECT_EQ(ReadWholeFile(library, 0).text, "two\r\n");
  EXPECT_EQ(ReadWholeFile(backslashed, 0).text, "two\r\n");
  EXPECT_EQ(ReadWholeFile(mixed, 0).text, "two\r\n");
  // Where a backslash is an ordinary character in names, an untranslated path would have made a
  // second, oddly named file, and it would be listed here.
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

TEST_F(FileServicesTest, NamesBeyondAsciiReachTheirFiles) {
  // Spelled out in bytes so that the name does not depend on how the source file is encoded or
  // read.
  const std::string name = "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x9B\xAB";
  const std::string inner = folder.Join(name);
  ASSERT_TRUE(MakeFolder(inner));
  const std::string file = inner + "/" + name + ".cfg";
  ASSERT_EQ(WriteWholeFile(WithBackslashes(file), "one\r\n"), kFileOk);
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(AnythingAtPath(file));
  EXPECT_EQ(ReadWholeFile(file, 0).text, "one\r\n");
  EXPECT_EQ(ListFolder(inner), name + ".cfg\n");

  const std::string start = CurrentFolder();
  ASSERT_TRUE(ChangeFolder(inner));
  // Taken before moving back and compared afterwards, so a mismatch cannot leave the process in a
  // folder that is about to be deleted.
  const std::string inside = CurrentFolder();
  EXPECT_TRUE(ChangeFolder(start));
  // Compares just the end of the path, since the system may report the folders above it in a
  // spelling other than the one the test used.
  EXPECT_EQ(inside.substr(inside.size() - name.size()), name);
}

TEST_F(FileServicesTest, PathsBeyondTheClassicLengthLimitReachTheirFiles) {
  std::string deep = folder.path();
  // Each pass adds 41 characters, a slash and a name of 40. A temporary folder whose path has 40
  // characters needs seven passes: six give 286, the seventh 327. The result is beyond the 260
  // characters of the classic Windows limit, and each level is made and checked singly.
  while (deep.size() < 300) {
    deep += "/a-folder-name-of-forty-characters-------";
    ASSERT_TRUE(MakeFolder(deep)) << deep;
  }
  const std::string file = deep + "/scenery.cfg";
  ASSERT_EQ(WriteWholeFile(file, "one\r\n"), kFileOk);
  EXPECT_TRUE(FileExists(WithBackslashes(file)));
  EXPECT_EQ(ReadWholeFile(file, 0).text, "one\r\n");
  ASSERT_EQ(WriteWholeFile(file, "two\r\n"), kFileOk);
  EXPECT_EQ(ReadWholeFile(WithBackslashes(file), 0).text, "two\r\n");
}

TEST_F(FileServicesTest, WriteLeavesOnlyTheNewBytes) {
  // The old file is far longer than the new text, so a write that failed to drop the old end would
  // leave some of its 10,002 bytes behind.
  WriteBytes(library, std::string(10000, 'o') + "\r\n");
  ASSERT_EQ(WriteWholeFile(library, "new\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "new\n");
  // Empty text is a valid content: the file must remain with no bytes, not be removed.
  ASSERT_EQ(WriteWholeFile(library, ""), kFileOk);
  EXPECT_TRUE(PathExists(library));
  EXPECT_EQ(ReadBytes(library), "");
}

TEST_F(FileServicesTest, WriteIntoAMissingFolderCreatesNothing) {
  EXPECT_EQ(WriteWholeFile(folder.Join("missing/scenery.cfg"), "text"), kFileRefused);
  EXPECT_EQ(WriteWholeFile(WithBackslashes(folder.Join("missing/scenery.cfg")), "text"),
            kFileRefused);
  EXPECT_EQ(ListFolder(folder.path()), "");
}

TEST_F(FileServicesTest, WriteOverAFolderIsRefused) {
  fs::create_directory(library);
  // The target is a folder, so the code is kFileRefused, and the folder must survive the attempt.
  EXPECT_EQ(WriteWholeFile(library, "text"), kFileRefused);
  EXPECT_TRUE(fs::is_directory(library));
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

TEST_F(FileServicesTest, ReadOnlyTargetKeepsItsBytes) {
  WriteBytes(library, "old\r\n");
  // Takes the write permission from owner, group and others together, leaving the read permissions
  // alone so the bytes can still be compared.
  fs::permissions(library,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // The folder still accepts new files, and on POSIX systems a rename may replace a read-only
  // file. The refusal therefore has to come from looking at the target itself, not from waiting
  // for the replace to fail.
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileRefused);
  EXPECT_EQ(ReadBytes(library), "old\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

// One step of a write that can be made to fail, the code the caller must then get, and a label for
// the failure message.
struct WriteFault {
  FaultPoint point;
  int32_t expectedCode;
  const char* what;
};

// Steps of a write that goes through a temporary file, from creating it to moving it over the
// target. They share one code because the target could have been written; kFileRefused is for
// targets that cannot be.
const WriteFault kWriteFaults[] = {
    {FaultPoint::kCreateTemporary, kFileWriteFailed, "no room for the temporary"},
    {FaultPoint::kWrite, kFileWriteFailed, "write"},
    {FaultPoint::kFlush, kFileWriteFailed, "flush"},
    {FaultPoint::kClose, kFileWriteFailed, "close"},
    {FaultPoint::kReplace, kFileWriteFailed, "replace"},
};

TEST_F(FileServicesTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string newText = EveryByte() + std::string(1 << 20, 'n');
  for (const auto& fault : kWriteFaults) {
    SCOPED_TRACE(fault.what);
    // Written again on each pass, so a pass that damaged the file cannot spoil the next one.
    WriteBytes(library, "old\r\n");
    ArmFault(fault.point);
    EXPECT_EQ(WriteWholeFile(library, newText), fault.expectedCode);
    EXPECT_EQ(ReadBytes(library), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    ClearFaults();
  }
}

TEST_F(FileServicesTest, WriteFailingAfterItsFirstPiecesKeepsTheOldFile) {
  for (const int piecesWritten : {1, 2}) {
    SCOPED_TRACE(piecesWritten);
    WriteBytes(library, "old\r\n");
    // The second argument is how many writes succeed before one fails: with 1 the second write
    // fails, with 2 the third. The text must need at least three writes, or the fault would not
    // fire and the call would succeed.
    ArmFault(FaultPoint::kWrite, piecesWritten);
    EXPECT_EQ(WriteWholeFile(library, LongNumberedText()), kFileWriteFailed);
    EXPECT_EQ(ReadBytes(library), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    ClearFaults();
  }
}

TEST_F(FileServicesTest, FailedWriteOfANewFileLeavesNothing) {
  for (const auto& fault : kWriteFaults) {
    SCOPED_TRACE(fault.what);
    // There is no old file here, so after the failure the name itself must be free again, not hold
    // an empty or partial file.
    ArmFault(fault.point);
    EXPECT_EQ(WriteWholeFile(library, "new\r\n"), fault.expectedCode);
    EXPECT_FALSE(PathExists(library));
    EXPECT_EQ(ListFolder(folder.path()), "");
    ClearFaults();
  }
}

TEST_F(FileServicesTest, FailedReadGivesItsCodeAndNoText) {
  // The code tells how far the read got: kFileRefused when the file did not open, kFileUnreadable
  // when it opened but its kind, length or bytes could not be had. In either case no partial text
  // is given out.
  const struct {
    FaultPoint point;
    int32_t expectedCode;
    const char* what;
  } faults[] = {
      {FaultPoint::kOpenForRead, kFileRefused, "open"},
      {FaultPoint::kKindAndLength, kFileUnreadable, "kind and length"},
      {FaultPoint::kRead, kFileUnreadable, "read"},
  };
  WriteBytes(library, "[Area.001]\r\n");
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.what);
    ArmFault(fault.point);
    const FileText read = ReadWholeFile(library, 0);
    EXPECT_EQ(read.text, "");
    EXPECT_EQ(read.code, fault.expectedCode);
    ClearFaults();
  }
  ArmFault(FaultPoint::kOpenForRead);
  EXPECT_FALSE(FileExists(library));
  // The fault was used up by the call before, so this one sees the real file. A refused open
  // leaves nothing behind that would change later answers.
  EXPECT_TRUE(FileExists(library));
}

TEST_F(FileServicesTest, ChangeFolderMovesOnlyWhenTheFolderExists) {
  const std::string start = CurrentFolder();
  ASSERT_FALSE(start.empty());
  fs::create_directory(folder.Join("sub"));

  EXPECT_FALSE(ChangeFolder(folder.Join("missing")));
  EXPECT_EQ(CurrentFolder(), start);

  ASSERT_TRUE(ChangeFolder(WithBackslashes(folder.Join("sub"))));
  const std::string inside = CurrentFolder();
  // Worked out first and checked only after moving back to the start, so a failed check cannot
  // leave the process inside the temporary folder.
  const bool arrived = fs::equivalent(inside, folder.Join("sub"));
  EXPECT_TRUE(ChangeFolder(start));
  EXPECT_TRUE(arrived) << inside;
  // The last four characters are one separator and "sub". The folder was given with backslashes,
  // so this also checks that CurrentFolder answers with the system's own separator.
  EXPECT_EQ(inside.substr(inside.size() - 4), std::string(FolderSeparator()) + "sub");
  EXPECT_EQ(CurrentFolder(), start);
}

}  // namespace

namespace {

// Copies of files rewritten in place go under a folder of the test's, not the user's.
class RewriteInPlaceTest : public FileServicesTest {
 protected:
  void SetUp() override { PlaceHomeFolder(home.path()); }
  // For use between cases in place of ClearFaults alone: the home folder is placed again after
  // clearing, so that later rewrites keep their records under the test's folder.
  void ClearFaultsKeepingHome() {
    ClearFaults();
    PlaceHomeFolder(home.path());
  }
  std::string PrivateFolder() const { return PrivateCopyFolder(home.path()); }
  // Separate from the library's folder, so a record kept here does not appear when that folder is
  // listed, and the two can be checked on their own.
  TempFolder home;
};

TEST_F(RewriteInPlaceTest, FailingBeforeTheFileIsTouchedLeavesItAndNoCopy) {
  const struct {
    FaultPoint point;
    int32_t expected;
  } faults[] = {
      {FaultPoint::kCreateTemporary, kFileWriteFailed},  // the record
      {FaultPoint::kWrite, kFileWriteFailed},
      {FaultPoint::kFlush, kFileWriteFailed},
      {FaultPoint::kClose, kFileWriteFailed},
      {FaultPoint::kOpenForWrite, kFileRefused},
      {FaultPoint::kPrivateFolder, kFileRefused},
  };
  WriteBytes(library, "old\r\n");
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.point));
    // A folder that refuses new files rules out the temporary file, so WriteWholeFile falls back
    // to rewriting the library where it stands. The second fault then hits a step of that rewrite.
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    ArmFault(fault.point);
    EXPECT_EQ(WriteWholeFile(library, "new\r\n"), fault.expected);
    EXPECT_EQ(ReadBytes(library), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    // A record left here would describe a rewrite that never touched the library, and a later run
    // would find it and act on it.
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
    ClearFaultsKeepingHome();
  }
  // A file where the private folder belongs is no folder to keep the copy in.
  fs::remove_all(PrivateFolder());
  fs::create_directories(fs::path(PrivateFolder()).parent_path());
  WriteBytes(PrivateFolder(), "");
  // Makes sure that the obstacle is really in place; otherwise the refusal expected below would be
  // tested under the wrong conditions.
  ASSERT_TRUE(fs::is_regular_file(PrivateFolder()));
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileRefused);
  EXPECT_EQ(ReadBytes(library), "old\r\n");
}

// The new content from the record's head on.
std::string NewTailOf(const RewriteRecord& record) {
  // The record gives the new content as two pieces, which have to be joined in this order.
  const auto pieces = NewTailPieces(record);
  return std::string(pieces[0]) + std::string(pieces[1]);
}

// The one record a rewrite in place left in the private folder, and its path.
std::string OnlyCopyIn(const std::string& folder) {
  const std::string copies = ListFolder(folder);
  // ListFolder ends each name with a line feed, so one line feed means one entry. A listing of
  // "rewrite-x\n" gives the folder, a slash and "rewrite-x"; none or several give an empty string,
  // which callers treat as a failure.
  if (std::count(copies.begin(), copies.end(), '\n') != 1) return "";
  return folder + "/" + copies.substr(0, copies.size() - 1);
}

TEST_F(RewriteInPlaceTest, RewriteLeftHalfDoneIsFinishedByTheNextRun) {
  WriteBytes(library, "old\r\n");
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  ArmFault(FaultPoint::kWrite, 1);  // the copy is written, the file is not
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileWriteFailed);
  ClearFaultsKeepingHome();
  const std::string copy = OnlyCopyIn(PrivateFolder());
  ASSERT_NE(copy, "") << ListFolder(PrivateFolder());
  RewriteRecord record;
  // "old" and "new" differ from their first byte, so there is no common head and both tails in the
  // record are the whole texts.
  ASSERT_TRUE(DecodeRewriteRecord(ReadBytes(copy), &record));
  EXPECT_EQ(record.oldTail, "old\r\n");
  EXPECT_EQ(NewTailOf(record), "new\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");

  // A copy waiting to be put in place is not overwritten by another rewrite.
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  // No write fault is armed this time, so it is the waiting record alone that makes the rewrite
  // fail. Replacing it would lose the only description of how to complete the earlier one.
  EXPECT_EQ(WriteWholeFile(library, "other\r\n"), kFileWriteFailed);
  ASSERT_TRUE(DecodeRewriteRecord(ReadBytes(copy), &record));
  EXPECT_EQ(NewTailOf(record), "new\r\n");
  ClearFaultsKeepingHome();

  // Another file is not given this file's copy.
  const std::string other = folder.Join("other.cfg");
  WriteBytes(other, "other's\r\n");
  // A record is tied to the file it was made for. Asking on behalf of a neighbour in the same
  // folder reports nothing, leaves that neighbour alone and keeps the record for its own file.
  EXPECT_TRUE(FinishInterruptedRewrites(other).empty());
  EXPECT_EQ(ReadBytes(other), "other's\r\n");
  fs::remove(other);

  // Finishing writes the new content into the library, reports the record as kFinished and removes
  // it from the private folder.
  const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fate, LeftoverCopyFate::kFinished);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

// Overwrites the start of the file where it stands, as a rewrite ended in the middle leaves it.
void OverwriteStart(const std::string& path, std::string_view bytes) {
  // Opened for both reading and writing because opening for output alone would empty the file. The
  // bytes past those written stay, and it remains the same file to the system.
  std::fstream file(fs::path(path), std::ios::in | std::ios::out | std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What may have happened to the library between a rewrite that was ended in the middle and
// the next run, and whether the record it left may then be applied.
struct LaterChange {
  const char* what;
  std::function<void(const std::string& library, const std::string& newText)> change;
  LeftoverCopyFate fate;
};

// The first three rows leave a state that the interrupted rewrite could have left itself, so the
// record is applied. The others leave one that needed another program, and there the record must
// be dropped without touching the library.
const LaterChange kLaterChanges[] = {
    {"nothing", [](const std::string&, const std::string&) {}, LeftoverCopyFate::kFinished},
    {"nothing, the rewrite having written part of the new content",
     [](const std::string& library, const std::string& newText) {
       // These 17 bytes equal the ones already there, since the new text is the beginning of the
       // old. The file has still been written to, so a later write time alone must not make the
       // record count as outdated.
       OverwriteStart(library, newText.substr(0, 17));
     },
     LeftoverCopyFate::kFinished},
    {"nothing, the rewrite having written all but the cut",
     [](const std::string& library, const std::string& newText) {
       OverwriteStart(library, newText);
     },
     LeftoverCopyFate::kFinished},
    {"an area added in place by another program",
     [](const std::string& library, const std::string&) {
       // Appending keeps the old bytes and the file's identity, so here it is the extra content
       // after them that gives the change away.
       std::ofstream(fs::path(library), std::ios::app | std::ios::binary)
           << "\r\n[Area.009]\r\nTitle=Simulator's own\r\nLayer=9\r\n";
     },
     LeftoverCopyFate::kChangedSince},
    {"the backup copied over it, then an area added",
     [](const std::string& library, const std::string&) {
       // As long as the old text, 44 bytes, with the same first area; just the two digits of the
       // second area differ, 7 for 2. Comparing lengths or beginnings would miss the change, so
       // the tail has to be compared.
       OverwriteStart(library, "[Area.001]\r\nLayer=1\r\n\r\n[Area.007]\r\nLayer=7\r\n");
     },
     LeftoverCopyFate::kChangedSince},
    {"saved by another program as a new file with the same content, moved over it",
     [](const std::string& library, const std::string&) {
       // The bytes end up identical and only the file behind the name is new. The record must
       // therefore remember which file it was made for, not just its content.
       const std::string saved = library + ".saved";
       WriteBytes(saved, ReadBytes(library));
       fs::rename(saved, library);
     },
     LeftoverCopyFate::kChangedSince},
};

class LaterChangeTest : public RewriteInPlaceTest,
                        public ::testing::WithParamInterface<LaterChange> {};

TEST_P(LaterChangeTest, RecordIsAppliedOnlyToTheStateItsRunLeft) {
  const LaterChange& later = GetParam();
  const std::string oldText = "[Area.001]\r\nLayer=1\r\n\r\n[Area.002]\r\nLayer=2\r\n";
  // The first 21 of the old text's 44 bytes, so the two share their whole beginning and the
  // rewrite has nothing to write but the new end of the file.
  const std::string newText = "[Area.001]\r\nLayer=1\r\n";  // the second area removed
  WriteBytes(library, oldText);
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  // The record is written, the file is not cut: a cut at the end is all this rewrite writes.
  ArmFault(FaultPoint::kTruncate);
  ASSERT_EQ(WriteWholeFile(library, newText), kFileWriteFailed);
  ClearFaultsKeepingHome();
  ASSERT_NE(OnlyCopyIn(PrivateFolder()), "");

  later.change(library, newText);
  // Taken after the change, so that for an outdated record the test compares with what the other
  // program left, not with the old text.
  const std::string before = ReadBytes(library);
  const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fate, later.fate);
  EXPECT_NE(found[0].path.find("rewrite-"), std::string::npos) << found[0].path;
  EXPECT_EQ(ReadBytes(library), later.fate == LeftoverCopyFate::kFinished ? newText : before);
  // Finished or outdated, the record is gone, and the next run finds nothing more.
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
  EXPECT_TRUE(FinishInterruptedRewrites(library).empty());
}

// Runs the test once for each row of the table, so a new kind of change needs just a new row.
INSTANTIATE_TEST_SUITE_P(EveryChange, LaterChangeTest, ::testing::ValuesIn(kLaterChanges));

TEST_F(RewriteInPlaceTest, RecordCutShortWhileItWasWrittenIsRemovedQuietly) {
  WriteBytes(library, "old\r\n");
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  // Lets the record be written and fails the write to the library, which leaves a whole record to
  // be cut short below.
  ArmFault(FaultPoint::kWrite, 1);
  ASSERT_EQ(WriteWholeFile(library, "new\r\n"), kFileWriteFailed);
  ClearFaultsKeepingHome();
  const std::string copy = OnlyCopyIn(PrivateFolder());
  ASSERT_NE(copy, "");
  const std::string whole = ReadBytes(copy);
  // Drops the last three bytes, as if the run had ended while writing the record. The record has
  // to be complete before the library is touched, so a short one means the library still holds its
  // old content: there is nothing to finish or report, and the record is just removed.
  fs::resize_file(copy, whole.size() - 3);

  EXPECT_TRUE(FinishInterruptedRewrites(library).empty());
  EXPECT_EQ(ReadBytes(library), "old\r\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
}

TEST_F(FileServicesTest, NewFileNeverReplacesWhatIsThere) {
  const std::string backup = folder.Join("scenery_beforeinstall.cfg");
  EXPECT_EQ(WriteNewFile(backup, "first\r\n", 0666), kFileOk);
  EXPECT_EQ(ReadBytes(backup), "first\r\n");
  EXPECT_EQ(WriteNewFile(backup, "second\r\n", 0666), kFileRefused);
  EXPECT_EQ(ReadBytes(backup), "first\r\n");
  fs::create_directory(folder.Join("taken"));
  // A folder occupies the name as much as a file does.
  EXPECT_EQ(WriteNewFile(folder.Join("taken"), "x", 0666), kFileRefused);
  EXPECT_EQ(WriteNewFile(folder.Join("missing/scenery_beforeinstall.cfg"), "x", 0666),
            kFileRefused);
  EXPECT_EQ(ListFolder(folder.path()), "scenery_beforeinstall.cfg\ntaken\n");

  // A file that comes to the name while the new one is written is not replaced either.
  const std::string late = folder.Join("late.cfg");
  // The hook refers to a local string, so it must not run again once this test's body has ended.
  SetReplaceHook([&] { WriteBytes(late, "came first\r\n"); });
  EXPECT_EQ(WriteNewFile(late, "new\r\n", 0666), kFileRefused);
  ClearFaults();
  EXPECT_EQ(ReadBytes(late), "came first\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "late.cfg\nscenery_beforeinstall.cfg\ntaken\n");
}

TEST_F(FileServicesTest, DeletesOnlyAFileOfOneNameThatHoldsTheText) {
  const std::string file = folder.Join("add-on.xml");
  const std::string text = "<SimBase.Document/>\r\n";
  WriteBytes(file, text);
  // Near misses of the text: one byte shorter, one byte longer, and the same length with a
  // different line end. They rule out comparing by beginning or by length alone.
  for (const std::string& other : {std::string("<SimBase.Document/>\r"), text + " ",
                                   std::string("<SimBase.Document/>\n\n")}) {
    EXPECT_EQ(DeleteFileHolding(file, other), kFileRefused);
    EXPECT_EQ(ReadBytes(file), text);
  }
  EXPECT_EQ(DeleteFileHolding(folder.Join("missing.xml"), text), kFileRefused);
  fs::create_directory(folder.Join("folder.xml"));
  // The expected text is empty, so a folder taken for a file without content would seem to match;
  // it has to be refused for being a folder.
  EXPECT_EQ(DeleteFileHolding(folder.Join("folder.xml"), ""), kFileRefused);

  // A second name: deleting one would leave the file under the other.
  fs::create_hard_link(file, folder.Join("second.xml"));
  EXPECT_EQ(DeleteFileHolding(file, text), kFileRefused);
  fs::remove(folder.Join("second.xml"));

  ArmFault(FaultPoint::kDeleteFile);
  // The file passed the checks and the deletion itself failed, hence kFileWriteFailed and not
  // kFileRefused. The fault fires once, so the same call succeeds below.
  EXPECT_EQ(DeleteFileHolding(file, text), kFileWriteFailed);
  EXPECT_EQ(ReadBytes(file), text);
  EXPECT_EQ(DeleteFileHolding(file, text), kFileOk);
  EXPECT_EQ(ListFolder(folder.path()), "folder.xml\n");
}

// A library, with the wait for a held lock made short.
class EditLockTest : public FileServicesTest {
 protected:
  void SetUp() override {
    WriteBytes(library, "[Area.001]\r\n");
    ShortenEditLockWait(50);
  }
  void TearDown() override {
    // Lets go of the library before the rest is taken down, while its folder still exists.
    held.Release();
    // This override replaces the base fixture's version, so that one has to be called here or
    // armed faults would stay for the next test.
    FileServicesTest::TearDown();
  }
  EditLock held;
};

TEST_F(EditLockTest, EverySpellingOfThePathMeetsTheOneLock) {
  fs::create_directory(folder.Join("sub"));
  std::string upperCase = library;
  // "scenery.cfg" has 11 characters, so this changes the case of the file name and leaves the
  // folders above it as they are.
  upperCase.replace(upperCase.size() - 11, 11, "SCENERY.CFG");
  const struct {
    const char* what;
    std::string path;
    bool windowsOnly;
  } spellings[] = {
      {"as given", library, false},
      {"with backslashes", WithBackslashes(library), false},
      {"with a doubled separator", folder.path() + "//scenery.cfg", false},
      {"through . and ..", folder.path() + "/sub/.././scenery.cfg", false},
      {"folder given with a trailing separator", folder.path() + "/" + "\\scenery.cfg", false},
      {"in other letter case", upperCase, true},
  };
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.what);
    // The separator serves to tell the system: where names are case sensitive, the upper-case
    // spelling is another file and would not meet the lock.
    if (spelling.windowsOnly && FolderSeparator() != "\\") continue;
    EditLock other;
    // The lock is already held within this same process, so it must keep out a second object and
    // not just another process.
    EXPECT_EQ(LockForEditing(spelling.path, &other), kFileLocked);
    other.Release();
  }
  // Relative to the current folder.
  const std::string before = CurrentFolder();
  ASSERT_TRUE(ChangeFolder(folder.path() + "/sub"));
  EditLock relative;
  // Seen from "sub", this path leads back to the library. The call is made before the current
  // folder is restored, as it would name something else afterwards.
  EXPECT_EQ(LockForEditing("../scenery.cfg", &relative), kFileLocked);
  ChangeFolder(before);

  // Another name of the same file, as one library shared by two simulators' folders has.
  const std::string otherName = folder.Join("sub/scenery.cfg");
  // A hard link gives one file two names that no comparison of paths could bring together, so the
  // lock has to belong to the file.
  fs::create_hard_link(library, otherName);
  EditLock throughOtherName;
  EXPECT_EQ(LockForEditing(otherName, &throughOtherName), kFileLocked);

  held.Release();
  EditLock after;
  EXPECT_EQ(LockForEditing(WithBackslashes(otherName), &after), kFileOk);
  after.Release();
  // The lock is the file's own: nothing is made beside it.
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\nsub\n");
}

TEST_F(EditLockTest, ALockThatIsNotFreeWithinTheWaitIsReported) {
  // With no time to wait, one failed attempt decides the result, and the object must be left
  // empty.
  ShortenEditLockWait(0);
  ArmFault(FaultPoint::kLock);
  EXPECT_EQ(LockForEditing(library, &held), kFileLocked);
  EXPECT_FALSE(held.held());
  // A lock that comes free during the wait is taken.
  ShortenEditLockWait(5000);
  // The fault makes one attempt fail and is then used up. With the longer wait the call tries
  // again and gets the lock, so a first failure must not be reported at once.
  ArmFault(FaultPoint::kLock, 0);
  EXPECT_EQ(LockForEditing(library, &held), kFileOk);
}

// A hold belongs to one object: it ends when the object goes or takes another lock, and
// a move hands it on whole, leaving nothing behind that could end it early.
TEST_F(EditLockTest, TheHoldEndsWithItsObjectAndMovesWithIt) {
  EditLock probe;
  {
    EditLock scoped;
    ASSERT_EQ(LockForEditing(library, &scoped), kFileOk);
    EXPECT_EQ(LockForEditing(library, &probe), kFileLocked);
  }
  ASSERT_EQ(LockForEditing(library, &probe), kFileOk);
  // Kept to recognise the lock as it passes from object to object.
  const uint64_t index = probe.index();

  EditLock moved(std::move(probe));
  EXPECT_FALSE(probe.held());
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(moved.index(), index);
  // Releasing an object whose lock has moved on must do nothing; the next line shows that the
  // library is still locked.
  probe.Release();
  EXPECT_EQ(LockForEditing(library, &held), kFileLocked);

  // Taking a lock again into an object that holds one ends the first hold.
  EXPECT_EQ(LockForEditing(library, &moved), kFileOk);

  // Moved onto an object that holds another file's lock: that lock ends, this one stays.
  const std::string otherLibrary = folder.Join("other.cfg");
  WriteBytes(otherLibrary, "[Area.001]\r\n");
  ASSERT_EQ(LockForEditing(otherLibrary, &held), kFileOk);
  // The assignment has to end the lock on the other library before taking over this one, or that
  // file would stay locked with no object left to release it.
  held = std::move(moved);
  EXPECT_FALSE(moved.held());
  EXPECT_EQ(held.index(), index);
  EXPECT_EQ(LockForEditing(otherLibrary, &probe), kFileOk);
  // The same object has just taken the other library's lock. Being turned away here shows that the
  // library's lock survived the move into held.
  EXPECT_EQ(LockForEditing(library, &probe), kFileLocked);
  held.Release();
  EXPECT_FALSE(held.held());
  EXPECT_EQ(LockForEditing(library, &probe), kFileOk);
}

// The lock keeps other runs out, but neither the run's own read nor its writes; once the file
// it covers is replaced, the new file's lock is free for the next run.
TEST_F(EditLockTest, LockCoversTheFileNotItsName) {
  TempFolder home;
  PlaceHomeFolder(home.path());
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  ASSERT_TRUE(held.held());
  EditLock other;
  EXPECT_EQ(LockForEditing(library, &other), kFileLocked);

  const FileText read = ReadWholeFile(library, 0);
  EXPECT_EQ(read.text, "[Area.001]\r\n");
  EXPECT_EQ(read.code, kFileOk);
  // The version from a read and the lock name the file by the same volume and index, so a caller
  // can tell whether what it read is what it locked.
  EXPECT_EQ(read.version.volume, held.volume());
  EXPECT_EQ(read.version.index, held.index());
  // Forces a rewrite in place, which keeps the file and so keeps it covered by the lock held here.
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  EXPECT_EQ(ReplaceWholeFile(library, "[Area.002]\r\n", read.version), kFileOk);
  EXPECT_EQ(ReadBytes(library), "[Area.002]\r\n");
  EXPECT_EQ(LockForEditing(library, &other), kFileLocked);

  // The rewrite changed the file, so the earlier version is out of date and a replace needs one
  // from a new read.
  const FileText again = ReadWholeFile(library, 0);
  EXPECT_EQ(ReplaceWholeFile(library, "[Area.003]\r\n", again.version), kFileOk);
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
  // Whether a locked file can be replaced by a new one depends on the system. Where it cannot, the
  // write goes into the locked file itself and the lock still keeps others out.
  if (!ReplacesLockedFiles()) {
    // Rewritten in place: still the locked file.
    EXPECT_EQ(LockForEditing(library, &other), kFileLocked);
    return;
  }
  // The name now leads to a new file while held still covers the old one, so a second lock
  // succeeds although the first was never released. A run that replaced the library must not rely
  // on its old lock any longer.
  ASSERT_EQ(LockForEditing(library, &other), kFileOk);
  const FileText replaced = ReadWholeFile(library, 0);
  EXPECT_EQ(replaced.version.index, other.index());
  EXPECT_NE(other.index(), held.index());
  other.Release();
}

TEST_F(EditLockTest, NoDiskFileNeedsNoLock) {
  fs::remove(library);
  // A folder takes the library's name. It is not a file that could be edited, so the call reports
  // kFileOk without a hold.
  fs::create_directory(library);
  EXPECT_EQ(LockForEditing(library, &held), kFileOk);
  EXPECT_FALSE(held.held());
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

TEST_F(EditLockTest, TidyingRemovesOnlyTheTemporaryFilesOfKilledRuns) {
  // Names that resemble a leftover in part, by ending or by containing the program's name. Tidying
  // must match the full pattern, or it would delete files that belong to others.
  const std::string kept[] = {"notes.tmp", "scenery.cfg.sceneryreg-lock", "sceneryreg.txt"};
  for (const auto& name : kept) WriteBytes(folder.Join(name), "other");
  WriteBytes(folder.Join(LeftoverTemporaryName()), "left by a killed run");
  // The library's path tells which folder to tidy; the library itself is left as it was.
  RemoveLeftoverTemporaries(library);
  EXPECT_EQ(ListFolder(folder.path()),
            "notes.tmp\nscenery.cfg\nscenery.cfg.sceneryreg-lock\nsceneryreg.txt\n");
  EXPECT_EQ(ReadBytes(library), "[Area.001]\r\n");
}

TEST_F(FileServicesTest, ReplaceOnlyWhatWasRead) {
  WriteBytes(library, "read\r\n");
  const FileText first = ReadWholeFile(library, 0);
  EXPECT_EQ(first.text, "read\r\n");
  ASSERT_EQ(first.code, kFileOk);
  // The fault on the version is armed inside the hook because the read takes a version too, and an
  // earlier fault would hit that one. The last row changes nothing and succeeds, which shows that
  // the refusals come from the changes and not from the hook.
  const struct {
    const char* what;
    std::function<void()> between;  // what happens between the read and the replace
    int32_t expected;
    std::string after;
  } cases[] = {
      {"another writer", [&] { WriteBytes(library, "theirs\r\n"); }, kFileChanged, "theirs\r\n"},
      {"the file replaced by one of the same length",
       [&] {
         // "reed" is as long as "read", so the length cannot reveal the swap; the version has to
         // tell the files apart by more than that.
         WriteBytes(folder.Join("other"), "reed\r\n");
         fs::rename(folder.Join("other"), library);
       },
       kFileChanged, "reed\r\n"},
      {"the file taken away", [&] { fs::remove(library); }, kFileChanged, ""},
      {"its version cannot be had", [] { ArmFault(FaultPoint::kVersion); }, kFileChanged,
       "read\r\n"},
      {"nobody", [] {}, kFileOk, "mine\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library, "read\r\n");
    // Read anew on each pass, because writing the file again gives it another version than the
    // pass before had.
    const FileVersion version = ReadWholeFile(library, 0).version;
    SetReplaceHook(c.between);
    // The check has to come after the hook has run: a change made between the read and the replace
    // yields kFileChanged, and the other writer's content stays.
    EXPECT_EQ(ReplaceWholeFile(library, "mine\r\n", version), c.expected);
    EXPECT_EQ(ReadBytes(library), c.after);
    ClearFaults();
    // An empty expected text stands for the file having been taken away. The refused replace must
    // not bring it back, so the folder has to be empty.
    EXPECT_EQ(ListFolder(folder.path()), c.after.empty() ? "" : "scenery.cfg\n");
  }
}

}  // namespace
