// Titles and folders beyond ASCII, through the built tool as an installer
// starts it: written in the library's own encoding, with the backup in the
// real folder, or refused with nothing written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "text/encoding.h"
#include "testing/process.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

using namespace std::string_literals;

// A library in each encoding; each holds a line beyond ASCII (Zürich) where its
// encoding lets it.
struct Library {
  const char* name;
  std::string bytes;
  bool utf8;      // written in UTF-8; otherwise in Windows-1252
  bool editable;  // false for UTF-16
};

const Library kLibraries[] = {
    {"UTF-8 without mark",
     "[Area.001]\r\nTitle=Z\xC3\xBCrich\r\nLocal=Scenery\\Z\xC3\xBCrich\r\nLayer=1\r\n", true,
     true},
    {"UTF-8 with mark", std::string(kUtf8Mark) + kSampleLibraryWithoutActive, true, true},
    {"Windows-1252", "[Area.001]\r\nTitle=Z\xFCrich\r\nLocal=Scenery\\Z\xFCrich\r\nLayer=1\r\n",
     false, true},
    {"UTF-16", "\xFF\xFE[\0A\0r\0e\0a\0.\0\x30\0\x30\0\x31\0]\0\r\0\n\0"s, true, false},
};

// A product: its title and the name of its folder in UTF-8, the same in
// Windows-1252 when that code page holds both, and the character it lacks.
struct Product {
  const char* name;
  std::string title;
  std::string folderName;
  std::string titleIn1252;   // "" when Windows-1252 cannot hold the title and folder
  std::string folderIn1252;
  const char* missing;       // the character Windows-1252 lacks, as the message names it
  const char* refused;       // the argument the message names first
};

const Product kProducts[] = {
    {"Lodz", "\xC5\x81\xC3\xB3\x64\xC5\xBA Airport", "\xC5\x81\xC3\xB3\x64\xC5\xBA Airport", "",
     "", "U+0141", "title"},
    {"Tokyo", "\xE6\x9D\xB1\xE4\xBA\xAC Haneda", "\xE6\x9D\xB1\xE4\xBA\xAC Haneda", "", "",
     "U+6771", "title"},
    {"Cafe", "Caf\xC3\xA9 \xC3\x89lan", "Caf\xC3\xA9 \xC3\x89lan", "Caf\xE9 \xC9lan",
     "Caf\xE9 \xC9lan", nullptr, nullptr},
    {"Emoji title", "Sky Park \xF0\x9F\x9B\xAB", "Sky Park", "", "", "U+1F6EB", "title"},
    {"Greek folder", "Athens Field", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 Field", "", "",
     "U+0391", "folder"},
};

class EncodingRunTest : public ::testing::Test {
 protected:
  std::string LibraryPath() const { return folder_.Join("scenery.cfg"); }

  TempFolder folder_;
};

TEST_F(EncodingRunTest, EachNameIsWrittenInTheLibrarysEncodingOrRefused) {
  for (const Library& library : kLibraries) {
    for (const Product& product : kProducts) {
      SCOPED_TRACE(std::string(library.name) + " / " + product.name);
      TempFolder productParent;
      const std::string productFolder = productParent.Join(product.folderName);
      ASSERT_TRUE(MakeFolder(productFolder));
      const std::string backupPath = productFolder + "/scenery_beforeinstall.cfg";
      WriteBytes(LibraryPath(), library.bytes);
      const std::string folderArgument = ToolVisiblePath(productFolder);
      const std::vector<std::string> add = {ToolVisiblePath(folder_.path()), "ADD",
                                            folderArgument, product.title};

      ProcessResult result = RunTool(add, folder_.path());
      const bool held = library.editable && (library.utf8 || !product.titleIn1252.empty());
      if (!held) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(ReadBytes(LibraryPath()), library.bytes);
        EXPECT_FALSE(PathExists(backupPath));
        // Nothing is made beside the library.
        EXPECT_EQ(ListFolder(folder_.path()), "scenery.cfg\n");
        if (library.editable) {
          EXPECT_NE(result.errors.find(product.missing), std::string::npos) << result.errors;
          EXPECT_EQ(result.errors.find("The product " + std::string(product.refused)), 0u)
              << result.errors;
        } else {
          EXPECT_NE(result.errors.find("UTF-16"), std::string::npos) << result.errors;
        }
        continue;
      }

      // The folder line holds the path as given, its last part in the library's encoding.
      const std::string title = library.utf8 ? product.title : product.titleIn1252;
      const std::string folderLine =
          library.utf8 ? folderArgument
                       : folderArgument.substr(0, folderArgument.size() - product.folderName.size()) +
                             product.folderIn1252;
      EXPECT_EQ(result.exitCode, 0) << result.errors;
      EXPECT_EQ(result.errors, "");
      EXPECT_EQ(ReadBytes(LibraryPath()),
                library.bytes + "\r\n[Area.002]\r\nTitle=" + title + "\r\nlocal=" + folderLine +
                    "\r\nActive=TRUE\r\nLayer=2\r\n\r\n");
      EXPECT_EQ(ReadBytes(backupPath), library.bytes);

      // Found again in the library's bytes and cut out.
      result = RunTool({ToolVisiblePath(folder_.path()), "REMOVE", folderArgument, product.title},
                       folder_.path());
      EXPECT_EQ(result.exitCode, 0) << result.errors;
      EXPECT_EQ(ReadBytes(LibraryPath()), library.bytes + "\r\n\r\n");
      // The backup the first run made is found there and kept.
      EXPECT_EQ(ReadBytes(backupPath), library.bytes);
    }
  }
}

TEST_F(EncodingRunTest, FirstSectionRightAfterTheMarkIsRemoved) {
  const std::string productFolder = folder_.Join("\xC5\x81\xC3\xB3\x64\xC5\xBA");
  ASSERT_TRUE(MakeFolder(productFolder));
  const std::string second = "[Area.002]\r\nTitle=Other\r\nLocal=Scenery\\Other\r\nLayer=2\r\n";
  const std::string library = std::string(kUtf8Mark) + "[Area.001]\r\nTitle=\xC5\x81\xC3\xB3\x64\xC5\xBA\r\nLocal=" +
                              ToolVisiblePath(productFolder) + "\r\nLayer=1\r\n\r\n" + second;
  WriteBytes(LibraryPath(), library);

  const ProcessResult result =
      RunTool({ToolVisiblePath(folder_.path()), "REMOVE", ToolVisiblePath(productFolder),
               "\xC5\x81\xC3\xB3\x64\xC5\xBA"},
              folder_.path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadBytes(LibraryPath()), std::string(kUtf8Mark) + "\r\n" + second);
  EXPECT_EQ(ReadBytes(productFolder + "/scenery_beforeinstall.cfg"), library);
}

TEST_F(EncodingRunTest, LibraryAndStartFolderBeyondAscii) {
  const std::string libraryFolder = folder_.Join("Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC");
  ASSERT_TRUE(MakeFolder(libraryFolder));
  const std::string library = "[Area.001]\r\nTitle=Base\r\nLocal=Base\r\nLayer=1\r\n";
  WriteBytes(libraryFolder + "/scenery.cfg", library);
  const ProcessResult result = RunTool(
      {ToolVisiblePath(libraryFolder), "add", "Scenery\\Tokyo", "Tokyo"}, libraryFolder);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  // Windows writes the start folder in its ANSI code page, "?" for what that lacks.
  const bool windows = FolderSeparator() == "\\";
  const std::string shownFolder =
      ToolVisiblePath(folder_.path()) + std::string(FolderSeparator()) +
      (windows ? "Caf\xE9 ??" : "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC");
  EXPECT_EQ(result.output, "current Path is:" + shownFolder + std::string(FolderSeparator()) + "\r\n");
  EXPECT_EQ(ReadBytes(libraryFolder + "/scenery.cfg"),
            library + "\r\n[Area.002]\r\nTitle=Tokyo\r\nlocal=Scenery\\Tokyo\r\nActive=TRUE\r\n"
                      "Layer=2\r\n\r\n");
}

}  // namespace

// Prepar3D v4 to v6 read their library as UTF-8, and their stock libraries are plain ASCII: a
// library in a folder of theirs is UTF-8 until it holds bytes that say otherwise.
TEST_F(EncodingRunTest, PlainAsciiLibraryOfPrepar3DFromV4OnIsUtf8) {
  const struct {
    const char* folder;
    bool utf8;
  } folders[] = {{"Prepar3D v5", true}, {"prepar3d V4", true}, {"Prepar3D v6", true},
                 {"Prepar3D v3", false}, {"Prepar3D v5 backup", false}};
  const std::string cafe = "Caf\xC3\xA9 \xC3\x89lan";
  const std::string lodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA";
  for (const auto& each : folders) {
    SCOPED_TRACE(each.folder);
    const std::string libraryFolder = folder_.Join(each.folder);
    ASSERT_TRUE(MakeFolder(libraryFolder));
    const std::string library = libraryFolder + "/scenery.cfg";
    WriteBytes(library, kSampleLibrary);
    const std::string visible = ToolVisiblePath(libraryFolder);
    const auto run = [&](const char* mode, const std::string& title) {
      return RunTool({visible, mode, "Addon Scenery\\" + title, title}, folder_.path());
    };

    ProcessResult result = run("ADD", cafe);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::string written = each.utf8 ? cafe : "Caf\xE9 \xC9lan";
    EXPECT_EQ(ReadBytes(library),
              std::string(kSampleLibrary) + "\r\n[Area.002]\r\nTitle=" + written +
                  "\r\nlocal=Addon Scenery\\" + written + "\r\nActive=TRUE\r\nLayer=2\r\n\r\n");
    // Found in the same encoding.
    EXPECT_EQ(run("STATUS", cafe).exitCode, 0);
    EXPECT_EQ(run("REMOVE", cafe).exitCode, 0);
    EXPECT_EQ(ReadBytes(library), kSampleLibrary + "\r\n\r\n"s);

    WriteBytes(library, kSampleLibrary);
    result = run("ADD", lodz);
    EXPECT_EQ(result.exitCode, each.utf8 ? 0 : 1) << result.errors;
  }
}
