// Windows's replace of the library by its new content, failing as Windows can make it fail:
// the error injected, and what Windows leaves with it (the old file gone from its name, or
// under the backup's name) left in place. Whatever happens, scenery.cfg ends up holding its
// old or its new content, the status tells which, and nothing is left beside it. A run that
// finds what a replace ended in the middle left puts the library back.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "run/update.h"
#include "testing/fault_injection.h"
#include "testing/process.h"
#include "testing/sample_library.h"
#include "testing/scratch_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

// Every replace of the run fails, not only the first.
constexpr int kForGood = 1 << 30;

// What became of the library file itself.
enum class LibraryFile {
  kReplaced,   // a new file holds the new content
  kRewritten,  // the same file holds the new content: the replace gave way to a rewrite in place
  kKept,       // the same file holds the old content
  kMissing,    // nothing at its name: the old content is in the copy the next run puts back,
               // the new one kept beside it, nothing deleted
};

struct ReplaceFailure {
  const char* what;
  uint32_t error;
  int times;  // the replaces that fail with it
  LibraryFile file;
  int32_t exitStatus;
  int queryFailures = 0;  // the queries of what is at the library's name that fail after the
                          // replace, as on a network share
};

// The library, the copy a replace keeps of it, and what the ADD that a failing replace is to
// write makes of it.
class ReplaceFixture : public ScratchLibraryTest {
 protected:
  const std::string copy = library + ".sceneryreg-old";
  const std::string added = std::string(kSampleLibrary) +
                            "\r\n[Area.002]\r\nTitle=New Field\r\nlocal=" + product +
                            "\r\nActive=TRUE\r\nLayer=2\r\n\r\n";
};

class ReplaceFailureTest : public ReplaceFixture,
                           public ::testing::WithParamInterface<ReplaceFailure> {};

TEST_P(ReplaceFailureTest, LibraryHoldsItsOldOrItsNewContentAndTheStatusSaysWhich) {
  const ReplaceFailure& c = GetParam();
  const uint64_t index = FileIndexOf(library);
  InjectReplaceError(c.error, c.times);
  // The first query looks for a copy left by an earlier replace, before this one.
  if (c.queryFailures > 0) ArmFault(FaultPoint::kQueryAttributes, 1, c.queryFailures);
  const UpdateOutcome outcome = UpdateSceneryLibrary(request);
  ClearFaultsKeepingHome();

  EXPECT_EQ(outcome.exitStatus, c.exitStatus);
  if (c.file == LibraryFile::kMissing) {
    EXPECT_FALSE(PathExists(library));
    EXPECT_EQ(ReadBytes(copy), kSampleLibrary);
    EXPECT_EQ(ReadBytes(folder.Join("scenery_kept_1.cfg")), added);
    EXPECT_EQ(ListFolder(folder.path()),
              "product\nscenery.cfg.sceneryreg-old\nscenery_kept_1.cfg\n");
    // The next run puts the old library back and makes the addition; the new content stays
    // where it was said to be.
    EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 0);
    EXPECT_EQ(ReadBytes(library), added);
    EXPECT_EQ(ListFolder(folder.path()), "product\nscenery.cfg\nscenery_kept_1.cfg\n");
    return;
  }
  ASSERT_TRUE(PathExists(library));
  EXPECT_EQ(ReadBytes(library), c.file == LibraryFile::kKept ? kSampleLibrary : added);
  if (c.file == LibraryFile::kReplaced) {
    EXPECT_NE(FileIndexOf(library), index);
  } else {
    EXPECT_EQ(FileIndexOf(library), index);
  }
  // No temporary file, no copy of the old library, no record of a rewrite in place.
  EXPECT_EQ(ListFolder(folder.path()), "product\nscenery.cfg\n");
  EXPECT_EQ(ListFolder(folder.Join("product")), "scenery_beforeinstall.cfg\n");
  EXPECT_EQ(ListFolder(PrivateCopyFolder(home.path())), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryError, ReplaceFailureTest,
    ::testing::Values(
        // Another program's handle that shares no deletion: tried again, and where it stays,
        // the library is rewritten in place.
        ReplaceFailure{"UnableToRemoveReplacedForAMoment", ERROR_UNABLE_TO_REMOVE_REPLACED, 3,
                       LibraryFile::kReplaced, 0},
        ReplaceFailure{"UnableToRemoveReplacedForGood", ERROR_UNABLE_TO_REMOVE_REPLACED, kForGood,
                       LibraryFile::kRewritten, 0},
        // The old file gone from its name: the new one takes its place.
        ReplaceFailure{"UnableToMoveReplacement", ERROR_UNABLE_TO_MOVE_REPLACEMENT, 1,
                       LibraryFile::kReplaced, 0},
        // The old file under the backup's name: it is put back, and the replace made again.
        ReplaceFailure{"UnableToMoveReplacement2", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1,
                       LibraryFile::kReplaced, 0},
        ReplaceFailure{"UnableToMoveReplacement2ForGood", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
                       kForGood, LibraryFile::kRewritten, 0},
        ReplaceFailure{"SharingViolationForAMoment", ERROR_SHARING_VIOLATION, 2,
                       LibraryFile::kReplaced, 0},
        ReplaceFailure{"SharingViolationForGood", ERROR_SHARING_VIOLATION, kForGood,
                       LibraryFile::kRewritten, 0},
        // The run's own edit lock keeps a move over the file out.
        ReplaceFailure{"AccessDeniedForGood", ERROR_ACCESS_DENIED, kForGood,
                       LibraryFile::kRewritten, 0},
        // The old file under the backup's name, and what is at the library's name cannot be
        // told for a moment: asked again; where it cannot be told at all, neither whole copy
        // is deleted.
        ReplaceFailure{"UnableToMoveReplacement2QueryFailsOnce",
                       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1, LibraryFile::kReplaced, 0, 1},
        ReplaceFailure{"UnableToMoveReplacement2QueryFailsTwice",
                       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1, LibraryFile::kReplaced, 0, 2},
        ReplaceFailure{"UnableToMoveReplacement2QueryFailsForGood",
                       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1, LibraryFile::kMissing, 1, kForGood},
        // Any other failure leaves both files under their names: nothing done, and said so.
        ReplaceFailure{"WriteFault", ERROR_WRITE_FAULT, 1, LibraryFile::kKept, 1}),
    [](const ::testing::TestParamInfo<ReplaceFailure>& cell) { return cell.param.what; });

// What another program (or a share that did the move after all) puts at the library's name
// while a replace is reported as failed with ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, the old file
// being under the copy's name by then.
enum class PutInPlace {
  kNewFileItself,  // the temporary moved in
  kNewBytes,       // another file holding the new bytes
  kAnotherFile,    // another file holding other bytes (a default library)
  kOldFileBack,    // the old file moved back from the copy's name
};

struct AfterFailedReplace {
  const char* what;
  PutInPlace put;
  bool noFileIds;       // the volume gives no usable file IDs (0 and all ones)
  int idQueryFailures;  // the queries of the library's file ID after the replace that fail
  int32_t exitStatus;
  const char* libraryHolds;  // "old", "new" or "other"
  const char* keptOld;       // where the old content is kept beside it, "" where nowhere
  const char* keptNew;       // where the new content is kept beside it, "" where nowhere
};

void PrintTo(const AfterFailedReplace& c, std::ostream* out) { *out << c.what; }

class AfterFailedReplaceTest : public ReplaceFixture,
                               public ::testing::WithParamInterface<AfterFailedReplace> {
 protected:
  // The temporary that holds the new content while the replace is made.
  std::string Temporary() const {
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder.path()))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("~sceneryreg-", 0) == 0) return folder.Join(name);
    }
    return "";
  }
  // True when told has lead followed by a path of the folder's that ends in name.
  static bool Names(const std::string& told, const std::string& lead, const std::string& name) {
    return std::regex_search(told, std::regex(lead + "[^,\r]*[\\\\/]" + name + "[,.]"));
  }
};

// The library is taken for the new file only by its file ID, or where the volume gives no
// usable ID, by its bytes; an ID that cannot be had for a moment is asked again, and where
// the library cannot be told for the new file no whole copy of either content is deleted.
TEST_P(AfterFailedReplaceTest, OnlyTheNewFileInPlaceLetsTheCopiesGo) {
  const AfterFailedReplace& c = GetParam();
  const std::string other =
      "[Area.001]\r\nTitle=Default Terrain\r\nLocal=Scenery\\World\r\nLayer=1\r\n";
  bool put = false;
  SetFailedReplaceHook([&] {
    if (put) return;
    put = true;
    const std::string temporary = Temporary();
    ASSERT_NE(temporary, "");
    switch (c.put) {
      case PutInPlace::kNewFileItself:
        fs::rename(fs::u8path(temporary), fs::u8path(library));
        break;
      case PutInPlace::kNewBytes:
        WriteBytes(library, ReadBytes(temporary));
        break;
      case PutInPlace::kAnotherFile:
        WriteBytes(library, other);
        break;
      case PutInPlace::kOldFileBack:
        fs::rename(fs::u8path(copy), fs::u8path(library));
        break;
    }
  });
  InjectReplaceError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 1);
  if (c.noFileIds) {
    ArmFault(FaultPoint::kFileId, 0, kForGood);
    ArmFault(FaultPoint::kFileIndex, 0, kForGood);
  }
  if (c.idQueryFailures > 0) ArmFault(FaultPoint::kQueryIdentity, 0, c.idQueryFailures);
  ::testing::internal::CaptureStderr();
  const UpdateOutcome outcome = UpdateSceneryLibrary(request);
  const std::string told = ::testing::internal::GetCapturedStderr();
  ClearFaults();

  ASSERT_TRUE(put) << "the replace must have failed";
  EXPECT_EQ(outcome.exitStatus, c.exitStatus) << told;
  const std::string holds = c.libraryHolds;
  EXPECT_EQ(ReadBytes(library), holds == "old" ? kSampleLibrary : holds == "new" ? added : other);
  std::string expected = "product\nscenery.cfg\n";
  for (const char* kept : {c.keptOld, c.keptNew}) {
    if (*kept != '\0') expected += std::string(kept) + "\n";
  }
  // Nothing else beside it: no temporary, no copy under the replace's name.
  EXPECT_EQ(ListFolder(folder.path()), expected);
  if (*c.keptOld != '\0') {
    EXPECT_EQ(ReadBytes(folder.Join(c.keptOld)), kSampleLibrary);
    EXPECT_TRUE(Names(told, "old content (is kept )?in ", c.keptOld)) << told;
  }
  if (*c.keptNew != '\0') {
    EXPECT_EQ(ReadBytes(folder.Join(c.keptNew)), added);
    EXPECT_TRUE(Names(told, "Its new content is kept in ", c.keptNew)) << told;
  }
  if (c.exitStatus == 0) {
    EXPECT_EQ(told.find("left half done"), std::string::npos) << told;
  }
}

INSTANTIATE_TEST_SUITE_P(
    WhatIsInPlace, AfterFailedReplaceTest,
    ::testing::Values(
        AfterFailedReplace{"NewFileByItsId", PutInPlace::kNewFileItself, false, 0, 0, "new", "",
                           ""},
        AfterFailedReplace{"NewFileIdQueryFailsOnce", PutInPlace::kNewFileItself, false, 1, 0,
                           "new", "", ""},
        AfterFailedReplace{"NewFileIdQueryFailsTwice", PutInPlace::kNewFileItself, false, 2, 0,
                           "new", "", ""},
        // Not told: the old content is set aside, and the run ends with 1.
        AfterFailedReplace{"NewFileIdQueryFailsForGood", PutInPlace::kNewFileItself, false,
                           kForGood, 1, "new", "scenery_kept_1.cfg", ""},
        // Where the volume gives IDs, the same bytes in another file are not the new file.
        AfterFailedReplace{"CopyOfTheNewBytesWithIds", PutInPlace::kNewBytes, false, 0, 1, "new",
                           "scenery_kept_1.cfg", "scenery_kept_2.cfg"},
        AfterFailedReplace{"AnotherFileWithIds", PutInPlace::kAnotherFile, false, 0, 1, "other",
                           "scenery_kept_1.cfg", "scenery_kept_2.cfg"},
        // The old file under its name again: nothing was moved, and the replace is made again.
        AfterFailedReplace{"OldFileBackByItsId", PutInPlace::kOldFileBack, false, 0, 0, "new", "",
                           ""},
        // Without usable IDs only the new bytes tell the new file.
        AfterFailedReplace{"NewFileWithoutIds", PutInPlace::kNewFileItself, true, 0, 0, "new",
                           "", ""},
        AfterFailedReplace{"CopyOfTheNewBytesWithoutIds", PutInPlace::kNewBytes, true, 0, 0,
                           "new", "", ""},
        AfterFailedReplace{"AnotherFileWithoutIds", PutInPlace::kAnotherFile, true, 0, 1, "other",
                           "scenery_kept_1.cfg", "scenery_kept_2.cfg"}),
    [](const ::testing::TestParamInfo<AfterFailedReplace>& cell) { return cell.param.what; });

// What a run killed in the middle of a replace leaves, laid out by hand: the old library under
// the name beside it, nothing at its own name.
class LeftReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(fs::u8path(folder.Join("product")));
    WriteBytes(copy, kSampleLibrary);
  }
  std::string Visible(const std::string& name) const {
    return ToolVisiblePath(folder.Join(name));
  }
  ProcessResult Run(const std::string& mode) {
    return RunTool({ToolVisiblePath(folder.path()), mode, Visible("product"), "New Field"},
                   folder.path());
  }

  TempFolder folder;
  const std::string library = folder.Join("scenery.cfg");
  const std::string copy = library + ".sceneryreg-old";
};

TEST_F(LeftReplaceTest, NextEditingRunPutsTheLibraryBackAndEditsIt) {
  const ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadBytes(library), std::string(kSampleLibrary) +
                                    "\r\n[Area.002]\r\nTitle=New Field\r\nlocal=" +
                                    Visible("product") + "\r\nActive=TRUE\r\nLayer=2\r\n\r\n");
  EXPECT_EQ(ReadBytes(folder.Join("product/scenery_beforeinstall.cfg")), kSampleLibrary);
  EXPECT_NE(result.errors.find("has been put back in its place"), std::string::npos)
      << result.errors;
  EXPECT_EQ(ListFolder(folder.path()), "product\nscenery.cfg\n");
}

TEST_F(LeftReplaceTest, StatusPutsNothingBack) {
  const ProcessResult result = Run("STATUS");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(PathExists(library));
  EXPECT_EQ(ReadBytes(copy), kSampleLibrary);
}

// A copy beside a library that is there is what a replace could not remove: the next editing
// run removes it.
TEST_F(LeftReplaceTest, CopyBesideALibraryThatIsThereIsRemoved) {
  WriteBytes(library, kSampleLibrary);
  const ProcessResult result = Run("REMOVE");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadBytes(library), kSampleLibrary);
  EXPECT_EQ(ListFolder(folder.path()), "product\nscenery.cfg\n");
}

// A copy beside a library that is there but holds other bytes (a default library that a
// simulator wrote when it found none) is nobody's to delete: it is kept under a name of its
// own, and said so; the run edits the library there.
TEST_F(LeftReplaceTest, CopyBesideAnotherLibraryIsKeptUnderANameOfItsOwn) {
  const std::string defaultLibrary =
      "[Area.001]\r\nTitle=Default Terrain\r\nLocal=Scenery\\World\r\nLayer=1\r\n";
  WriteBytes(library, defaultLibrary);
  WriteBytes(folder.Join("scenery_kept_1.cfg"), "kept by an earlier run\r\n");
  const ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadBytes(folder.Join("scenery_kept_2.cfg")), kSampleLibrary);
  EXPECT_EQ(ReadBytes(folder.Join("scenery_kept_1.cfg")), "kept by an earlier run\r\n");
  EXPECT_NE(result.errors.find("scenery_kept_2.cfg"), std::string::npos) << result.errors;
  EXPECT_EQ(ReadBytes(library).substr(0, defaultLibrary.size()), defaultLibrary);
  EXPECT_EQ(ListFolder(folder.path()),
            "product\nscenery.cfg\nscenery_kept_1.cfg\nscenery_kept_2.cfg\n");
}

// The frame of an edit, in the run's own process: what it tidies, and how a lock that cannot
// be had ends it.
class EditFrameTest : public ReplaceFixture {};

// A temporary file beside a missing library may hold the only whole copy of its new
// content: tidying leaves it until a library is there again.
TEST_F(EditFrameTest, TemporaryBesideAMissingLibraryIsNotTidiedAway) {
  fs::remove(fs::u8path(library));
  const std::string temporary = folder.Join("~sceneryreg-4242-1234567-0.tmp");
  WriteBytes(temporary, kSampleLibrary);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadBytes(temporary), kSampleLibrary);
  WriteBytes(library, kSampleLibrary);
  EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 0);
  EXPECT_FALSE(PathExists(temporary));
}

// On a volume that gives no usable file ID a library that must be rewritten in place (its
// folder takes no new file) is left as it is, and the run says why: not that another program
// changed it each time.
TEST_F(EditFrameTest, LibraryWithoutAnyFileIdIsNotRewrittenInPlace) {
  WriteBytes(library, kSampleLibrary);
  // The backup is made first, in the product folder, which takes it.
  ArmFault(FaultPoint::kFolderRefusesNewFile, 1, kForGood);
  ArmFault(FaultPoint::kFileId, 0, kForGood);
  ArmFault(FaultPoint::kFileIndex, 0, kForGood);
  ::testing::internal::CaptureStderr();
  const UpdateOutcome outcome = UpdateSceneryLibrary(request);
  const std::string told = ::testing::internal::GetCapturedStderr();
  ClearFaults();
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(ReadBytes(library), kSampleLibrary);
  EXPECT_NE(told.find("its volume gives no file ID"), std::string::npos) << told;
  EXPECT_EQ(told.find("each time it was edited"), std::string::npos) << told;
}

// Only another run's hold is waited out as a lock; a lock that the volume refuses ends the
// run at once, and a library that another program holds without sharing is never edited
// unlocked.
TEST_F(EditFrameTest, LockThatCannotBeHadEndsTheRunAndSaysWhy) {
  const struct {
    const char* what;
    FaultPoint point;
    int times;
    int32_t exitStatus;
    const char* told;
  } cases[] = {
      {"a volume that takes no byte-range locks", FaultPoint::kLockUnsupported, kForGood, 1,
       "refused the edit lock"},
      {"held without sharing for good", FaultPoint::kOpenToLock, kForGood, 1, "locked for"},
      {"held without sharing for a moment", FaultPoint::kOpenToLock, 3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library, kSampleLibrary);
    fs::remove(fs::u8path(folder.Join("product/scenery_beforeinstall.cfg")));
    ShortenEditLockWait(300);
    ArmFault(c.point, 0, c.times);
    ::testing::internal::CaptureStderr();
    const UpdateOutcome outcome = UpdateSceneryLibrary(request);
    const std::string told = ::testing::internal::GetCapturedStderr();
    ClearFaults();
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    if (c.exitStatus == 0) {
      EXPECT_NE(ReadBytes(library), kSampleLibrary);
    } else {
      EXPECT_EQ(ReadBytes(library), kSampleLibrary);
      EXPECT_FALSE(PathExists(folder.Join("product/scenery_beforeinstall.cfg")));
    }
    EXPECT_EQ(ListFolder(folder.path()), "product\nscenery.cfg\n");
  }
}

}  // namespace
