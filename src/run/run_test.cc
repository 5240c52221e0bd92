// The built tool, started as an installer starts it: arguments, console
// lines, exit status and the files it leaves.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

const char kMissingLibraryNotice[] =
    "\r\n\r\nSorry, but I Can't find your 'Scenery.cfg' file, please add this to your scenery "
    "library manually\r\n";

const char kTitle[] = "Sunset Valley";

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = ReadBytes(SCENERYREG_EXAMPLES_DIR "/scenery.cfg");
    ASSERT_FALSE(sample_.empty());
    std::filesystem::create_directory(folder_.Join("product"));
  }

  std::string LibraryPath() const { return folder_.Join("scenery.cfg"); }
  std::string BackupPath() const { return folder_.Join("product/scenery_beforeinstall.cfg"); }
  std::string Visible(std::string_view name = "") const {
    return ToolVisiblePath(name.empty() ? folder_.path() : folder_.Join(name));
  }
  std::string FirstLine() const {
    return "current Path is:" + Visible() + std::string(FolderSeparator()) + "\r\n";
  }

  // What an addition of kTitle in the product folder appends to the sample library.
  std::string SampleBlock() const {
    return "\r\n[Area.008]\r\nTitle=Sunset Valley\r\nlocal=" + Visible("product") +
           "\r\nActive=TRUE\r\nLayer=8\r\n\r\n";
  }

  // The tool on the library and product folders of the fixture.
  ProcessResult Run(const std::string& mode, const std::string& title = kTitle) {
    return RunTool({Visible(), mode, Visible("product"), title}, folder_.path());
  }
  // The same with the product folder given exactly as the argument.
  ProcessResult RunWithProduct(const std::string& mode, const std::string& productArgument,
                               const std::string& title) {
    return RunTool({Visible(), mode, productArgument, title}, folder_.path());
  }

  TempFolder folder_;
  std::string sample_;
};

TEST_F(ToolTest, NoArgumentsPrintsStartFolderShowsNoticeAndFails) {
  const ProcessResult result = RunTool({}, folder_.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + kMissingLibraryNotice);
  EXPECT_EQ(result.errors, "");
}

TEST_F(ToolTest, MissingLibraryNoticeNamesTheFolderAndComesWhateverElseFailed) {
  const ProcessResult result = RunTool({Visible("nowhere"), "DELETE", "", ""}, folder_.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + Visible("nowhere") + kMissingLibraryNotice);
}

TEST_F(ToolTest, FolderNamedLikeTheLibraryIsNoLibrary) {
  std::filesystem::create_directory(LibraryPath());
  const ProcessResult result = RunWithProduct("ADD", Visible("product"), kTitle);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + Visible() + kMissingLibraryNotice);
  EXPECT_FALSE(PathExists(BackupPath()));
}

TEST_F(ToolTest, KeywordInAnyLetterCaseOnly) {
  struct {
    const char* mode;
    int exitCode;
  } const cases[] = {
      {"add", 0},  {"Add", 0},  {"ADD", 0},    {"remove", 0}, {"rEmOvE", 0},
      {" ADD", 1}, {"ADD ", 1}, {"ADDX", 1},   {"", 1},       {"skipit", 1},
  };
  for (const auto& c : cases) {
    WriteBytes(LibraryPath(), sample_);
    std::filesystem::remove(BackupPath());
    const ProcessResult result = Run(c.mode);
    SCOPED_TRACE(std::string("mode '") + c.mode + "'");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, FirstLine());  // no message for a wrong keyword
    // A failed check stops the run before the editor: no backup, no change.
    EXPECT_EQ(PathExists(BackupPath()), c.exitCode == 0);
  }
}

TEST_F(ToolTest, ProductDetailsMustBePresentAndOnOneLine) {
  struct {
    const char* folder;
    const char* title;
    int exitCode;
  } const cases[] = {
      {"", "Title", 1},          {"Folder", "", 1},       {"", "", 1},
      {"Fol\nder", "Title", 1},  {"Folder", "Ti\rtle", 1}, {"Folder\r\n", "Title", 1},
      {"Folder", " ", 0},        // one blank is a title
  };
  for (const auto& c : cases) {
    WriteBytes(LibraryPath(), sample_);
    const ProcessResult result = RunWithProduct("ADD", c.folder, c.title);
    SCOPED_TRACE(std::string("folder '") + c.folder + "' title '" + c.title + "'");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, FirstLine());
    EXPECT_EQ(ReadBytes(LibraryPath()) == sample_, c.exitCode != 0);
  }
}

TEST_F(ToolTest, AddAddRemoveRoundTrip) {
  WriteBytes(LibraryPath(), sample_);

  ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + SampleBlock());
  EXPECT_EQ(ReadBytes(BackupPath()), sample_);

  // Registered already: a success that changes nothing.
  result = Run("add");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + SampleBlock());

  result = Run("REMOVE");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + "\r\n\r\n");
  // The backup still holds the library as the first run found it.
  EXPECT_EQ(ReadBytes(BackupPath()), sample_);
  EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
}

TEST_F(ToolTest, RemoveCutsAMiddleSectionAndBacksUp) {
  std::string library = sample_;
  const std::string sampleLine = "Local=Addon Scenery\\Harbour Island";
  library.replace(library.find(sampleLine), sampleLine.size(), "Local=" + Visible("product"));
  WriteBytes(LibraryPath(), library);
  const ProcessResult result = Run("Remove", "Harbour Island Airfield");
  EXPECT_EQ(result.exitCode, 0);
  const size_t head = library.find("[Area.006]");
  const size_t next = library.find("[Area.007]");
  EXPECT_EQ(ReadBytes(LibraryPath()),
            library.substr(0, head) + "\r\n" + library.substr(next));
  EXPECT_EQ(ReadBytes(BackupPath()), library);
}

TEST_F(ToolTest, ExistingBackupIsNeverRewritten) {
  WriteBytes(LibraryPath(), sample_);
  WriteBytes(BackupPath(), "older library");
  EXPECT_EQ(Run("ADD").exitCode, 0);
  EXPECT_EQ(ReadBytes(BackupPath()), "older library");
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + SampleBlock());
}

TEST_F(ToolTest, MissingProductFolderStillAdds) {
  WriteBytes(LibraryPath(), sample_);
  const ProcessResult result = RunWithProduct("ADD", Visible("not here"), kTitle);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadBytes(LibraryPath()),
            sample_ + "\r\n[Area.008]\r\nTitle=Sunset Valley\r\nlocal=" + Visible("not here") +
                "\r\nActive=TRUE\r\nLayer=8\r\n\r\n");
  EXPECT_FALSE(PathExists(folder_.Join("not here")));
}

TEST_F(ToolTest, ConflictsExitWith98AndExplainOnStandardError) {
  const std::string sameName = "[Area.001]\r\nTitle=Sunset Valley\r\nLocal=Elsewhere\r\nLayer=1\r\n";
  WriteBytes(LibraryPath(), sameName);
  ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 98);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(result.errors,
            "Adding your Product to your FS scenery Library:\r\n\r\n\r\n\r\n"
            "Caution another product found using the same name: \r\n\r\n'Sunset Valley'\r\n\r\n"
            "But it is using another directory location\r\n"
            "Your scenery library has not been changed, because of this.\r\n");
  EXPECT_EQ(ReadBytes(LibraryPath()), sameName);

  const std::string productFolder = Visible("product");
  const std::string sameLocation = "[Area.001]\r\nTitle=Other\r\nLocal=" + productFolder +
                                   "\r\nLayer=1\r\n[Area.002]\r\nLayer=2\r\n";
  WriteBytes(LibraryPath(), sameLocation);
  result = Run("ADD");
  EXPECT_EQ(result.exitCode, 98);
  EXPECT_EQ(result.errors,
            "Adding your Product to your FS scenery Library:\r\n\r\n\r\n\r\n"
            "Caution another product found using the same product location: \r\n\r\n'" +
                productFolder +
                "'\r\n\r\nYour scenery library has not been changed, because of this.\r\n");
  EXPECT_EQ(ReadBytes(LibraryPath()), sameLocation);

  // REMOVE still takes out the section that holds the product's folder.
  result = Run("REMOVE");
  EXPECT_EQ(result.exitCode, 98);
  EXPECT_EQ(ReadBytes(LibraryPath()), "\r\n[Area.002]\r\nLayer=2\r\n");
}

TEST_F(ToolTest, ProductWhoseNameBeginsAnotherIsNotRegisteredByIt) {
  WriteBytes(LibraryPath(), sample_);
  const ProcessResult result =
      RunWithProduct("ADD", "Addon Scenery\\Harbour", "Harbour Island");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadBytes(LibraryPath()),
            sample_ + "\r\n[Area.008]\r\nTitle=Harbour Island\r\nlocal=Addon Scenery\\Harbour"
                      "\r\nActive=TRUE\r\nLayer=8\r\n\r\n");
}

TEST_F(ToolTest, LineEndsAndHighBytesOfTheLibraryAreKept) {
  const std::string libraries[] = {
      "[Area.001]\nTitle=Base\nLocal=Scenery\\Base\nLayer=1\n",        // LF only
      "[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1",    // no final line end
      "[Area.001]\r\nTitle=Ba\xe7\xe9\r\nLocal=Sc\xe8ne\\B\xff\r\nLayer=1\r\n",
  };
  for (const std::string& library : libraries) {
    WriteBytes(LibraryPath(), library);
    std::filesystem::remove(BackupPath());
    SCOPED_TRACE(library);
    ASSERT_EQ(RunWithProduct("ADD", "Caf\xe9 Field", "Caf\xe9").exitCode, 0);
    EXPECT_EQ(ReadBytes(LibraryPath()),
              library + "\r\n[Area.002]\r\nTitle=Caf\xe9\r\nlocal=Caf\xe9 Field\r\n"
                        "Active=TRUE\r\nLayer=2\r\n\r\n");
    ASSERT_EQ(RunWithProduct("REMOVE", "Caf\xe9 Field", "Caf\xe9").exitCode, 0);
    EXPECT_EQ(ReadBytes(LibraryPath()), library + "\r\n\r\n");
  }
}

TEST_F(ToolTest, RelativeFoldersResolveFromTheToolsOwnFolder) {
  namespace fs = std::filesystem;
  fs::create_directory(folder_.Join("bin"));
  const std::string tool = folder_.Join("bin/" + fs::path(ToolPath()).filename().string());
  fs::copy_file(SCENERYREG_TOOL_PATH, tool);
  WriteBytes(folder_.Join("bin/scenery.cfg"), sample_);

  const ProcessResult result = RunProgram(ToolVisiblePath(tool), ToolVisiblePath(tool),
                                          {".", "ADD", "product", kTitle}, folder_.path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());  // the folder it was started in
  EXPECT_EQ(ReadBytes(folder_.Join("bin/scenery.cfg")),
            sample_ + "\r\n[Area.008]\r\nTitle=Sunset Valley\r\nlocal=product\r\n"
                      "Active=TRUE\r\nLayer=8\r\n\r\n");
  EXPECT_FALSE(PathExists(LibraryPath()));
}

}  // namespace
