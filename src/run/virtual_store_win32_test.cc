// A library under Program Files that a simulator run without elevation has written through
// Windows's virtualization: the simulator reads the user's VirtualStore copy from then on.
// Wine virtualizes nothing, so both files are laid out by hand: the library in the system's
// Program Files folder, the copy under the user's local application data.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/library_health.h"
#include "run/run_control.h"
#include "run/run_state.h"
#include "run/status_query.h"
#include "run/update.h"
#include "testing/fault_injection.h"
#include "testing/process.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

std::string KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::string found;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) {
    const std::u8string utf8 = fs::path(path).generic_u8string();
    found.assign(utf8.begin(), utf8.end());
  }
  CoTaskMemFree(path);
  return found;
}

// The path of a file in the copy that the VirtualStore under localData keeps of it:
// "C:/Program Files/x/scenery.cfg" is kept as "<localData>/VirtualStore/Program Files/x/...".
std::string StoredCopyOf(const std::string& localData, const std::string& file) {
  return localData + "/VirtualStore" + file.substr(2);
}

std::string WithBackslashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

const char kTheirSection[] =
    "[Area.005]\r\nTitle=Their Field\r\nLocal=Scenery\\Their\r\nLayer=5\r\n";

// The section an addition of "New Field" appends after a library whose highest area and layer
// are highest.
std::string Addition(const std::string& productFolder, int highest) {
  const std::string next = std::to_string(highest + 1);
  return "\r\n[Area.00" + next + "]\r\nTitle=New Field\r\nlocal=" + productFolder +
         "\r\nActive=TRUE\r\nLayer=" + next + "\r\n\r\n";
}

class VirtualStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetachStandardInput();
    ASSERT_FALSE(programFiles.path().empty());
    PlaceHomeFolder(home.path());  // stands for the user's local application data
    fs::create_directories(fs::u8path(copy).parent_path());
    fs::create_directory(fs::u8path(product.Join("product")));
    WriteBytes(library, kSampleLibrary);
    // The simulator has since added a section of its own to its copy.
    WriteBytes(copy, std::string(kSampleLibrary) + kTheirSection);
    request.libraryFolder = programFiles.path();
    request.mode = "ADD";
    request.productFolder = product.Join("product");
    request.productTitle = "New Field";
  }
  void TearDown() override { ClearFaults(); }

  // The outcome of the request, and what it told on standard error.
  UpdateOutcome Run(bool query = false) {
    ::testing::internal::CaptureStderr();
    const UpdateOutcome outcome =
        query ? QueryRegistration(request) : UpdateSceneryLibrary(request);
    told = ::testing::internal::GetCapturedStderr();
    return outcome;
  }

  TempFolder programFiles{KnownFolder(FOLDERID_ProgramFiles)};
  TempFolder home;
  TempFolder product;
  const std::string library = programFiles.Join("scenery.cfg");
  const std::string copy = StoredCopyOf(home.path(), library);
  UpdateRequest request;
  std::string told;
};

TEST_F(VirtualStoreTest, AddAndRemoveEditTheCopyTheSimulatorReadsAndTheLibrary) {
  EXPECT_EQ(Run().exitStatus, 0) << told;
  const std::string copyAdded = std::string(kSampleLibrary) + kTheirSection +
                                Addition(request.productFolder, 5);
  const std::string libraryAdded = kSampleLibrary + Addition(request.productFolder, 1);
  EXPECT_EQ(ReadBytes(copy), copyAdded);
  EXPECT_EQ(ReadBytes(library), libraryAdded);
  // The backup is of the copy the simulator reads.
  EXPECT_EQ(ReadBytes(product.Join("product/scenery_beforeinstall.cfg")),
            std::string(kSampleLibrary) + kTheirSection);
  EXPECT_NE(told.find("VirtualStore"), std::string::npos) << told;
  EXPECT_NE(told.find(WithBackslashes(copy)), std::string::npos) << told;

  request.mode = "REMOVE";
  EXPECT_EQ(Run().exitStatus, 0) << told;
  EXPECT_EQ(ReadBytes(copy), std::string(kSampleLibrary) + kTheirSection + "\r\n\r\n");
  EXPECT_EQ(ReadBytes(library), std::string(kSampleLibrary) + "\r\n\r\n");
  EXPECT_EQ(ListFolder(programFiles.path()), "scenery.cfg\n");
  EXPECT_EQ(ListFolder(fs::u8path(copy).parent_path().generic_string()), "scenery.cfg\n");
}

// FS2004's pending NewScenery.cfg and the VirtualStore copy of each: four files, all edited
// or none, and STATUS answers for the one the simulator reads from its next start.
TEST_F(VirtualStoreTest, NewSceneryAndTheCopiesAreEditedWithTheLibraryAllOrNone) {
  const std::string pending = programFiles.Join("NewScenery.cfg");
  const std::string pendingCopy = StoredCopyOf(home.path(), pending);
  const std::string theirs = std::string(kSampleLibrary) + kTheirSection;
  WriteBytes(pending, kSampleLibrary);
  const std::string conflict =
      theirs + "[Area.006]\r\nTitle=New Field\r\nLocal=Elsewhere\r\nLayer=6\r\n";
  WriteBytes(pendingCopy, conflict);
  // A conflict in the copy of NewScenery.cfg alone: none of the four is written.
  EXPECT_EQ(Run().exitStatus, 98) << told;
  EXPECT_EQ(ReadBytes(pendingCopy), conflict);
  EXPECT_EQ(ReadBytes(pending), kSampleLibrary);
  EXPECT_EQ(ReadBytes(copy), theirs);
  EXPECT_EQ(ReadBytes(library), kSampleLibrary);

  fs::remove_all(fs::u8path(product.Join("product")));
  fs::create_directory(fs::u8path(product.Join("product")));
  WriteBytes(pendingCopy, theirs);
  EXPECT_EQ(Run().exitStatus, 0) << told;
  EXPECT_EQ(ReadBytes(pendingCopy), theirs + Addition(request.productFolder, 5));
  EXPECT_EQ(ReadBytes(pending), kSampleLibrary + Addition(request.productFolder, 1));
  EXPECT_EQ(ReadBytes(copy), theirs + Addition(request.productFolder, 5));
  EXPECT_EQ(ReadBytes(library), kSampleLibrary + Addition(request.productFolder, 1));
  // Each backup is of the copy the simulator reads.
  EXPECT_EQ(ReadBytes(product.Join("product/newscenery_beforeinstall.cfg")), theirs);
  EXPECT_EQ(ReadBytes(product.Join("product/scenery_beforeinstall.cfg")), theirs);

  // Registered everywhere but in the copy of NewScenery.cfg, which answers.
  request.mode = "STATUS";
  WriteBytes(pendingCopy, theirs);
  EXPECT_EQ(Run(true).exitStatus, 2) << told;
  EXPECT_NE(told.find("The state told is that of " + WithBackslashes(pendingCopy) + "."),
            std::string::npos)
      << told;
}

TEST_F(VirtualStoreTest, StatusTellsTheStateOfTheCopyTheSimulatorReads) {
  request.mode = "STATUS";
  WriteBytes(copy, std::string(kSampleLibrary) + kTheirSection);
  WriteBytes(library, std::string(kSampleLibrary) + kTheirSection + "[Area.006]\r\n" +
                          "Title=New Field\r\nLocal=" + request.productFolder + "\r\nLayer=6\r\n");
  // Registered in the library, but not in the copy the simulator reads.
  EXPECT_EQ(Run(true).exitStatus, 2);
  EXPECT_NE(told.find("The state told is that of "), std::string::npos) << told;
  WriteBytes(copy, ReadBytes(library));
  WriteBytes(library, kSampleLibrary);
  EXPECT_EQ(Run(true).exitStatus, 0);
}

TEST_F(VirtualStoreTest, StatusIsTrueOfBothCopies) {
  const struct {
    const char* what;
    std::string copyText;
    bool libraryReadOnly;
    int32_t exitStatus;
  } cases[] = {
      {"the copy holds the title with another folder",
       std::string(kSampleLibrary) +
           "[Area.002]\r\nTitle=New Field\r\nLocal=Elsewhere\r\nLayer=2\r\n",
       false, 98},
      {"the library cannot be written", std::string(kSampleLibrary) + kTheirSection, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(library, kSampleLibrary);
    WriteBytes(copy, c.copyText);
    if (c.libraryReadOnly) SetFileAttributesW(fs::u8path(library).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Run().exitStatus, c.exitStatus) << told;
    SetFileAttributesW(fs::u8path(library).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Only a library in a folder that Windows virtualizes has a copy that counts.
TEST_F(VirtualStoreTest, LibraryOutsideTheVirtualizedFoldersHasNone) {
  TempFolder elsewhere;
  const std::string other = elsewhere.Join("scenery.cfg");
  WriteBytes(other, kSampleLibrary);
  const std::string otherCopy = StoredCopyOf(home.path(), other);
  fs::create_directories(fs::u8path(otherCopy).parent_path());
  WriteBytes(otherCopy, kSampleLibrary);
  request.libraryFolder = elsewhere.path();
  EXPECT_EQ(Run().exitStatus, 0);
  EXPECT_EQ(ReadBytes(other), kSampleLibrary + Addition(request.productFolder, 1));
  EXPECT_EQ(ReadBytes(otherCopy), kSampleLibrary);
  EXPECT_EQ(told.find("VirtualStore"), std::string::npos) << told;
  // Nor does a library in a virtualized folder whose copy is not there.
  fs::remove(fs::u8path(copy));
  request.libraryFolder = programFiles.path();
  EXPECT_EQ(Run().exitStatus, 0);
  EXPECT_EQ(ReadBytes(library), kSampleLibrary + Addition(request.productFolder, 1));
  EXPECT_FALSE(PathExists(copy));
}

// The built tool finds the copy in the user's own VirtualStore, as the system names it.
TEST(VirtualStoreToolTest, ToolEditsTheCopyInTheUsersVirtualStore) {
  TempFolder programFiles(KnownFolder(FOLDERID_ProgramFiles));
  TempFolder product;
  ASSERT_FALSE(programFiles.path().empty());
  const std::string library = programFiles.Join("scenery.cfg");
  const std::string copy = StoredCopyOf(KnownFolder(FOLDERID_LocalAppData), library);
  const fs::path copyFolder = fs::u8path(copy).parent_path();
  fs::create_directories(copyFolder);
  WriteBytes(library, kSampleLibrary);
  WriteBytes(copy, std::string(kSampleLibrary) + kTheirSection);
  const ProcessResult result = RunTool(
      {programFiles.path(), "ADD", ToolVisiblePath(product.path()), "New Field"}, product.path());
  const std::string copyAfter = ReadBytes(copy);
  std::error_code error;
  fs::remove_all(copyFolder, error);
  fs::remove(copyFolder.parent_path(), error);  // the folders above, when nothing else is there
  fs::remove(copyFolder.parent_path().parent_path(), error);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(copyAfter, std::string(kSampleLibrary) + kTheirSection +
                           Addition(ToolVisiblePath(product.path()), 5));
  EXPECT_EQ(ReadBytes(library), kSampleLibrary + Addition(ToolVisiblePath(product.path()), 1));
  EXPECT_NE(result.errors.find("VirtualStore"), std::string::npos) << result.errors;
}

// CHECK tells a VirtualStore copy that differs from the library, at the copy, and REPAIR cuts
// a gone folder's section from both files, each with its own copy kept beside it.
TEST_F(VirtualStoreTest, CheckTellsACopyThatDiffersAndRepairCutsBoth) {
  const auto check = [&](bool repair) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int32_t status =
        CheckLibraryHealth({WithBackslashes(programFiles.path()), "", repair});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    told = ::testing::internal::GetCapturedStderr();
    return std::make_pair(status, printed);
  };
  const std::string differs = WithBackslashes(copy) + "\tline 1\tvirtualstore-copy\t";
  auto [status, printed] = check(false);
  EXPECT_EQ(status, 2) << told;
  EXPECT_NE(printed.find(differs), std::string::npos) << printed;
  // The same bytes in both: nothing to tell.
  WriteBytes(copy, kSampleLibrary);
  std::tie(status, printed) = check(false);
  EXPECT_EQ(status, 0) << told << printed;
  EXPECT_EQ(printed, "");

  const std::string gone = "[Area.002]\r\nTitle=Gone\r\nLocal=" +
                           WithBackslashes(product.Join("gone")) + "\r\nLayer=2\r\n";
  WriteBytes(copy, std::string(kSampleLibrary) + gone + kTheirSection);
  WriteBytes(library, std::string(kSampleLibrary) + gone);
  std::tie(status, printed) = check(true);
  EXPECT_EQ(status, 0) << told;
  EXPECT_EQ(ReadBytes(copy), std::string(kSampleLibrary) + kTheirSection);
  EXPECT_EQ(ReadBytes(library), kSampleLibrary);
  EXPECT_NE(printed.find(WithBackslashes(copy) + "\t[Area.002]\tremoved"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find(WithBackslashes(library) + "\t[Area.002]\tremoved"), std::string::npos)
      << printed;
  EXPECT_NE(ListFolder(programFiles.path()).find("scenery_beforerepair_"), std::string::npos)
      << ListFolder(programFiles.path());
  EXPECT_NE(ListFolder(fs::u8path(copy).parent_path().generic_string()).find("scenery_beforerepair_"),
            std::string::npos);
}

// A run that acts for another account than the user at the console (an installer elevated
// with another account's password, a deployment as SYSTEM) says which of that user's files it
// did not look at; a run of the console's user says nothing of it. Wine has one user: the
// other account is a fault point.
TEST(ConsoleUserTest, RunForAnotherAccountSaysWhichFilesWereNotLookedAt) {
  DetachStandardInput();
  TempFolder folder;
  WriteBytes(folder.Join("scenery.cfg"), kSampleLibrary);
  const std::string startFolder = CurrentFolder();
  for (const bool otherAccount : {false, true}) {
    SCOPED_TRACE(otherAccount ? "another account" : "the console's user");
    if (otherAccount) ArmFault(FaultPoint::kOtherConsoleUser, 0, 1 << 30);
    EXPECT_EQ(OtherConsoleUser().empty(), !otherAccount);
    runState = RunState();
    ::testing::internal::CaptureStderr();
    const int32_t status = RunSceneryReg({ToolPath(), folder.path(), "STATUS", folder.path(),
                                          "Not Registered"});
    const std::string told = ::testing::internal::GetCapturedStderr();
    ClearFaults();
    ChangeFolder(startFolder);
    EXPECT_EQ(status, 2) << told;
    EXPECT_EQ(told.find("the VirtualStore copy of the library, the roaming library and the "
                        "package lists in that user's profile") != std::string::npos,
              otherAccount)
        << told;
  }
}

}  // namespace
