// The built tool started unattended, as installers start it: whatever its standard input is
// when it is no console, a notice is written and the run ends at once, never waiting for a key.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/process.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;


// Pairs each of four kinds of input with two notices, eight runs in all, since each notice could
// have its own wait.
TEST(StandardInputTest, NoticesNeverWaitWithoutAConsole) {
  const struct {
    StandardInput input;
    const char* what;
  } inputs[] = {
      {StandardInput::kNullDevice, "the null device"},
      {StandardInput::kFile, "a file"},
      {StandardInput::kPipe, "a pipe that stays open"},
      {StandardInput::kClosed, "closed"},
  };
  TempFolder folder;
  fs::create_directory(folder.Join("product"));
  fs::create_directory(folder.Join("readonly"));
  WriteBytes(folder.Join("readonly/scenery.cfg"), kSampleLibraryWithoutActive);
  // Only the write bits are removed, so the library can still be read and the run gets as far as
  // writing it back.
  fs::permissions(folder.Join("readonly/scenery.cfg"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // The tool writes this line before either notice, so it heads the expected output of all eight
  // runs.
  const std::string firstLine =
      "current Path is:" + ToolVisiblePath(folder.path()) + std::string(FolderSeparator()) + "\r\n";
  // Nothing creates "none", so the library is missing there.
  const std::string missing = ToolVisiblePath(folder.Join("none"));
  const std::string readOnly = ToolVisiblePath(folder.Join("readonly"));
  const struct {
    const char* what;
    std::string libraryFolder;
    std::string notice;
  } notices[] = {
      {"missing library", missing,
       missing + "\r\n\r\nSorry, but I Can't find your 'Scenery.cfg' file, please add this to "
                 "your scenery library manually\r\n"},
      {"failed write-back", readOnly,
       "Error writing file: " + readOnly + std::string(FolderSeparator()) + "scenery.cfg   Errorcode=2\r\n"},
  };
  for (const auto& input : inputs) {
    for (const auto& notice : notices) {
      SCOPED_TRACE(std::string(input.what) + ", " + notice.what);
      ProcessOptions options;
      options.input = input.input;
      options.inputBytes = "a\r\n";
      // A run that waits for a key is reported as timed out after 30 seconds instead of holding up
      // the whole test program.
      options.timeLimitSeconds = 30;
      const ProcessResult result = RunTool(
          {notice.libraryFolder, "ADD", ToolVisiblePath(folder.Join("product")), "Field"},
          folder.path(), options);
      EXPECT_FALSE(result.timedOut) << "waited for a key";
      EXPECT_EQ(result.exitCode, 1);
      // Compared whole, so a prompt for a key after the notice would fail even when the run does
      // end.
      EXPECT_EQ(result.output, firstLine + notice.notice);
    }
  }
  // Four runs share this library and each must find it as it was first written; the failed
  // write-backs may not leave even part of an edit behind.
  EXPECT_EQ(ReadBytes(folder.Join("readonly/scenery.cfg")), kSampleLibraryWithoutActive);
}

}  // namespace
