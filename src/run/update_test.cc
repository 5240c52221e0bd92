// The editing run in-process, with failures of the file services injected:
// whatever fails, the library keeps its old bytes or takes the complete new
// ones, and a failure never ends with status 0.
#include "run/update.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "library/edit_outcome.h"
#include "platform/platform.h"
#include "testing/fault_injection.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

// The section that an addition of "New Field" in productFolder appends to kSampleLibrary.
std::string Block(const std::string& productFolder) {
  return "\r\n[Area.002]\r\nTitle=New Field\r\nlocal=" + productFolder +
         "\r\nActive=TRUE\r\nLayer=2\r\n\r\n";
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetachStandardInput();  // the failure notices must not wait for a key
    std::filesystem::create_directory(folder_.Join("product"));
    WriteBytes(LibraryPath(), kSampleLibrary);
    request = UpdateRequest();
    request.libraryFolder = folder_.path();
    request.mode = "ADD";
    request.productFolder = folder_.Join("product");
    request.productTitle = "New Field";
  }
  void TearDown() override { ClearFaults(); }

  // Runs the edit that request asks for into outcome, and gives its report.
  std::string Update() {
    outcome = UpdateSceneryLibrary(request);
    return outcome.report;
  }

  std::string LibraryPath() const { return folder_.Join("scenery.cfg"); }
  std::string BackupPath() const { return folder_.Join("product/scenery_beforeinstall.cfg"); }
  void UseFolderLine(const char* folderLine) {
    // The product's folder as the library names it, relative to the product folder.
    request.productFolder = folder_.Join("product") + "\\" + folderLine;
  }

  TempFolder folder_;
  UpdateRequest request;
  UpdateOutcome outcome;
};

TEST_F(UpdateTest, AddReportsTheSectionAndTheBackup) {
  request.productFolder = "new field";  // a missing folder: no backup can be made
  std::string report = Update();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(report,
            "Scenery AREA added:\r\n\r\nAREA=2\r\nTitle=New Field\r\nlocalv=new field\r\n"
            "Active=TRUE\r\nLayer=2\r\n\r\n"
            "If you wish to move this Layer, please use the FS scenery library\r\n\r\n"
            "PRESS ANY KEY");
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary + Block("new field"));

  WriteBytes(LibraryPath(), kSampleLibrary);
  request.productFolder = folder_.Join("product");
  report = Update();
  EXPECT_NE(report.find("\r\n\r\nBackup made of 'scenery.cfg' at " + folder_.Join("product") +
                        "\\scenery_beforeinstall.cfg\r\n\r\nPRESS ANY KEY"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(BackupPath()), kSampleLibrary);
}

TEST_F(UpdateTest, UnreadableLibraryIsNeitherBackedUpNorOverwritten) {
  ArmFault(FaultPoint::kOpenForRead);
  EXPECT_EQ(Update(), "");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary);
  EXPECT_FALSE(PathExists(BackupPath()));

  ArmFault(FaultPoint::kRead);
  EXPECT_EQ(Update(), "");
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary);
  EXPECT_FALSE(PathExists(BackupPath()));
}

TEST_F(UpdateTest, FailedWriteBackKeepsTheLibraryAndFails) {
  const FaultPoint points[] = {FaultPoint::kCreateTemporary, FaultPoint::kWrite,
                               FaultPoint::kFlush, FaultPoint::kClose, FaultPoint::kReplace};
  WriteBytes(BackupPath(), "earlier backup");  // so the library is the only file written
  for (const FaultPoint point : points) {
    SCOPED_TRACE(static_cast<int>(point));
    // Where the locked library is rewritten in place, nothing is moved over it.
    if (point == FaultPoint::kReplace && !ReplacesLockedFiles()) continue;
    outcome.exitStatus = 0;
    request.mode = "ADD";
    ArmFault(point);
    EXPECT_EQ(Update(), "");
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary);
    EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
    ClearFaults();
  }
}

TEST_F(UpdateTest, FailedBackupIsNotReportedAsMade) {
  ArmFault(FaultPoint::kReplace);  // the first file written is the backup
  const std::string report = Update();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(report.find("Backup made"), std::string::npos);
  EXPECT_FALSE(PathExists(BackupPath()));
  EXPECT_EQ(ListFolder(folder_.Join("product")), "");
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary + Block(folder_.Join("product")));
}

TEST_F(UpdateTest, UnchangedLibraryIsNotWritten) {
  WriteBytes(BackupPath(), "earlier backup");
  struct {
    const char* mode;
    const char* title;
    const char* folderLine;
    int32_t exitStatus;
  } const cases[] = {
      {"ADD", "Base", "Scenery\\Base", 0},         // registered already
      {"ADD", "Base", "Other", 98},                // same name, other folder
      {"REMOVE", "Base", "Other", 98},             // nothing to cut
      {"REMOVE", "Gone", "Gone", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.title);
    WriteBytes(LibraryPath(), std::string("[Area.001]\r\nTitle=Base\r\nLocal=") + folder_.path() +
                                  "/product\\Scenery\\Base\r\nLayer=1\r\n");
    const std::string before = ReadBytes(LibraryPath());
    outcome.exitStatus = 0;
    request.mode = c.mode;
    request.productTitle = c.title;
    UseFolderLine(c.folderLine);
    ArmFault(FaultPoint::kCreateTemporary);  // any write would fail the run
    EXPECT_EQ(Update(), "");
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(ReadBytes(LibraryPath()), before);
    ClearFaults();
  }
}

TEST_F(UpdateTest, OneFolderInAnySpelling) {
  const struct {
    const char* added;
    const char* asked;
  } cases[] = {
      {"C:/Addons/X", "C:\\Addons\\X"},
      {"C:\\Addons\\X", "C:/Addons/X"},
      {"C:\\Addons\\X\\", "C:\\Addons\\X"},
      {"C:\\Addons\\X", "C:\\Addons\\X\\"},
      {"C:\\Addons\\Y\\..\\X", "c:\\addons\\.\\x"},
      {"C:\\\\Addons\\X", "C:\\Addons\\Y\\..\\X//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.added) + " | " + c.asked);
    WriteBytes(LibraryPath(), kSampleLibrary);
    request.productFolder = c.added;
    request.mode = "ADD";
    Update();
    EXPECT_EQ(outcome.exitStatus, 0);
    const std::string added = ReadBytes(LibraryPath());
    EXPECT_EQ(added, kSampleLibrary + Block(c.added));  // the folder line as given
    request.productFolder = c.asked;
    Update();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(ReadBytes(LibraryPath()), added);  // no second section
    request.mode = "REMOVE";
    Update();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(ReadBytes(LibraryPath()), std::string(kSampleLibrary) + "\r\n\r\n");
  }
}

TEST_F(UpdateTest, RemoveCutsEverySectionOfTheFolderOrNone) {
  const std::string first = Block("C:\\Addons\\X\\");
  std::string second = Block("C:/Addons/X");
  second.replace(second.find("002"), 3, "003");
  std::string renamed = second;
  renamed.replace(renamed.find("New Field"), 9, "Old Field");
  std::string tooLong = second;
  tooLong.insert(tooLong.find("Active="), "Description=" + std::string(300, 'x') + "\r\n");
  const struct {
    const char* name;
    std::string library;
    int32_t exitStatus;
    std::string after;  // "" for unchanged
  } cases[] = {
      {"listed twice, once with a final separator", kSampleLibrary + first + second, 0,
       std::string(kSampleLibrary) + "\r\n\r\n\r\n"},
      {"one of them under another title", kSampleLibrary + renamed + first, 0,
       std::string(kSampleLibrary) + "\r\n\r\n\r\n"},
      {"one of them cannot be cut", kSampleLibrary + first + tooLong, 1, ""},
      {"the first cannot be cut", kSampleLibrary + tooLong + first, 1, ""},
  };
  request.mode = "REMOVE";
  request.productFolder = "C:\\Addons\\X";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(LibraryPath(), c.library);
    Update();
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(ReadBytes(LibraryPath()), c.after.empty() ? c.library : c.after);
  }
}

// A file that does not look like a scenery library may be any file a link led to: it is
// neither edited nor copied into the product folder.
TEST_F(UpdateTest, LibraryWithoutLayersIsLeftAloneNotBackedUpAndTheAdditionFails) {
  WriteBytes(LibraryPath(), "[Area.001]\r\nTitle=Base\r\n");
  EXPECT_EQ(Update(), "");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(ReadBytes(LibraryPath()), "[Area.001]\r\nTitle=Base\r\n");
  EXPECT_FALSE(PathExists(BackupPath()));
}

TEST_F(UpdateTest, EmptyLibraryStaysEmptyAndIsNotBackedUp) {
  WriteBytes(LibraryPath(), "");
  EXPECT_EQ(Update(), "");
  EXPECT_EQ(outcome.exitStatus, 1);  // nothing was added
  EXPECT_EQ(ReadBytes(LibraryPath()), "");
  EXPECT_FALSE(PathExists(BackupPath()));

  outcome.exitStatus = 0;
  request.mode = "REMOVE";  // nothing to remove: done
  EXPECT_EQ(Update(), "");
  EXPECT_EQ(outcome.exitStatus, 0);
}

TEST_F(UpdateTest, BackupThatDoesNotOpenIsNeverOverwritten) {
  WriteBytes(BackupPath(), "earlier backup");
  ArmFault(FaultPoint::kOpenForRead, 1);  // every open for reading after the library's fails
  const std::string report = Update();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(report.find("Backup made"), std::string::npos);
  EXPECT_EQ(ReadBytes(BackupPath()), "earlier backup");
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary + Block(folder_.Join("product")));
}

TEST_F(UpdateTest, NoBackupWhenItCannotBeToldWhetherOneIsThere) {
  ArmFault(FaultPoint::kQueryPath);
  const std::string report = Update();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(report.find("Backup made"), std::string::npos);
  EXPECT_FALSE(PathExists(BackupPath()));
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary + Block(folder_.Join("product")));
}

// A section that another program adds to the library while the run edits it.
const char kTheirSection[] = "[Area.002]\r\nTitle=Theirs\r\nLocal=Theirs\r\nLayer=2\r\n";

TEST_F(UpdateTest, LibraryChangedBeforeTheReplaceIsEditedAgain) {
  int checks = 0;
  SetReplaceHook([&] {
    if (checks++ == 0) WriteBytes(LibraryPath(), std::string(kSampleLibrary) + kTheirSection);
  });
  const std::string report = Update();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(checks, 2);
  // Their section stays, and ours follows it with the next number and layer.
  EXPECT_EQ(ReadBytes(LibraryPath()),
            std::string(kSampleLibrary) + kTheirSection +
                "\r\n[Area.003]\r\nTitle=New Field\r\nlocal=" + request.productFolder +
                "\r\nActive=TRUE\r\nLayer=3\r\n\r\n");
  EXPECT_NE(report.find("AREA=3"), std::string::npos);
  // The backup made by the first attempt is named in the report, and holds what was found.
  EXPECT_NE(report.find("Backup made"), std::string::npos);
  EXPECT_EQ(ReadBytes(BackupPath()), kSampleLibrary);
}

TEST_F(UpdateTest, EditMadeAgainTellsTheMissingProductFolderOnce) {
  request.productFolder = folder_.Join("no such product");
  int checks = 0;
  SetReplaceHook([&] {
    // Another program writes twice, each time a different length, then leaves the file alone.
    if (++checks <= 2)
      WriteBytes(LibraryPath(), kSampleLibrary + std::string(checks, ';') + "\r\n");
  });
  ::testing::internal::CaptureStderr();
  Update();
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(checks, 3);
  const std::string message = MissingProductFolderMessage(
      request.libraryFolder + std::string(FolderSeparator()) + "scenery.cfg",
      request.productFolder);
  ASSERT_NE(told.find(message), std::string::npos) << told;
  EXPECT_EQ(told.find(message, told.find(message) + 1), std::string::npos) << told;
}

TEST_F(UpdateTest, LibraryThatKeepsChangingIsLeftToTheOtherWriter) {
  std::string theirs = kSampleLibrary;
  SetReplaceHook([&] {
    theirs += "; another line\r\n";
    WriteBytes(LibraryPath(), theirs);
  });
  EXPECT_EQ(Update(), "");
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(ReadBytes(LibraryPath()), theirs);
  EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
}

TEST_F(UpdateTest, LibraryLockedByAnotherRunIsLeftAlone) {
  EditLock other;
  ASSERT_EQ(LockForEditing(LibraryPath(), &other), kFileOk);
  ASSERT_TRUE(other.held());
  ShortenEditLockWait(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Update(), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  other.Release();
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary);
  EXPECT_FALSE(PathExists(BackupPath()));
}

// A notice waits for a person: it is shown only once the library's lock is released, so that
// a notice nobody answers keeps no other run out of the library.
TEST_F(UpdateTest, NoticeIsShownOnlyOnceTheLockIsReleased) {
  const struct {
    const char* what;
    FaultPoint point;  // fails the library's read, or its write-back
  } failures[] = {
      {"the library cannot be read", FaultPoint::kRead},
      {"the library cannot be written back", FaultPoint::kWrite},
  };
  WriteBytes(BackupPath(), "earlier backup");  // so the library is the only file written
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    int notices = 0;
    bool lockedAtTheNotice = false;
    SetNoticeHook([&] {
      ++notices;
      EditLock other;
      lockedAtTheNotice = LockForEditing(LibraryPath(), &other) != kFileOk || !other.held();
    });
    ShortenEditLockWait(50);
    ArmFault(failure.point);
    EXPECT_EQ(Update(), "");
    ClearFaults();
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(lockedAtTheNotice);
    EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary);
    EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
  }
}

}  // namespace
