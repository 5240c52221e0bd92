// What only Windows (or wine) can show: the attributes a library keeps and a link that stays.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fault.h"
#include "platform/platform.h"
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

TEST_F(Win32FileTest, VolumeThatCannotReplaceHasTheFileMovedIntoPlace) {
  WriteBytes(library, "old\r\n");
  ArmFault(FaultPoint::kReplaceUnsupported);
  EXPECT_EQ(WriteWholeFile(library, "new\r\n"), kFileOk);
  EXPECT_EQ(ReadBytes(library), "new\r\n");
  EXPECT_EQ(ListFolder(folder.path()), "scenery.cfg\n");
}

}  // namespace
