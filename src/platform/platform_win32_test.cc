// What only Windows (or wine) can show: the attributes a library keeps and a link that stays.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "testing/fault_injection.h"
#include "testing/temp_folder.h"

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

uint64_t FileIndexOf(const std::string& path) {
  const BY_HANDLE_FILE_INFORMATION information = IdentityOf(path);
  return (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
}

// Copies of files rewritten in place go under a folder of the test's, not the user's.
class Win32RewriteTest : public Win32FileTest {
 protected:
  void SetUp() override { PlaceHomeFolder(home.path()); }
  std::string PrivateFolder() const { return home.Join("sceneryreg"); }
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

}  // namespace
