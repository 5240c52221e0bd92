// What only Windows (or wine) can show: the attributes a library keeps, a link that stays,
// the edit lock on the file itself, and the record of a rewrite in place.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "platform/win32_internal.h"
#include "testing/fault_injection.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

class Win32FileTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearFaults(); }
  TempFolder folder;
  const std::string library = folder.Join("scenery.cfg");
};

TEST_F(Win32FileTest, EditedFileKeepsItsAttributes) {
  const DWORD kept[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
  for (const DWORD attributes : kept) {
    SCOPED_TRACE(attributes);
    SetFileAttributesA(library.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteBytes(library, "old\r\n");
    ASSERT_TRUE(SetFileAttributesA(library.c_str(), attributes));
    const DWORD before = GetFileAttributesA(library.c_str());
    EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileOk);
    EXPECT_EQ(GetFileAttributesA(library.c_str()), before);
    SetFileAttributesA(library.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(library), "new\r\n");
  }
}

TEST_F(Win32FileTest, EditThroughALinkKeepsTheLink) {
  WriteBytes(folder.Join("real.cfg"), "old\r\n");
  std::error_code error;
  fs::create_symlink("real.cfg", library, error);
  if (error || !fs::is_symlink(library)) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileOk);
  EXPECT_TRUE(fs::is_symlink(library));
  EXPECT_EQ(ReadBytes(folder.Join("real.cfg")), "new\r\n");
}

// True under wine, where every replace is a move: the test of the move alone shows nothing more.
bool RunningUnderWine() {
  const HMODULE system = GetModuleHandleW(L"ntdll.dll");
  return system != nullptr && GetProcAddress(system, "wine_get_version") != nullptr;
}

TEST_F(Win32FileTest, VolumeThatCannotReplaceHasTheFileMovedIntoPlace) {
  if (RunningUnderWine()) GTEST_SKIP() << "under wine every replace is this move";
  WriteBytes(library, "old\r\n");
  ArmFault(FaultPoint::kReplaceUnsupported);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

bool MakeHardLink(const std::string& name, const std::string& existing) {
  return CreateHardLinkW(fs::u8path(name).wstring().c_str(),
                         fs::u8path(existing).wstring().c_str(), nullptr) != 0;
}

// Fails every call at a fault point, not only the next.
constexpr int kEveryCall = 1 << 30;

// The volume, index and number of names of the file; all zero when it cannot be opened.
BY_HANDLE_FILE_INFORMATION IdentityOf(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION information = {};
  const HANDLE file = CreateFileW(fs::u8path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return information;
  GetFileInformationByHandle(file, &information);
  CloseHandle(file);
  return information;
}

// Records of files rewritten in place go under a folder of the test's, not the user's.
class Win32RewriteTest : public Win32FileTest {
 protected:
  void SetUp() override { PlaceHomeFolder(home.path()); }
  void ClearFaultsKeepingHome() {
    ClearFaults();
    PlaceHomeFolder(home.path());
  }
  std::string PrivateFolder() const { return home.Join("sceneryreg"); }

  // Rewrites the library in place with text and has the write that is skipWrites writes
  // into the rewrite (the record's come first) fail, as a run ended there would leave it.
  void LeaveRewriteHalfDone(const std::string& text, int skipWrites) {
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    ArmFault(FaultPoint::kWrite, skipWrites);
    EXPECT_EQ(WriteWholeFile(library, text), kFileWriteFailed);
    ClearFaultsKeepingHome();
  }

  // The record that a rewrite of "old" to "new", failing at its first write into the
  // library, leaves in the private folder; "" when it left none.
  std::string RecordOfAnInterruptedRewrite() {
    WriteBytes(library, "old\r\n");
    LeaveRewriteHalfDone("new\r\n", 1);
    return OnlyRecord();
  }

  // The path of the one record in the private folder; "" when there is not exactly one.
  std::string OnlyRecord() const {
    const std::string names = ListFolder(PrivateFolder());
    if (std::count(names.begin(), names.end(), '\n') != 1) return "";
    return PrivateFolder() + "/" + names.substr(0, names.size() - 1);
  }

  TempFolder home;
};

TEST_F(Win32RewriteTest, HardLinkedLibraryIsRewrittenInPlace) {
  const std::string otherName = folder.Join("hard link");
  WriteBytes(library, "old\r\n");
  if (!CreateHardLinkW(fs::u8path(otherName).wstring().c_str(),
                       fs::u8path(library).wstring().c_str(), nullptr)) {
    GTEST_SKIP() << "no hard links here (CreateHardLinkW failed with " << GetLastError() << ")";
  }
  if (IdentityOf(library).nNumberOfLinks < 2) {
    GTEST_SKIP() << "the system does not count the names of a file";
  }
  const uint64_t index = FileIndexOf(library);
  EXPECT_EQ(WriteWholeFile(library, "new, and longer\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "new, and longer\r\n");
  EXPECT_EQ(ReadBytes(otherName), "new, and longer\r\n");
  EXPECT_EQ(FileIndexOf(library), index);
  EXPECT_EQ(ListFolder(folder.path()), "hard link\nscenery.cfg\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
}

// A folder that takes no new file, or a file that may be written but not deleted.
TEST_F(Win32RewriteTest, FileThatCannotBeReplacedIsRewrittenInPlace) {
  WriteBytes(library, "old\r\n");
  ASSERT_TRUE(SetFileAttributesA(library.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const DWORD attributes = GetFileAttributesA(library.c_str());
  const uint64_t index = FileIndexOf(library);
  const struct {
    FaultPoint point;
    const char* text;
  } cases[] = {
      {FaultPoint::kFolderRefusesNewFile, "new, and longer\r\n"},
      {FaultPoint::kFolderRefusesNewFile, "short\r\n"},
      {FaultPoint::kDeleteRefused, "new, and longer\r\n"},
      {FaultPoint::kDeleteRefused, "short\r\n"},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    SCOPED_TRACE(std::to_string(static_cast<int>(c.point)) + " " + text);
    ArmFault(c.point);
    EXPECT_EQ(WriteWholeFile(library, text), kFileOk);
    EXPECT_EQ(ReadBytes(library), text);
    EXPECT_EQ(FileIndexOf(library), index);
    EXPECT_EQ(GetFileAttributesA(library.c_str()), attributes);
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
  }
  SetFileAttributesA(library.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program's handle that shares no deletion (a virus scanner, an indexer) is waited
// out for a moment, and the file then replaced; one that stays has it rewritten in place.
TEST_F(Win32RewriteTest, FileHeldWithoutDeleteSharingIsWaitedForThenRewrittenInPlace) {
  const struct {
    const char* what;
    int times;  // the opens that meet the handle
    bool replaced;
  } cases[] = {
      {"for a moment", 3, true},
      {"for good", kEveryCall, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library, "old\r\n");
    const uint64_t index = FileIndexOf(library);
    ArmFault(FaultPoint::kSharingViolation, 0, c.times);
    EXPECT_EQ(WriteWholeFile(library, "new, and longer\r\n"), kFileOk);
    ClearFaultsKeepingHome();
    EXPECT_EQ(ReadBytes(library), "new, and longer\r\n");
    EXPECT_EQ(FileIndexOf(library) != index, c.replaced);
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
  }
}

std::string WithBackslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The library's edit lock, with the wait for a held lock made short, and the records of
// rewrites in place kept in a folder of the test's.
class Win32EditLockTest : public Win32FileTest {
 protected:
  void SetUp() override {
    WriteBytes(library, "[Area.001]\r\n");
    ShortenEditLockWait(50);
    PlaceHomeFolder(home.path());
  }
  void TearDown() override {
    held.Release();
    Win32FileTest::TearDown();
  }
  // Puts a new file holding text in the place of the library, as another run does, while
  // the edit lock's handle holds the library open.
  bool ReplaceByAnotherProgram(const std::string& text) {
    const std::string replacement = folder.Join("replacement.cfg");
    WriteBytes(replacement, text);
    return ReplaceFileW(fs::u8path(library).wstring().c_str(),
                        fs::u8path(replacement).wstring().c_str(), nullptr, 0, nullptr,
                        nullptr) != 0;
  }
  // What became of a run that waited for the held lock while its holder put a new file
  // holding text in the library's place and then let go.
  struct WaitThroughReplace {
    bool waited;    // the run was kept out while the lock was held
    bool replaced;  // the new file took the library's place
    int32_t outcome;
  };
  WaitThroughReplace WaitWhileTheHolderReplaces(const std::string& text, EditLock* waiter) {
    ShortenEditLockWait(10000);
    std::atomic<bool> done{false};
    int32_t outcome = -1;
    std::thread other([&] {
      outcome = LockForEditing(library, waiter);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool waited = !done;
    const bool replaced = ReplaceByAnotherProgram(text);
    held.Release();
    other.join();
    return {waited, replaced, outcome};
  }
  // True when another run cannot have the library's lock now.
  bool ThirdRunIsKeptOut() {
    ShortenEditLockWait(50);
    EditLock third;
    const bool keptOut = LockForEditing(library, &third) == kFileLocked;
    third.Release();
    return keptOut;
  }
  TempFolder home;
  EditLock held;
};

TEST_F(Win32EditLockTest, EveryNameAndSpellingOfTheFileMeetsTheOneLock) {
  const std::string otherName = folder.Join("hard link.cfg");
  const bool linked = MakeHardLink(otherName, library);
  std::string upperCase = library;
  upperCase.replace(upperCase.size() - 11, 11, "SCENERY.CFG");
  const std::u8string absolute = fs::absolute(fs::u8path(library)).u8string();
  const std::string full(absolute.begin(), absolute.end());
  const struct {
    const char* what;
    std::string path;
  } spellings[] = {
      {"with backslashes", WithBackslashes(library)},
      {"in other letter case", upperCase},
      {"in the \\\\?\\ form", "\\\\?\\" + WithBackslashes(full)},
      {"by its other name", otherName},
  };
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  ASSERT_TRUE(held.held());
  // The lock tells the file it is on as a read of the file tells it.
  const FileText read = ReadWholeFile(library, 0);
  ASSERT_EQ(read.code, kFileOk);
  EXPECT_EQ(held.volume(), read.version.volume);
  EXPECT_EQ(held.index(), read.version.index);
  EXPECT_EQ(read.text, "[Area.001]\r\n");  // the lock keeps no reader out
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.what);
    if (spelling.path == otherName && !linked) continue;
    EditLock other;
    EXPECT_EQ(LockForEditing(spelling.path, &other), kFileLocked);
    EXPECT_FALSE(other.held());
    other.Release();
  }
  if (linked) {
    // Released, the lock is free to the other name too.
    held.Release();
    EditLock other;
    EXPECT_EQ(LockForEditing(otherName, &other), kFileOk);
    EXPECT_EQ(other.index(), read.version.index);
    other.Release();
  }
  EXPECT_EQ(ListFolder(folder.path()), linked ? "hard link.cfg\nscenery.cfg\n" : "scenery.cfg\n");
}

// The lock keeps out other runs of this tool, not the run's own writes nor other programs'.
TEST_F(Win32EditLockTest, LockKeepsNoWriterOut) {
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  const HANDLE writer = CreateFileW(fs::u8path(library).wstring().c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << "the lock's handle must share the file";
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(writer, "[Area.9", 7, &count, nullptr));
  CloseHandle(writer);
  const FileText read = ReadWholeFile(library, 0);
  EXPECT_EQ(read.text, "[Area.901]\r\n");
  EXPECT_EQ(ReplaceWholeFile(library, "[Area.002]\r\n", read.version), kFileOk);
  EXPECT_EQ(ReadBytes(library), "[Area.002]\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
  EXPECT_EQ(ListFolder(home.Join("sceneryreg")), "");
}

TEST_F(Win32EditLockTest, LockOnAFileThatWasReplacedKeepsNoLaterRunOut) {
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  const FileText old = ReadWholeFile(library, 0);
  ASSERT_TRUE(ReplaceByAnotherProgram("[Area.002]\r\n"));
  const FileText replaced = ReadWholeFile(library, 0);
  ASSERT_NE(replaced.version.index, old.version.index);
  EditLock later;
  EXPECT_EQ(LockForEditing(library, &later), kFileOk);
  EXPECT_EQ(later.index(), replaced.version.index);
  later.Release();
}

// A run waiting for the lock of a file that the holder then replaces ends up with the lock
// of the new file, not of the one no longer there.
TEST_F(Win32EditLockTest, RunWaitingWhileTheFileIsReplacedLocksTheNewFile) {
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  const FileText old = ReadWholeFile(library, 0);
  EditLock waiter;
  const WaitThroughReplace run = WaitWhileTheHolderReplaces("[Area.002]\r\n", &waiter);
  const FileText replaced = ReadWholeFile(library, 0);
  EXPECT_TRUE(run.waited) << "the waiting run must be kept out while the lock is held";
  ASSERT_TRUE(run.replaced);
  EXPECT_EQ(run.outcome, kFileOk);
  EXPECT_TRUE(waiter.held());
  EXPECT_EQ(waiter.index(), replaced.version.index);
  EXPECT_NE(waiter.index(), old.version.index);
  // What it holds is the lock of the file there now.
  EXPECT_TRUE(ThirdRunIsKeptOut());
  waiter.Release();
}

// IDs that a volume gives as 0 or all ones are no IDs: with the 128-bit one missing the
// 64-bit index tells the files apart; with neither, the locked handle's own name tells
// whether the file it locked is still the one at the path.
TEST_F(Win32EditLockTest, RunWaitingWhileTheFileIsReplacedLocksTheNewFileWithoutFileIds) {
  const struct {
    const char* what;
    bool noIndex;  // the 64-bit index missing too
  } cases[] = {
      {"128-bit ID of zeros", false},
      {"no ID at all", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library, "[Area.001]\r\n");
    ArmFault(FaultPoint::kFileId, 0, kEveryCall);
    if (c.noIndex) ArmFault(FaultPoint::kFileIndex, 0, kEveryCall);
    ShortenEditLockWait(50);
    ASSERT_EQ(LockForEditing(library, &held), kFileOk);
    // Wine shows the replaced file under its old name still: the waiter's first look at the
    // file it locked sees what Windows shows.
    if (c.noIndex) ArmFault(FaultPoint::kLockedFileName);
    EditLock waiter;
    const WaitThroughReplace run = WaitWhileTheHolderReplaces("[Area.002]\r\n", &waiter);
    EXPECT_TRUE(run.waited);
    ASSERT_TRUE(run.replaced);
    EXPECT_EQ(run.outcome, kFileOk);
    EXPECT_TRUE(waiter.held());
    // What it holds is the lock of the file there now, which keeps a third run out.
    EXPECT_TRUE(ThirdRunIsKeptOut());
    waiter.Release();
    ClearFaults();
  }
}

// Only another's hold is waited for as a lock; a lock that the volume refuses ends at once,
// and a file that another program holds without sharing is never edited unlocked.
TEST_F(Win32EditLockTest, EachWayTheLockFailsHasItsOutcome) {
  const struct {
    const char* what;
    FaultPoint point;
    int times;
    int32_t outcome;
    bool held;
    bool waits;  // for the whole wait
  } cases[] = {
      {"held by another run", FaultPoint::kLock, kEveryCall, kFileLocked, false, true},
      {"a volume that takes no byte-range locks", FaultPoint::kLockUnsupported, kEveryCall,
       kFileLockFailed, false, false},
      {"held without sharing for a moment", FaultPoint::kOpenToLock, 3, kFileOk, true, false},
      {"held without sharing for good", FaultPoint::kOpenToLock, kEveryCall, kFileLocked, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShortenEditLockWait(2000);
    ArmFault(c.point, 0, c.times);
    const auto start = std::chrono::steady_clock::now();
    EditLock lock;
    EXPECT_EQ(LockForEditing(library, &lock), c.outcome);
    const auto waited = std::chrono::steady_clock::now() - start;
    ClearFaults();
    EXPECT_EQ(lock.held(), c.held);
    if (c.waits) {
      EXPECT_GE(waited, std::chrono::milliseconds(1900));
    } else {
      EXPECT_LT(waited, std::chrono::milliseconds(1500));
    }
    lock.Release();
  }
  EXPECT_EQ(ReadBytes(library), "[Area.001]\r\n");
}

TEST_F(Win32EditLockTest, NothingToLockIsNoLockAndNoFile) {
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing", folder.Join("missing.cfg")},
      {"in a missing folder", folder.Join("missing/scenery.cfg")},
      {"a folder", folder.path()},
      {"the null device", "NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditLock lock;
    EXPECT_EQ(LockForEditing(c.path, &lock), kFileOk);
    EXPECT_FALSE(lock.held());
    lock.Release();
  }
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

TEST_F(Win32RewriteTest, LeftoverRecordFinishesTheRewriteItWasKeptFor) {
  // Pieces of this size go to the disk one write each: a failure after the first leaves
  // a file partly overwritten.
  constexpr size_t kPiece = size_t{4} << 20;
  const auto writesOf = [&](size_t bytes) {
    return static_cast<int>((bytes + kPiece - 1) / kPiece);
  };
  const std::string large(6 << 20, 'a');
  const std::string larger(9 << 20, 'a');
  const std::string other(6 << 20, 'b');
  const std::string shorter(5 << 20, 'b');
  const struct {
    const char* what;
    std::string oldText;
    std::string newText;
    int writesInTheFile;  // the writes into the file itself that go through
    FaultPoint failing;
  } cases[] = {
      {"untouched", "old\r\n", "new, and longer\r\n", 0, FaultPoint::kWrite},
      {"untouched, new content shorter", "old, and longer\r\n", "new\r\n", 0,
       FaultPoint::kWrite},
      {"partly overwritten", large, other, 1, FaultPoint::kWrite},
      {"partly overwritten, new content shorter", larger, shorter, 1, FaultPoint::kWrite},
      {"written, not flushed", "old\r\n", "new, and longer\r\n", 0, FaultPoint::kFlush},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library, c.oldText);
    const uint64_t index = FileIndexOf(library);
    if (c.failing == FaultPoint::kWrite) {
      LeaveRewriteHalfDone(c.newText,
                           writesOf(EncodeRewriteRecord({0, 0, 0}, c.oldText, c.newText).size()) +
                               c.writesInTheFile);
    } else {
      ArmFault(FaultPoint::kFolderRefusesNewFile);
      ArmFault(c.failing, 1);  // the record's flush goes through
      EXPECT_EQ(WriteWholeFile(library, c.newText), kFileWriteFailed);
      ClearFaultsKeepingHome();
    }
    const std::string record = OnlyRecord();
    ASSERT_NE(record, "");
    const std::string left = ReadBytes(library);
    if (c.writesInTheFile == 0 && c.failing == FaultPoint::kWrite) {
      EXPECT_TRUE(left == c.oldText);
    } else if (c.writesInTheFile > 0) {
      EXPECT_TRUE(left != c.oldText && left != c.newText) << "not left half written";
    }
    const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fate, LeftoverCopyFate::kFinished);
    EXPECT_EQ(WithBackslashes(found[0].path), WithBackslashes(record));
    EXPECT_TRUE(ReadBytes(library) == c.newText);
    EXPECT_EQ(FileIndexOf(library), index);
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    // Nothing is left to finish.
    EXPECT_TRUE(FinishInterruptedRewrites(library).empty());
  }
}

TEST_F(Win32RewriteTest, RecordIsNotAppliedToAFileChangedSince) {
  const std::string replacement = folder.Join("replacement.cfg");
  const struct {
    const char* what;
    std::function<void()> change;
    std::string expected;
  } cases[] = {
      {"appended to",
       [&] {
         std::ofstream out(fs::u8path(library), std::ios::binary | std::ios::app);
         out << "[Area.002]\r\n";
       },
       "old\r\n[Area.002]\r\n"},
      {"overwritten where it stands",
       [&] {
         std::fstream out(fs::u8path(library), std::ios::binary | std::ios::in | std::ios::out);
         out << "odd";
       },
       "odd\r\n"},
      {"replaced by another file with the same old content",
       [&] {
         WriteBytes(replacement, "old\r\n");
         ASSERT_TRUE(MoveFileExW(fs::u8path(replacement).wstring().c_str(),
                                 fs::u8path(library).wstring().c_str(),
                                 MOVEFILE_REPLACE_EXISTING));
       },
       "old\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(RecordOfAnInterruptedRewrite(), "");
    c.change();
    const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fate, LeftoverCopyFate::kChangedSince);
    EXPECT_EQ(ReadBytes(library), c.expected);
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
  }
}

// A record is applied only to the file whose ID it holds: a volume that gives a 128-bit ID
// of zeros is asked for its 64-bit index; where it gives neither, no record is applied,
// and none is deleted, since the file may be half rewritten.
TEST_F(Win32RewriteTest, RecordIsMatchedOnlyByAnIdTheVolumeGives) {
  const std::string replacement = folder.Join("replacement.cfg");
  const auto replaceByAnotherFile = [&] {
    WriteBytes(replacement, "old\r\n");
    ASSERT_TRUE(MoveFileExW(fs::u8path(replacement).wstring().c_str(),
                            fs::u8path(library).wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
  };
  const struct {
    const char* what;
    bool anotherFile;  // another file took the record's file's place
    bool noIndex;      // the 64-bit index missing too
    LeftoverCopyFate fate;
  } cases[] = {
      {"another file, 128-bit ID of zeros", true, false, LeftoverCopyFate::kChangedSince},
      {"another file, no ID at all", true, true, LeftoverCopyFate::kCannotFinish},
      {"the record's file, no ID at all", false, true, LeftoverCopyFate::kCannotFinish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string record = RecordOfAnInterruptedRewrite();
    ASSERT_NE(record, "");
    if (c.anotherFile) replaceByAnotherFile();
    ArmFault(FaultPoint::kFileId, 0, kEveryCall);
    if (c.noIndex) ArmFault(FaultPoint::kFileIndex, 0, kEveryCall);
    const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
    ClearFaultsKeepingHome();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fate, c.fate);
    EXPECT_EQ(ReadBytes(library), "old\r\n");
    EXPECT_EQ(PathExists(record), c.fate == LeftoverCopyFate::kCannotFinish);
    fs::remove(fs::u8path(record));
  }
}

// A rewrite in place keeps a record that a later run finds by the file's ID: the 64-bit index
// serves where the 128-bit ID is missing; where the volume gives no usable ID at all, the file
// is not rewritten in place, and the run says so rather than that the file keeps changing.
TEST_F(Win32RewriteTest, FileWithoutAnyIdIsNotRewrittenInPlaceAndSaysWhy) {
  const struct {
    const char* what;
    bool noIndex;  // the 64-bit index missing too
    FileErrorCode written;
  } cases[] = {
      {"128-bit ID of zeros", false, kFileOk},
      {"no ID at all", true, kFileRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library, "old\r\n");
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    ArmFault(FaultPoint::kFileId, 0, kEveryCall);
    if (c.noIndex) ArmFault(FaultPoint::kFileIndex, 0, kEveryCall);
    ::testing::internal::CaptureStderr();
    const FileErrorCode written = WriteWholeFile(library, "new\r\n");
    const std::string told = ::testing::internal::GetCapturedStderr();
    ClearFaultsKeepingHome();
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(ReadBytes(library), c.written == kFileOk ? "new\r\n" : "old\r\n");
    EXPECT_EQ(ListFolder(PrivateFolder()), "");
    EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
    if (c.written == kFileOk) {
      EXPECT_EQ(told, "");
    } else {
      EXPECT_NE(told.find("scenery.cfg cannot be rewritten where it stands: its volume gives no "
                          "file ID, by which a run ended in the middle could be finished from "
                          "its record."),
                std::string::npos)
          << told;
    }
  }
}

TEST_F(Win32RewriteTest, RecordCutShortIsRemovedQuietly) {
  const std::string record = RecordOfAnInterruptedRewrite();
  ASSERT_NE(record, "");
  const std::string whole = ReadBytes(record);
  ASSERT_GT(whole.size(), kRewriteHeadLength);
  // The disk may also have taken the record's length before the bytes of its end.
  std::string unwrittenEnd = whole;
  std::fill(unwrittenEnd.begin() + kRewriteHeadLength, unwrittenEnd.end(), '\0');
  const std::string leftovers[] = {"", whole.substr(0, 1), whole.substr(0, 10),
                                   whole.substr(0, kRewriteHeadLength),
                                   whole.substr(0, whole.size() - 1), unwrittenEnd};
  for (const std::string& left : leftovers) {
    SCOPED_TRACE(left.size());
    WriteBytes(record, left);
    EXPECT_TRUE(FinishInterruptedRewrites(library).empty());
    EXPECT_FALSE(PathExists(record));
    EXPECT_EQ(ReadBytes(library), "old\r\n");
  }
  // Gone, it keeps no later rewrite in place from keeping a record of its own.
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
}

TEST_F(Win32RewriteTest, WhatIsNoRecordIsLeftAsItIs) {
  const std::string record = RecordOfAnInterruptedRewrite();
  ASSERT_NE(record, "");
  const std::string whole = ReadBytes(record);
  const std::string secondName = PrivateFolder() + "/second name";
  const struct {
    const char* what;
    std::function<void()> put;
  } cases[] = {
      {"another file", [&] { WriteBytes(record, "notes of the user's\r\n"); }},
      {"a folder", [&] { ASSERT_TRUE(MakeFolder(record)); }},
      // The whole record, which another may have made, or may change through the other name.
      {"a record with a second name",
       [&] {
         WriteBytes(record, whole);
         ASSERT_TRUE(MakeHardLink(secondName, record));
       }},
      {"a record of another user's",
       [&] {
         WriteBytes(record, whole);
         ArmFault(FaultPoint::kForeignOwner, 0, kEveryCall);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(fs::u8path(record));
    fs::remove(fs::u8path(secondName));
    c.put();
    const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
    ClearFaultsKeepingHome();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fate, LeftoverCopyFate::kNotTrusted);
    EXPECT_TRUE(fs::equivalent(fs::u8path(found[0].path), fs::u8path(record)));
    EXPECT_TRUE(PathExists(record));
    EXPECT_EQ(ReadBytes(library), "old\r\n");
  }
}

// A file that may be read but not written now: its state is still told, and what needs a
// write is left to a later run, with its record.
TEST_F(Win32RewriteTest, RewriteThatCannotBeFinishedKeepsItsRecord) {
  const struct {
    const char* what;
    const char* left;
    LeftoverCopyFate fate;
  } cases[] = {
      {"untouched", "old\r\n", LeftoverCopyFate::kCannotFinish},
      {"finished already", "new\r\n", LeftoverCopyFate::kFinished},
      {"changed since", "other\r\n", LeftoverCopyFate::kChangedSince},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string record = RecordOfAnInterruptedRewrite();
    ASSERT_NE(record, "");
    WriteBytes(library, c.left);
    ArmFault(FaultPoint::kOpenForWrite);
    const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
    ClearFaultsKeepingHome();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fate, c.fate);
    EXPECT_EQ(ReadBytes(library), c.left);
    EXPECT_EQ(PathExists(record), c.fate == LeftoverCopyFate::kCannotFinish);
    fs::remove(fs::u8path(record));
  }
}

// A writer that takes no lock changes the file between the read and the rewrite: the
// rewrite writes nothing and keeps no record.
TEST_F(Win32RewriteTest, RewriteOfAFileChangedSinceItWasReadWritesNothing) {
  WriteBytes(library, "old\r\n");
  const FileText read = ReadWholeFile(library, 0);
  ASSERT_EQ(read.code, kFileOk);
  SetReplaceHook([&] {
    std::ofstream out(fs::u8path(library), std::ios::binary | std::ios::app);
    out << "more\r\n";
  });
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  EXPECT_EQ(ReplaceWholeFile(library, "new\r\n", read.version), kFileChanged);
  EXPECT_EQ(ReadBytes(library), "old\r\nmore\r\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
}

TEST_F(Win32FileTest, NewFileNeverTakesThePlaceOfWhatIsThere) {
  const std::string target = folder.Join("scenery_beforeinstall.cfg");
  const std::string linked = folder.Join("linked.cfg");
  const struct {
    const char* what;
    std::function<bool()> put;  // false: cannot be arranged here
  } cases[] = {
      {"a file", [&] { WriteBytes(target, "earlier backup"); return true; }},
      {"an empty file", [&] { WriteBytes(target, ""); return true; }},
      {"a folder", [&] { return MakeFolder(target); }},
      {"a hard link to another file",
       [&] {
         WriteBytes(linked, "earlier backup");
         return MakeHardLink(target, linked);
       }},
      {"a symbolic link to another file",
       [&] {
         WriteBytes(linked, "earlier backup");
         std::error_code error;
         fs::create_symlink("linked.cfg", fs::u8path(target), error);
         return !error;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(fs::u8path(target));
    fs::remove(fs::u8path(linked));
    if (!c.put()) {
      std::cout << "not arranged here: " << c.what << "\n";
      continue;
    }
    const std::string before = ListFolder(folder.path());
    const std::string content = ReadBytes(target);
    const std::string linkedContent = ReadBytes(linked);
    EXPECT_EQ(WriteNewFile(target, "the library", 0644), kFileRefused);
    EXPECT_EQ(ListFolder(folder.path()), before);
    EXPECT_EQ(ReadBytes(target), content);
    EXPECT_EQ(ReadBytes(linked), linkedContent);
  }
}

TEST_F(Win32FileTest, NewFileIsMadeWhereNothingIs) {
  const std::string target = folder.Join("scenery_beforeinstall.cfg");
  EXPECT_EQ(WriteNewFile(target, "the library\r\n", 0600), kFileOk);
  EXPECT_EQ(ReadBytes(target), "the library\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery_beforeinstall.cfg\n");
  // A write that fails leaves neither the file nor a temporary one.
  const struct {
    FaultPoint point;
    int32_t expected;
  } faults[] = {
      {FaultPoint::kCreateTemporary, kFileWriteFailed},  // no room
      {FaultPoint::kFolderRefusesNewFile, kFileRefused},
      {FaultPoint::kWrite, kFileWriteFailed},
      {FaultPoint::kFlush, kFileWriteFailed},
      {FaultPoint::kClose, kFileWriteFailed},
      {FaultPoint::kReplace, kFileWriteFailed},
  };
  const std::string other = folder.Join("other.cfg");
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.point));
    ArmFault(fault.point);
    EXPECT_EQ(WriteNewFile(other, "the library\r\n", 0600), fault.expected);
    ClearFaults();
    EXPECT_EQ(ListFolder(folder.path()), "scenery_beforeinstall.cfg\n");
  }
  EXPECT_EQ(WriteNewFile(folder.Join("missing/scenery.cfg"), "x", 0600), kFileRefused);
}

TEST_F(Win32FileTest, LeftoverTemporariesAreRemovedAndNothingElse) {
  WriteBytes(library, "[Area.001]\r\n");
  const std::string kept[] = {"notes.tmp", "sceneryreg.txt", "~sceneryreg-.txt"};
  for (const auto& name : kept) WriteBytes(folder.Join(name), "other");
  ASSERT_TRUE(MakeFolder(folder.Join("~sceneryreg-1-2-3.tmp")));
  WriteBytes(folder.Join("~sceneryreg-4242-1234567-0.tmp"), "left by a killed run");
  RemoveLeftoverTemporaries(library);
  EXPECT_EQ(ListFolder(folder.path()),
            "notes.tmp\nscenery.cfg\nsceneryreg.txt\n~sceneryreg-.txt\n~sceneryreg-1-2-3.tmp\n");
  EXPECT_EQ(ReadBytes(library), "[Area.001]\r\n");
}

// A volume that cannot tell the path of an open file (a RAM disk, some mounted volumes): its
// files are still locked, and a record is still found, under the name it had where the path
// could be told.
TEST_F(Win32RewriteTest, VolumeThatCannotTellAFilesPathStillLocksItAndFindsItsRecord) {
  const std::string record = RecordOfAnInterruptedRewrite();
  ASSERT_NE(record, "");
  ArmFault(FaultPoint::kFinalPath, 0, kEveryCall);
  ShortenEditLockWait(50);
  EditLock held;
  ASSERT_EQ(LockForEditing(library, &held), kFileOk);
  EXPECT_TRUE(held.held());
  EditLock other;
  EXPECT_EQ(LockForEditing(WithBackslashes(library), &other), kFileLocked);
  EXPECT_FALSE(other.held());
  const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fate, LeftoverCopyFate::kFinished);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_EQ(ListFolder(PrivateFolder()), "");
  held.Release();
}

// The identity of a file from the volume's 128-bit file ID is the one the 64-bit index gave
// where the ID's high half is 0 (NTFS): records left by earlier versions still meet their file.
TEST_F(Win32FileTest, FileIdOfTheVolumeKeepsTheIdentityTheIndexGave) {
  WriteBytes(library, "[Area.001]\r\n");
  const FileText withId = ReadWholeFile(library, 0);
  ArmFault(FaultPoint::kFileId, 0, kEveryCall);
  const FileText withoutId = ReadWholeFile(library, 0);
  ClearFaults();
  ASSERT_EQ(withId.code, kFileOk);
  ASSERT_EQ(withoutId.code, kFileOk);
  EXPECT_EQ(withoutId.version.indexHigh, 0u);
  if (withId.version.indexHigh != 0) GTEST_SKIP() << "a volume with 128-bit file IDs";
  EXPECT_EQ(withId.version, withoutId.version);
  EXPECT_EQ(withId.version.index, FileIndexOf(library));
}

// A record kept for another file whose 128-bit ID shares the low half (ReFS) is not applied.
TEST_F(Win32RewriteTest, RecordOfAFileWithAnotherHighFileIdIsNotApplied) {
  const std::string record = RecordOfAnInterruptedRewrite();
  ASSERT_NE(record, "");
  RewriteRecord decoded;
  ASSERT_TRUE(DecodeRewriteRecord(ReadBytes(record), &decoded));
  RewriteIdentity another = decoded.identity;
  another.birth ^= 1;
  WriteBytes(record, EncodeRewriteRecord(another, "old\r\n", "new\r\n"));
  const std::vector<LeftoverCopy> found = FinishInterruptedRewrites(library);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].fate, LeftoverCopyFate::kChangedSince);
  EXPECT_EQ(ReadBytes(library), "old\r\n");
}

// An elevated run trusts no record in the user's own folder, which the user's programs that
// run without elevation may write: a record planted there with the library's identity would
// have it write what the record holds.
TEST_F(Win32RewriteTest, ElevatedRunAppliesNoRecordFromTheUsersOwnFolder) {
  const std::string record = RecordOfAnInterruptedRewrite();
  ASSERT_NE(record, "");
  CountRunAsElevated();
  EXPECT_TRUE(FinishInterruptedRewrites(library).empty());
  EXPECT_EQ(ReadBytes(library), "old\r\n");
  EXPECT_TRUE(PathExists(record));
  // Its own records go to the ProgramData folder's sceneryreg, made for SYSTEM and
  // Administrators alone; wine keeps no ACL, so there that folder is not theirs alone, and
  // the rewrite is refused rather than kept where others may reach.
  ArmFault(FaultPoint::kFolderRefusesNewFile);
  ::testing::internal::CaptureStderr();
  const FileErrorCode outcome = WriteWholeFile(library, "newer\r\n");
  const std::string told = ::testing::internal::GetCapturedStderr();
  wchar_t* programData = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData), S_OK);
  const fs::path recordFolder = fs::path(programData) / L"sceneryreg";
  CoTaskMemFree(programData);
  const bool madeThere = fs::is_directory(recordFolder);
  std::error_code error;
  fs::remove(recordFolder, error);  // only when empty
  EXPECT_TRUE(madeThere);
  if (outcome == kFileOk) {
    EXPECT_EQ(ReadBytes(library), "newer\r\n");  // a system that keeps the folder's ACL
  } else {
    EXPECT_EQ(outcome, kFileRefused);
    EXPECT_NE(told.find("ProgramData folder's sceneryreg"), std::string::npos) << told;
    EXPECT_EQ(ReadBytes(library), "old\r\n");
  }
  // Nothing of the elevated run's went into the user's own folder.
  EXPECT_EQ(OnlyRecord(), record);
}

TEST(AdministratorsOnlyTest, NobodyButSystemAndAdministratorsIsGrantedAnything) {
  const std::wstring access = win32_system::kAdministratorsOnlyAccess;
  const struct {
    const char* what;
    std::wstring security;
    bool theirsAlone;
  } cases[] = {
      {"as the tool makes it", L"O:BA" + access, true},
      {"owned by SYSTEM", L"O:SY" + access, true},
      {"owned by a user", L"O:S-1-5-21-1-2-3-1001" + access, false},
      {"with no owner", access, false},
      {"Users may read", L"O:BA" + access + L"(A;OICI;0x1200a9;;;BU)", false},
      {"Authenticated Users may change", L"O:BA" + access + L"(A;OICI;0x1301bf;;;AU)", false},
      {"Everyone may do anything", L"O:BAD:(A;;FA;;;WD)", false},
      {"its creator may do anything", L"O:BA" + access + L"(A;OICIIO;FA;;;CO)", false},
      {"a user may only be denied", L"O:BAD:P(D;OICI;FA;;;BU)(A;OICI;FA;;;SY)", true},
      {"Users may list the folder alone", L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x100001;;;BU)", true},
      {"Users may list what it holds", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x100001;;;BU)", false},
      {"Users may list and read", L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x100009;;;BU)", false},
      {"Everyone may list", L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x100001;;;WD)", false},
      {"no ACL", L"O:BA", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PSECURITY_DESCRIPTOR security = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        c.security.c_str(), SDDL_REVISION_1, &security, nullptr));
    EXPECT_EQ(win32_system::GrantsOnlySystemAndAdministrators(security), c.theirsAlone);
    LocalFree(security);
  }
  // An ACL that is there but null grants everyone everything.
  SECURITY_DESCRIPTOR nullAcl;
  ASSERT_TRUE(InitializeSecurityDescriptor(&nullAcl, SECURITY_DESCRIPTOR_REVISION));
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&nullAcl, administrators, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&nullAcl, TRUE, nullptr, FALSE));
  EXPECT_FALSE(win32_system::GrantsOnlySystemAndAdministrators(&nullAcl));
}

// What a replace by a new file keeps beside the library while the file is moved: put back
// by the next run when nothing is at the library's name; where a library is there (perhaps a
// default one that a simulator wrote meanwhile), removed only when it holds the library's very
// bytes, else kept beside it under a name of its own; left alone when no account that may have
// made it owns it. The copy is the old library itself, and keeps its owner.
TEST_F(Win32FileTest, CopyThatAReplaceLeftIsPutBackOrKeptAndDeletedOnlyAsTheLibrarysBytes) {
  const std::string copy = library + ".sceneryreg-old";
  const std::string secondName = folder.Join("second name");
  const std::string firstKept = folder.Join("scenery_kept_1.cfg");
  const char* const missing = nullptr;
  const struct {
    const char* what;
    const char* libraryBytes;  // nullptr: no library
    std::function<void()> arrange;
    ReplacedCopyFate fate;
    const char* keptName;  // for kKeptAside
  } cases[] = {
      {"library missing", missing, [] {}, ReplacedCopyFate::kPutBack, ""},
      {"library there with the copy's bytes", "old\r\n", [] {}, ReplacedCopyFate::kRemoved, ""},
      {"library there with other bytes", "[General]\r\n", [] {}, ReplacedCopyFate::kKeptAside,
       "scenery_kept_1.cfg"},
      {"library there with other bytes, a kept copy before", "[General]\r\n",
       [&] { WriteBytes(firstKept, "kept before\r\n"); }, ReplacedCopyFate::kKeptAside,
       "scenery_kept_2.cfg"},
      {"library there that cannot be read", "new\r\n",
       [] { ArmFault(FaultPoint::kOpenForRead, 0, kEveryCall); }, ReplacedCopyFate::kKeptAside,
       "scenery_kept_1.cfg"},
      {"a copy with a second name", missing,
       [&] { ASSERT_TRUE(MakeHardLink(secondName, copy)); }, ReplacedCopyFate::kNotTrusted, ""},
      {"a copy of another user's", missing,
       [] { ArmFault(FaultPoint::kForeignOwner, 0, kEveryCall); }, ReplacedCopyFate::kNotTrusted,
       ""},
      {"a copy of the Administrators group's (an elevated replace)", missing,
       [] { ArmFault(FaultPoint::kAdministratorsOwner, 0, kEveryCall); },
       ReplacedCopyFate::kPutBack, ""},
      {"a copy of another user's on a volume that keeps no owners (FAT)", missing,
       [] {
         ArmFault(FaultPoint::kForeignOwner, 0, kEveryCall);
         ArmFault(FaultPoint::kNoOwnersKept, 0, kEveryCall);
       },
       ReplacedCopyFate::kPutBack, ""},
      {"a folder", missing,
       [&] {
         fs::remove(fs::u8path(copy));
         ASSERT_TRUE(MakeFolder(copy));
       },
       ReplacedCopyFate::kNotTrusted, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(fs::u8path(folder.path()));
    fs::create_directory(fs::u8path(folder.path()));
    WriteBytes(copy, "old\r\n");
    const uint64_t index = FileIndexOf(copy);
    if (c.libraryBytes != nullptr) WriteBytes(library, c.libraryBytes);
    c.arrange();
    const std::string before = ListFolder(folder.path());
    const ReplacedCopy found = RecoverInterruptedReplace(library);
    ClearFaults();
    EXPECT_EQ(found.fate, c.fate);
    EXPECT_EQ(WithBackslashes(found.path), WithBackslashes(copy));
    const std::string libraryAfter = c.libraryBytes == nullptr ? "" : c.libraryBytes;
    switch (c.fate) {
      case ReplacedCopyFate::kPutBack:
        EXPECT_EQ(ReadBytes(library), "old\r\n");
        EXPECT_EQ(FileIndexOf(library), index);  // the file itself, with all it keeps
        EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
        break;
      case ReplacedCopyFate::kRemoved:
        EXPECT_EQ(ReadBytes(library), libraryAfter);
        EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
        break;
      case ReplacedCopyFate::kKeptAside: {
        const std::string kept = folder.Join(c.keptName);
        EXPECT_EQ(WithBackslashes(found.keptPath), WithBackslashes(kept));
        EXPECT_EQ(ReadBytes(library), libraryAfter);
        EXPECT_EQ(ReadBytes(kept), "old\r\n");
        EXPECT_EQ(FileIndexOf(kept), index);
        EXPECT_FALSE(PathExists(copy));
        if (c.keptName != std::string("scenery_kept_1.cfg")) {
          EXPECT_EQ(ReadBytes(firstKept), "kept before\r\n");
        }
        break;
      }
      default:
        EXPECT_EQ(ListFolder(folder.path()), before);
        EXPECT_FALSE(PathExists(library));
        break;
    }
  }
  fs::remove_all(fs::u8path(copy));
  EXPECT_EQ(RecoverInterruptedReplace(library).fate, ReplacedCopyFate::kNone);
}

// Every name composed beside a file or in its folders is the "\\?\" form of a full path, so
// that no classic length limit cuts it short; and messages show the classic form where it
// reaches the same file.
TEST(ComposedNameTest, NamesTakeTheLongFormOfTheFullPath) {
  const std::wstring deep = L"C:\\" + std::wstring(250, L'd');
  const struct {
    std::wstring full;
    std::wstring tail;
    std::wstring composed;  // "" where full is no full path
  } cases[] = {
      {L"C:\\Sim\\scenery.cfg", L".sceneryreg-old", L"\\\\?\\C:\\Sim\\scenery.cfg.sceneryreg-old"},
      {L"C:\\Sim\\", L"~sceneryreg-1-2-3.tmp", L"\\\\?\\C:\\Sim\\~sceneryreg-1-2-3.tmp"},
      {L"d:/Sim/", L"scenery_beforeinstall.cfg", L"\\\\?\\d:\\Sim\\scenery_beforeinstall.cfg"},
      {L"\\\\?\\C:\\Sim\\scenery.cfg", L".sceneryreg-old",
       L"\\\\?\\C:\\Sim\\scenery.cfg.sceneryreg-old"},
      {L"\\\\server\\share\\Sim\\", L"add-ons.cfg", L"\\\\?\\UNC\\server\\share\\Sim\\add-ons.cfg"},
      {L"\\\\?\\UNC\\server\\share\\", L"x", L"\\\\?\\UNC\\server\\share\\x"},
      // A library whose own path fits the classic limit, and whose copy's name does not.
      {deep + L"\\scenery.cfg", L".sceneryreg-old",
       L"\\\\?\\" + deep + L"\\scenery.cfg.sceneryreg-old"},
      {L"Sim\\scenery.cfg", L".sceneryreg-old", L""},
      {L"\\Sim\\scenery.cfg", L".sceneryreg-old", L""},
      {L"C:scenery.cfg", L".sceneryreg-old", L""},
      {L"\\\\server", L"", L""},
      {L"\\\\\\share", L"", L""},
      {L"", L"scenery.cfg", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win32_system::ShownName(c.full + c.tail).size());
    EXPECT_EQ(win32_system::LongFormName(c.full, c.tail), c.composed);
  }
  const struct {
    std::wstring name;
    std::wstring shown;
  } shown[] = {
      {L"\\\\?\\C:\\Sim\\scenery.cfg", L"C:\\Sim\\scenery.cfg"},
      {L"\\\\?\\UNC\\server\\share\\scenery.cfg", L"\\\\server\\share\\scenery.cfg"},
      {L"\\\\?\\" + deep + L"\\scenery.cfg.sceneryreg-old",
       L"\\\\?\\" + deep + L"\\scenery.cfg.sceneryreg-old"},
      {L"C:\\Sim\\scenery.cfg", L"C:\\Sim\\scenery.cfg"},
      {L"\\\\?\\Volume{1}\\scenery.cfg", L"\\\\?\\Volume{1}\\scenery.cfg"},
  };
  for (const auto& c : shown) EXPECT_EQ(win32_system::ShownName(c.name), c.shown);
}

}  // namespace
