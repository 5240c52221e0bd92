#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "testing/fault_injection.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

// Every byte value once, after the line ends a library may hold.
std::string EveryByte() {
  std::string text = "CR LF\r\nlone LF\nlone CR\rNUL";
  for (int value = 0; value < 256; ++value) text += static_cast<char>(value);
  return text;
}

std::string WithBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A text long enough to be written in several pieces, each stretch of it
// different, so that a piece written twice, lost or out of place shows.
std::string LongNumberedText() {
  std::string text;
  for (int line = 0; text.size() < (size_t{13} << 20); ++line) text += std::to_string(line) + "\r\n";
  return text;
}

// A read of path gives no text and kFileRefused, and FileExists denies it.
void ExpectRefusedRead(const std::string& path) {
  const FileText read = ReadWholeFile(path, 0);
  EXPECT_EQ(read.text, "");
  EXPECT_EQ(read.code, kFileRefused);
  EXPECT_FALSE(FileExists(path));
}

class FileServicesTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFaults(); }

  TempFolder folder;
  const std::string library = folder.Join("scenery.cfg");
};

TEST_F(FileServicesTest, WriteThenReadGivesBackExactlyTheBytes) {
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
    FileText read = ReadWholeFile(library, tail.size());
    ASSERT_EQ(read.code, kFileOk);
    ASSERT_EQ(read.text, text);
    const char* const before = read.text.data();
    read.text += tail;
    EXPECT_EQ(read.text.data(), before);
    EXPECT_EQ(read.text, text + tail);
  }
}

TEST_F(FileServicesTest, ReadsAFileWrittenByAnotherProgram) {
  for (const std::string& text : {std::string(), EveryByte()}) {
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
    EXPECT_EQ(ListFolder(folder.path()), "folder\n");
  }
}

// The system would end a path at its first zero byte: what comes before it
// must not be reached in its place.
TEST_F(FileServicesTest, PathThatNoFileCanHaveReachesNothing) {
  WriteBytes(library, "[Area.001]\r\n");
  const std::string zero(1, '\0');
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
    EditLock lock;
    EXPECT_EQ(LockForEditing(c.path, &lock), kFileOk);
    EXPECT_EQ(lock.handle, -1);
    Unlock(&lock);
    TidyAfterEarlierRuns(c.path);
    EXPECT_EQ(ReadBytes(library), "[Area.001]\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
  }
  const std::string start = CurrentFolder();
  EXPECT_FALSE(ChangeFolder(folder.path() + zero + "elsewhere"));
  EXPECT_EQ(CurrentFolder(), start);
  ChangeFolder(start);
}

TEST_F(FileServicesTest, FileExistsForEveryFileThatOpens) {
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
  EXPECT_TRUE(AnythingAtPath(library));
  EXPECT_FALSE(FileExists(library));
  ClearFaults();
}

TEST_F(FileServicesTest, PathThatCannotBeQueriedMayHoldSomething) {
  ArmFault(FaultPoint::kQueryPath);
  EXPECT_TRUE(AnythingAtPath(folder.Join("missing.cfg")));
  EXPECT_FALSE(AnythingAtPath(folder.Join("missing.cfg")));  // the fault fires once
}

TEST_F(FileServicesTest, BothSeparatorsReachTheSameFile) {
  const std::string backslashed = WithBackslashes(library);
  const std::string mixed = folder.path() + "\\scenery.cfg";
  ASSERT_EQ(WriteWholeFile(backslashed, "one\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "one\r\n");
  ASSERT_EQ(WriteWholeFile(mixed, "two\r\n"), kFileOk);
  EXPECT_EQ(ReadWholeFile(library, 0).text, "two\r\n");
  EXPECT_EQ(ReadWholeFile(backslashed, 0).text, "two\r\n");
  EXPECT_EQ(ReadWholeFile(mixed, 0).text, "two\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

TEST_F(FileServicesTest, NamesBeyondAsciiReachTheirFiles) {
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
  const std::string inside = CurrentFolder();
  EXPECT_TRUE(ChangeFolder(start));
  EXPECT_EQ(inside.substr(inside.size() - name.size()), name);
}

TEST_F(FileServicesTest, PathsBeyondTheClassicLengthLimitReachTheirFiles) {
  std::string deep = folder.path();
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
  WriteBytes(library, std::string(10000, 'o') + "\r\n");
  ASSERT_EQ(WriteWholeFile(library, "new\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "new\n");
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
  EXPECT_EQ(WriteWholeFile(library, "text"), kFileRefused);
  EXPECT_TRUE(fs::is_directory(library));
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

TEST_F(FileServicesTest, ReadOnlyTargetKeepsItsBytes) {
  WriteBytes(library, "old\r\n");
  fs::permissions(library,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileRefused);
  EXPECT_EQ(ReadBytes(library), "old\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

struct WriteFault {
  FaultPoint point;
  int32_t expectedCode;
  const char* what;
};

const WriteFault kWriteFaults[] = {
    {FaultPoint::kCreateTemporary, kFileRefused, "create temporary"},
    {FaultPoint::kWrite, kFileWriteFailed, "write"},
    {FaultPoint::kFlush, kFileWriteFailed, "flush"},
    {FaultPoint::kClose, kFileWriteFailed, "close"},
    {FaultPoint::kReplace, kFileWriteFailed, "replace"},
};

TEST_F(FileServicesTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string newText = EveryByte() + std::string(1 << 20, 'n');
  for (const auto& fault : kWriteFaults) {
    SCOPED_TRACE(fault.what);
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
    ArmFault(fault.point);
    EXPECT_EQ(WriteWholeFile(library, "new\r\n"), fault.expectedCode);
    EXPECT_FALSE(PathExists(library));
    EXPECT_EQ(ListFolder(folder.path()), "");
    ClearFaults();
  }
}

TEST_F(FileServicesTest, FailedReadGivesItsCodeAndNoText) {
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
  const bool arrived = fs::equivalent(inside, folder.Join("sub"));
  EXPECT_TRUE(ChangeFolder(start));
  EXPECT_TRUE(arrived) << inside;
  EXPECT_EQ(inside.substr(inside.size() - 4), std::string(FolderSeparator()) + "sub");
  EXPECT_EQ(CurrentFolder(), start);
}

}  // namespace

namespace {

// Copies of files rewritten in place go under a folder of the test's, not the user's.
class RewriteInPlaceTest : public FileServicesTest {
 protected:
  void SetUp() override { PlaceHomeFolder(home.path()); }
  void ClearFaultsKeepingHome() {
    ClearFaults();
    PlaceHomeFolder(home.path());
  }
  std::string PrivateFolder() const { return PrivateCopyFolder(home.path()); }
  TempFolder home;
};

TEST_F(RewriteInPlaceTest, FailingBeforeTheFileIsTouchedLeavesItAndNoCopy) {
  const struct {
    FaultPoint point;
    int32_t expected;
  } faults[] = {
      {FaultPoint::kCreateTemporary, kFileWriteFailed},  // the copy of the new content
      {FaultPoint::kWrite, kFileWriteFailed},
      {FaultPoint::kFlush, kFileWriteFailed},
      {FaultPoint::kClose, kFileWriteFailed},
      {FaultPoint::kOpenForWrite, kFileRefused},
      {FaultPoint::kPrivateFolder, kFileRefused},
  };
  WriteBytes(library, "old\r\n");
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.point));
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    ArmFault(fault.point);
    EXPECT_EQ(WriteWholeFile(library, "new\r\n"), fault.expected);
    EXPECT_EQ(ReadBytes(library), "old\r\n");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
    ClearFaultsKeepingHome();
  }
  // A file where the private folder belongs is no folder to keep the copy in.
  fs::remove_all(PrivateFolder());
  fs::create_directories(fs::path(PrivateFolder()).parent_path());
  WriteBytes(PrivateFolder(), "");
  ASSERT_TRUE(fs::is_regular_file(PrivateFolder()));
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileRefused);
  EXPECT_EQ(ReadBytes(library), "old\r\n");
}

TEST_F(RewriteInPlaceTest, RewriteLeftHalfDoneIsFinishedByTheNextRun) {
  WriteBytes(library, "old\r\n");
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  ArmFault(FaultPoint::kWrite, 1);  // the copy is written, the file is not
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileWriteFailed);
  ClearFaultsKeepingHome();
  const std::string copies = ListFolder(PrivateFolder());
  ASSERT_EQ(std::count(copies.begin(), copies.end(), '\n'), 1) << copies;
  const std::string copy = PrivateFolder() + "/" + copies.substr(0, copies.size() - 1);
  EXPECT_EQ(ReadBytes(copy), "new\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");

  // A copy waiting to be put in place is not overwritten by another rewrite.
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  EXPECT_EQ(WriteWholeFile(library, "other\r\n"), kFileWriteFailed);
  EXPECT_EQ(ReadBytes(copy), "new\r\n");
  ClearFaultsKeepingHome();

  // Another file is not given this file's copy.
  const std::string other = folder.Join("other.cfg");
  WriteBytes(other, "other's\r\n");
  TidyAfterEarlierRuns(other);
  EXPECT_EQ(ReadBytes(other), "other's\r\n");
  fs::remove(other);

  TidyAfterEarlierRuns(library);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

// A library and the edit lock's file beside it, with the wait for a held lock made short.
class EditLockTest : public FileServicesTest {
 protected:
  void SetUp() override {
    WriteBytes(library, "[Area.001]\r\n");
    ShortenEditLockWait(50);
  }
  void TearDown() override {
    Unlock(&held);
    FileServicesTest::TearDown();
  }
  EditLock held;
};

TEST_F(EditLockTest, EverySpellingOfThePathMeetsTheOneLock) {
  fs::create_directory(folder.Join("sub"));
  std::string upperCase = library;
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
    if (spelling.windowsOnly && FolderSeparator() != "\\") continue;
    EditLock other;
    EXPECT_EQ(LockForEditing(spelling.path, &other), kFileLocked);
    Unlock(&other);
  }
  // Relative to the current folder.
  const std::string before = CurrentFolder();
  ASSERT_TRUE(ChangeFolder(folder.path() + "/sub"));
  EditLock relative;
  EXPECT_EQ(LockForEditing("../scenery.cfg", &relative), kFileLocked);
  ChangeFolder(before);

  Unlock(&held);
  EditLock after;
  EXPECT_EQ(LockForEditing(WithBackslashes(library), &after), kFileOk);
  Unlock(&after);
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\nscenery.cfg.sceneryreg-lock\nsub\n");
}

TEST_F(EditLockTest, ALockThatIsNotFreeWithinTheWaitIsReported) {
  ShortenEditLockWait(0);
  ArmFault(FaultPoint::kLock);
  EXPECT_EQ(LockForEditing(library, &held), kFileLocked);
  EXPECT_EQ(held.handle, -1);
  // A lock that comes free during the wait is taken.
  ShortenEditLockWait(5000);
  ArmFault(FaultPoint::kLock, 0);
  EXPECT_EQ(LockForEditing(library, &held), kFileOk);
}

// A folder that takes no new file: the library itself carries the lock, which keeps another
// run out but neither the run's own read nor its rewrite in place.
TEST_F(EditLockTest, WithoutALockFileTheLibraryItselfIsLocked) {
  TempFolder home;
  PlaceHomeFolder(home.path());
  ArmFault(FaultPoint::kLockFile);
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  EXPECT_NE(held.handle, -1);
  ArmFault(FaultPoint::kLockFile);
  EditLock other;
  EXPECT_EQ(LockForEditing(library, &other), kFileLocked);

  const FileText read = ReadWholeFile(library, 0);
  EXPECT_EQ(read.text, "[Area.001]\r\n");
  EXPECT_EQ(read.code, kFileOk);
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  EXPECT_EQ(WriteWholeFile(library, "[Area.002]\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "[Area.002]\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");

  Unlock(&held);
  ArmFault(FaultPoint::kLockFile);
  EXPECT_EQ(LockForEditing(library, &other), kFileOk);
  Unlock(&other);
}

TEST_F(EditLockTest, NoDiskFileNeedsNoLock) {
  fs::remove(library);
  fs::create_directory(library);
  EXPECT_EQ(LockForEditing(library, &held), kFileOk);
  EXPECT_EQ(held.handle, -1);
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

TEST_F(EditLockTest, TidyingRemovesOnlyTheTemporaryFilesOfKilledRuns) {
  const std::string kept[] = {"notes.tmp", "scenery.cfg.sceneryreg-lock", "sceneryreg.txt"};
  for (const auto& name : kept) WriteBytes(folder.Join(name), "other");
  WriteBytes(folder.Join(LeftoverTemporaryName()), "left by a killed run");
  TidyAfterEarlierRuns(library);
  EXPECT_EQ(ListFolder(folder.path()),
            "notes.tmp\nscenery.cfg\nscenery.cfg.sceneryreg-lock\nsceneryreg.txt\n");
  EXPECT_EQ(ReadBytes(library), "[Area.001]\r\n");
}

TEST_F(FileServicesTest, ReplaceOnlyWhatWasRead) {
  WriteBytes(library, "read\r\n");
  const FileText first = ReadWholeFile(library, 0);
  EXPECT_EQ(first.text, "read\r\n");
  ASSERT_EQ(first.code, kFileOk);
  const struct {
    const char* what;
    std::function<void()> between;  // what happens between the read and the replace
    int32_t expected;
    std::string after;
  } cases[] = {
      {"another writer", [&] { WriteBytes(library, "theirs\r\n"); }, kFileChanged, "theirs\r\n"},
      {"the file replaced by one of the same length",
       [&] {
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
    const FileVersion version = ReadWholeFile(library, 0).version;
    SetReplaceHook(c.between);
    EXPECT_EQ(ReplaceWholeFile(library, "mine\r\n", version), c.expected);
    EXPECT_EQ(ReadBytes(library), c.after);
    ClearFaults();
    EXPECT_EQ(ListFolder(folder.path()), c.after.empty() ? "" : "scenery.cfg\n");
  }
}

}  // namespace
