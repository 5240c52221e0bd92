// The runs of an add-on package in-process, on a simulator folder and a product folder made
// for each test: add-ons.cfg and add-on.xml as they end, what is refused with nothing
// written, failures of the file services, and other writers.
#include "run/package_update.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "library/addon_xml.h"
#include "platform/platform.h"
#include "run/status_query.h"
#include "testing/fault_injection.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"
#include "testing/wine_prefix.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;

// The product folder made for each test has this same name, so title and folder agree unless a
// test changes one of them on purpose.
const char kTitle[] = "Sunset Valley";
// The UTF-8 byte order mark. A list that starts with it must still start with it after ADD, and so
// must its backup.
const char kMark[] = "\xEF\xBB\xBF";

// Each test gets its own simulator folder, which holds only scenery.cfg, and an empty product
// folder beside it. The tests put a list or a description in place, call Run or Status on the
// shared request, and compare the files byte for byte with Section, Other and AddOnXmlText.
class PackageUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetachStandardInput();  // the failure notices must not wait for a key
    ASSERT_TRUE(MakeFolder(folder_.Join("Prepar3D v5")));
    ASSERT_TRUE(MakeFolder(Product()));
    // Package runs may read scenery.cfg but must leave it alone, so the sample is also what later
    // comparisons expect to find there.
    WriteBytes(LibraryPath(), kSampleLibrary);
    request.libraryFolder = folder_.Join("Prepar3D v5");
    request.mode = "ADD";
    request.productFolder = Product();
    request.productTitle = kTitle;
    request.readsUtf8 = true;
    request.packageSimulator = "P3Dv5";
    listed = SimulatorFullPath(Product());
    full = SimulatorFullPath(Product());
    // With an empty path each expected section would hold a bare PATH=, and the comparisons would
    // say nothing about the folder, so the test stops here.
    ASSERT_FALSE(listed.empty());
  }
  // GoogleTest calls this even when an ASSERT ended the test early, so a fault that is still armed
  // does not reach the next test.
  void TearDown() override { ClearFaults(); }

  // The mode stays in request after the call. Tests that call UpdateSceneryLibrary or
  // QueryRegistration directly set it themselves.
  int32_t Run(const char* mode) {
    request.mode = mode;
    return UpdatePackageList(request).exitStatus;
  }

  // STATUS, and the line it printed after its status.
  int32_t Status(std::string* line) {
    request.mode = "STATUS";
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this call alone, so line holds just what the query
    // printed, and is empty when it printed nothing.
    const int32_t status = QueryPackage(request).exitStatus;
    *line = ::testing::internal::GetCapturedStdout();
    return status;
  }

  std::string Product() const { return folder_.Join("Sunset Valley"); }
  std::string ListPath() const { return folder_.Join("Prepar3D v5/add-ons.cfg"); }
  std::string LibraryPath() const { return folder_.Join("Prepar3D v5/scenery.cfg"); }
  // Joined with '/', which is enough to open the file. Messages join with the platform's
  // separator, so text searched for in them comes from ToldXml instead.
  std::string XmlPath() const { return Product() + "/add-on.xml"; }
  // add-on.xml as the run's messages name it.
  std::string ToldXml() const { return Product() + std::string(FolderSeparator()) + "add-on.xml"; }
  std::string BackupPath() const { return Product() + "/add-ons_beforeinstall.cfg"; }

  // The product's section as ADD appends it, numbered number, in line ends end.
  std::string Section(const std::string& number, const std::string& end = "\r\n") const {
    // The empty line at the end belongs to the section. Sections can therefore be joined with + to
    // give the exact bytes of a whole list.
    return "[Package." + number + "]" + end + "PATH=" + listed + end + "TITLE=" + kTitle + end +
           "ACTIVE=true" + end + "REQUIRED=false" + end + end;
  }

  // Another product's section.
  static std::string Other(const std::string& number, const std::string& name) {
    // The folder always lies under C:\Addons, so Other("0", "Sunset Valley") has the product's
    // title with a different folder: the title conflict that several tests need.
    return "[Package." + number + "]\r\nPATH=C:\\Addons\\" + name + "\r\nTITLE=" + name +
           "\r\nACTIVE=true\r\nREQUIRED=false\r\n\r\n";
  }

  // Every file of both folders and its bytes, to tell that a run wrote nothing.
  std::string Files() const {
    std::string all;
    for (const std::string& folder : {folder_.Join("Prepar3D v5"), Product()}) {
      // Names count as well as bytes, so a temporary file left behind shows up too. The iterator
      // promises no order and does not enter subfolders; compare the result only with another one
      // taken from the same folders.
      for (const auto& entry : fs::directory_iterator(folder)) {
        all += entry.path().filename().string() + ":" +
               (entry.is_regular_file() ? ReadBytes(entry.path().string()) : "(no file)") + "\n";
      }
    }
    return all;
  }

  // Members are built in this order and destroyed in reverse, so the prefix is there before the
  // folder and before SetUp asks for simulator paths, and it goes last.
  ScratchWinePrefix prefix_;
  TempFolder folder_;
  // GoogleTest builds a new fixture for each test, so changes to the request end with the test.
  // Inside one test they last from one loop pass to the next.
  UpdateRequest request;
  std::string listed;  // the product folder as PATH= holds it: as Path, a full path
  std::string full;    // as add-on.xml's Path holds it
};

// Both modes are run twice: the second ADD and the second REMOVE must answer 0 and leave every
// file as it was.
TEST_F(PackageUpdateTest, AddMakesListAndDescriptionAndRemoveTakesBothOut) {
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_EQ(ReadBytes(ListPath()), Section("0"));
  EXPECT_EQ(ReadBytes(XmlPath()), AddOnXmlText(kTitle, full, 0));
  EXPECT_TRUE(PathExists(BackupPath()));  // the list as found: none, so empty
  // ReadBytes gives "" for a missing file as well, so it is the PathExists check before this that
  // proves the empty backup was made.
  EXPECT_EQ(ReadBytes(BackupPath()), "");
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary);

  const std::string added = Files();
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_EQ(Files(), added);
  std::string line;
  EXPECT_EQ(Status(&line), 0);
  // Three fields parted by tabs: the section's header, its ACTIVE line as the list has it, and the
  // full path of the list.
  EXPECT_EQ(line, "[Package.0]\tACTIVE=true\t" + FullFilePath(ListPath()) + "\r\n");
  EXPECT_EQ(Files(), added);

  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(ReadBytes(ListPath()), "");
  EXPECT_FALSE(PathExists(XmlPath()));
  // The backup outlives the removal; only add-on.xml leaves the product folder.
  EXPECT_EQ(ListFolder(Product()), "add-ons_beforeinstall.cfg\n");
  EXPECT_EQ(Status(&line), 2);
  EXPECT_EQ(line, "");
  const std::string removed = Files();
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(Files(), removed);
}

TEST_F(PackageUpdateTest, ListKeepsItsBytesLineEndsAndMarkAndNumbersStayContiguous) {
  // A list with LF line ends, a section of another kind and no empty line at its end. The new
  // section takes the LF ends, follows the last byte directly and gets number 1, because
  // DiscoveryPath.0 does not count among the packages.
  const std::string before = std::string(kMark) +
                             "[DiscoveryPath.0]\nPATH=C:\\Users\\pilot\\Documents\\Add-ons\n"
                             "ACTIVE=true\n\n[Package.0]\nPATH=C:\\Addons\\Mesh\nTITLE=Mesh\n"
                             "ACTIVE=false\n";
  WriteBytes(ListPath(), before);
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_EQ(ReadBytes(ListPath()), before + Section("1", "\n"));
  EXPECT_EQ(ReadBytes(BackupPath()), before);

  // Ours first: the packages after it move down, in their digits alone.
  WriteBytes(ListPath(), Section("0") + Other("1", "Mesh") + Other("2", "Airport"));
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(ReadBytes(ListPath()), Other("0", "Mesh") + Other("1", "Airport"));
  EXPECT_EQ(ReadBytes(BackupPath()), before);  // made once, never again
}

// The section numbered 1 is recognised as the product's, so the list keeps its bytes and only the
// missing add-on.xml is written.
TEST_F(PackageUpdateTest, RegisteredPackageWithoutItsDescriptionGetsOne) {
  WriteBytes(ListPath(), Other("0", "Mesh") + Section("1"));
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_EQ(ReadBytes(ListPath()), Other("0", "Mesh") + Section("1"));
  EXPECT_EQ(ReadBytes(XmlPath()), AddOnXmlText(kTitle, full, 0));
}

TEST_F(PackageUpdateTest, TheAuthorsDescriptionIsNeverChangedOrDeleted) {
  const std::string own =
      "<?xml version=\"1.0\"?>\n<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" "
      "id=\"x\"><AddOn.Name>Sunset Valley</AddOn.Name></SimBase.Document>\n";
  WriteBytes(XmlPath(), own);
  // A layer can only go into a description that ADD writes itself. With the author's file in place
  // the addition still succeeds, and the layer that was not applied is told on standard error.
  request.placement = {PlacementKind::kLayer, 4, ""};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("the layer 4 was not written into it"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(ListPath()), Section("0"));
  EXPECT_EQ(ReadBytes(XmlPath()), own);
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(ReadBytes(ListPath()), "");
  EXPECT_EQ(ReadBytes(XmlPath()), own);

  // Another title's or folder's, or with a byte more: the author's too.
  for (const std::string& almost :
       {AddOnXmlText("Sunset", full, 0), AddOnXmlText(kTitle, full + "x", 0),
        AddOnXmlText(kTitle, full, 0) + "\r\n"}) {
    WriteBytes(XmlPath(), almost);
    EXPECT_EQ(Run("ADD"), 0);
    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(XmlPath()), almost);
  }
}

TEST_F(PackageUpdateTest, DescriptionWrittenWithALayerGoesWithThePackage) {
  request.placement = {PlacementKind::kLayer, 12, ""};
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_EQ(ReadBytes(XmlPath()), AddOnXmlText(kTitle, full, 12));
  // Listed twice, once with a final separator: one removal cuts both, and the description goes.
  std::string twice = ReadBytes(ListPath()) + Other("1", "Mesh") + Section("2");
  // rfind finds the TITLE line of the last section, number 2, and the backslash goes in before its
  // line break, at the end of that section's PATH. Removing sections 0 and 2 then leaves Mesh,
  // renumbered from 1 to 0.
  twice.insert(twice.rfind("\r\nTITLE=" + std::string(kTitle)), "\\");
  WriteBytes(ListPath(), twice);
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(ReadBytes(ListPath()), Other("0", "Mesh"));
  EXPECT_FALSE(PathExists(XmlPath()));
}

// A description that matches what ADD writes is not enough for it to be deleted: the removal must
// also end with 0. The last case holds layer 5 although the request names none, so neither the
// layer nor a final separator keeps the file from being recognised.
TEST_F(PackageUpdateTest, DescriptionGoesOnlyWithARemovalThatEndsWell) {
  const struct {
    const char* name;
    std::string list;
    std::string xml;  // as found in the product folder
    int32_t status;
    bool xmlStays;
  } cases[] = {
      {"the title under another folder: nothing cut", Other("0", "Sunset Valley"),
       AddOnXmlText(kTitle, full, 0), 98, true},
      {"the folder under another title: cut, the description kept",
       "[Package.0]\r\nPATH=" + listed + "\r\nTITLE=Old Name\r\n", AddOnXmlText(kTitle, full, 0),
       98, true},
      {"as written", Section("0"), AddOnXmlText(kTitle, full, 0), 0, false},
      {"as an earlier version wrote it, with a final \\", Section("0"),
       AddOnXmlText(kTitle, full + "\\", 5), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(ListPath(), c.list);
    // Written anew for each case, since the case before may have deleted it.
    WriteBytes(XmlPath(), c.xml);
    EXPECT_EQ(Run("REMOVE"), c.status);
    EXPECT_EQ(PathExists(XmlPath()), c.xmlStays);
    if (c.xmlStays) {
      EXPECT_EQ(ReadBytes(XmlPath()), c.xml);
    }
  }
}

TEST_F(PackageUpdateTest, OneFolderInAnySpelling) {
  // The list names the folder in another spelling than the run's.
  const size_t last = listed.rfind('\\');
  std::string slashes = listed;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  // In order: forward slashes, a final separator, a detour through Y and back, capitals, and a
  // ".." directly after the drive, where there is nothing to go up to, with two final separators.
  // Y does not exist yet at this point, so the detour has to be resolved from the text alone.
  const std::string spellings[] = {
      slashes, listed + "\\", listed.substr(0, last) + "\\Y\\..\\.\\" + listed.substr(last + 1),
      UpperText(listed), listed.substr(0, 3) + "..\\" + listed.substr(3) + "//"};
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    const std::string list = "[Package.0]\r\nPATH=" + spelling + "\r\nTITLE=" + kTitle + "\r\n";
    WriteBytes(ListPath(), list);
    WriteBytes(XmlPath(), AddOnXmlText(kTitle, full, 0));
    std::string line;
    EXPECT_EQ(Status(&line), 0);
    EXPECT_EQ(Run("ADD"), 0);
    // ADD finds the product under the other spelling and leaves that spelling in the list; it
    // neither rewrites PATH nor adds a second section.
    EXPECT_EQ(ReadBytes(ListPath()), list);
    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(ListPath()), "");
    EXPECT_FALSE(PathExists(XmlPath()));
  }

  // The run names the folder in another spelling: PATH= and Path are written clean.
  ASSERT_TRUE(MakeFolder(folder_.Join("Y")));
  for (const std::string& given :
       {Product() + "/", folder_.Join("Y/../Sunset Valley"), folder_.Join("./Sunset Valley//")}) {
    SCOPED_TRACE(given);
    fs::remove(ListPath());
    // Each pass goes both ways: added under the plain name and removed under the given one, then
    // added under the given name and removed under the plain one.
    request.productFolder = Product();
    EXPECT_EQ(Run("ADD"), 0);
    request.productFolder = given;
    std::string line;
    EXPECT_EQ(Status(&line), 0);
    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(ListPath()), "");
    EXPECT_FALSE(PathExists(XmlPath()));
    EXPECT_EQ(Run("ADD"), 0);
    EXPECT_EQ(ReadBytes(ListPath()), Section("0"));
    EXPECT_EQ(ReadBytes(XmlPath()), AddOnXmlText(kTitle, full, 0));
    request.productFolder = Product();
    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(ListPath()), "");
    EXPECT_FALSE(PathExists(XmlPath()));
  }
}

TEST_F(PackageUpdateTest, SemicolonIsRefusedByAddAndTakenByRemove) {
  ASSERT_TRUE(MakeFolder(folder_.Join("Sunset;Valley")));
  const struct {
    std::string title;
    std::string folder;
  } cases[] = {{"Sunset; Valley", Product()}, {kTitle, folder_.Join("Sunset;Valley")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " | " + c.folder);
    request.productTitle = c.title;
    request.productFolder = c.folder;
    const std::string before = Files();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run("ADD"), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("holds ';'"), std::string::npos);
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(PathExists(ListPath()));

    // What an earlier version listed is still found and taken out.
    const std::string path = SimulatorFullPath(c.folder);
    // Written by hand, because ADD refuses to make such a section.
    WriteBytes(ListPath(), Other("0", "Mesh") + "[Package.1]\r\nPATH=" + path + "\r\nTITLE=" +
                               c.title + "\r\n");
    std::string line;
    EXPECT_EQ(Status(&line), 0);
    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(ListPath()), Other("0", "Mesh"));
    // REMOVE leaves the list with Mesh in it. Without this the next pass could not show that a
    // refused ADD makes no list.
    fs::remove(ListPath());
  }
}

TEST_F(PackageUpdateTest, NoDescriptionRefusesTheAdditionAndWritesNothing) {
  // The first text is well-formed XML but has another root than SimBase.Document, so parsing alone
  // does not make a file a description.
  for (const char* text : {"<Document/>", "", "[Package.0]\r\nPATH=C:\\A\r\n"}) {
    SCOPED_TRACE(text);
    WriteBytes(XmlPath(), text);
    const std::string before = Files();
    EXPECT_EQ(Run("ADD"), 1);
    EXPECT_EQ(Files(), before);
  }
  fs::remove(XmlPath());
  // Files() shows a folder as "(no file)", so the comparison below would also notice if the run
  // replaced it with a file.
  ASSERT_TRUE(MakeFolder(XmlPath()));  // a folder at its name
  const std::string before = Files();
  EXPECT_EQ(Run("ADD"), 1);
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(PathExists(ListPath()));
}

// An author's description as the simulator parses it: one that is not well-formed XML would
// stop the simulator's whole scenery loading, so ADD refuses it, naming the line.
TEST_F(PackageUpdateTest, AuthorsDescriptionMustParse) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">\r\n";
  const std::string component =
      "  <AddOn.Component>\r\n    <Category>Scenery</Category>\r\n"
      "    <Path>Sunset Valley</Path>\r\n  </AddOn.Component>\r\n";
  const struct {
    const char* name;
    std::string text;
    int line;  // of the first error; 0: well-formed, and registered
  } cases[] = {
      {"well-formed", head + component + "</SimBase.Document>\r\n", 0},
      {"a mismatched tag",
       head + "  <AddOn.Component>\r\n    <Category>Scenery</Path>\r\n  </AddOn.Component>\r\n"
              "</SimBase.Document>\r\n",
       4},
      {"an unclosed root", head + "  <AddOn.Name>Sunset Valley</AddOn.Name>", 3},
      {"a bad encoding declaration",
       "<?xml version=\"1.0\" encoding=\"no-such\"?>\r\n<SimBase.Document>\r\n" + component +
           "</SimBase.Document>\r\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The well-formed case leaves a list and a backup behind. Each case must start without them to
    // be a first addition, with Section("0") as its result.
    fs::remove(ListPath());
    fs::remove(BackupPath());
    WriteBytes(XmlPath(), c.text);
    const std::string before = Files();
    ::testing::internal::CaptureStderr();
    const int32_t status = Run("ADD");
    const std::string told = ::testing::internal::GetCapturedStderr();
    if (c.line == 0) {
      EXPECT_EQ(status, 0) << told;
      EXPECT_EQ(told, "");
      EXPECT_EQ(ReadBytes(ListPath()), Section("0"));
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(Files(), before);
      EXPECT_NE(told.find(ToldXml() + " is not well-formed XML"), std::string::npos) << told;
      // Only the line number is checked, not the words after it.
      EXPECT_NE(told.find(": line " + std::to_string(c.line) + ": "), std::string::npos) << told;
    }
    EXPECT_EQ(ReadBytes(XmlPath()), c.text);
  }
}

// Without a parser the description cannot be told readable, and nothing unchecked is listed.
TEST_F(PackageUpdateTest, DescriptionThatCannotBeCheckedIsRefusedWithNothingWritten) {
  // Made for another title, this is not the text ADD would write, so it counts as the author's and
  // has to be parsed.
  WriteBytes(XmlPath(), AddOnXmlText("Another", full, 0));
  for (const FaultPoint point : {FaultPoint::kXmlParserMissing, FaultPoint::kXmlParserFailure}) {
    SCOPED_TRACE(static_cast<int>(point));
    const std::string before = Files();
    ArmFault(point, 0, 1000);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run("ADD"), 1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    ClearFaults();
    EXPECT_EQ(Files(), before);
    EXPECT_NE(told.find(ToldXml() + " cannot be checked"), std::string::npos) << told;
  }
  // The same file passes once the faults are gone, so the refusals came from the failing parser
  // and not from the text.
  EXPECT_EQ(Run("ADD"), 0);
}

// The author's package is listed even where it names no scenery, and the installer is told.
TEST_F(PackageUpdateTest, DescriptionWithoutSceneryIsListedAndTold) {
  const std::string head = "<?xml version=\"1.0\"?>\r\n<SimBase.Document Type=\"AddOnXml\">\r\n";
  const std::string tail = "</SimBase.Document>\r\n";
  // Spaces around the category are ignored, but its letter case counts, and it has to stand inside
  // an AddOn.Component.
  const struct {
    const char* name;
    std::string text;
    bool scenery;
  } cases[] = {
      {"a scenery component among others",
       head + "<AddOn.Component><Category>Effects</Category></AddOn.Component>\r\n"
              "<AddOn.Component><Category> Scenery </Category></AddOn.Component>\r\n" + tail,
       true},
      {"no component", head + "<AddOn.Name>Sunset Valley</AddOn.Name>\r\n" + tail, false},
      {"another category", head + "<AddOn.Component><Category>Effects</Category>"
                                  "</AddOn.Component>\r\n" + tail, false},
      {"a category in another letter case",
       head + "<AddOn.Component><Category>SCENERY</Category></AddOn.Component>\r\n" + tail,
       false},
      {"a category outside any component",
       head + "<Category>Scenery</Category><AddOn.Component/>\r\n" + tail, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(XmlPath(), c.text);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run("ADD"), 0);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadBytes(ListPath()), Section("0"));
    // The whole of standard error is compared, so a description with scenery must pass in silence
    // and one without must bring this message and nothing else.
    EXPECT_EQ(told, c.scenery ? "" : ToldXml() + " has no component whose Category is "
                                               "Scenery: the simulator will find no scenery in "
                                               "the package.\r\n");
    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(XmlPath()), c.text);
  }
}

// REMOVE can end with 98 in two ways. When only the title matches, nothing is cut; when the folder
// matches under another title, the section is cut and the status still tells of the difference. A
// section without a title is matched by its folder alone and is no conflict.
TEST_F(PackageUpdateTest, ConflictsAsForTheSceneryLibrary) {
  const struct {
    const char* name;
    std::string list;
    const char* mode;
    int32_t status;
    std::string after;  // "" for unchanged
  } cases[] = {
      {"title with another folder", Other("0", "Sunset Valley"), "ADD", 98, ""},
      {"folder with another title",
       "[Package.0]\r\nPATH=" + listed + "\r\nTITLE=Old Name\r\n", "ADD", 98, ""},
      {"removed under another title",
       Other("0", "Mesh") + "[Package.1]\r\nPATH=" + listed + "\r\nTITLE=Old Name\r\n", "REMOVE",
       98, Other("0", "Mesh")},
      {"title with another folder, nothing removed", Other("0", "Sunset Valley"), "REMOVE", 98,
       ""},
      {"folder without a title", "[Package.0]\r\nPATH=" + listed + "\\\r\n", "ADD", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(ListPath(), c.list);
    // A description left by an earlier ADD would hide whether this run wrote one.
    fs::remove(XmlPath());
    EXPECT_EQ(Run(c.mode), c.status);
    EXPECT_EQ(ReadBytes(ListPath()), c.after.empty() ? c.list : c.after);
    // A conflict writes no description.
    EXPECT_EQ(PathExists(XmlPath()), c.status == 0 && std::string(c.mode) == "ADD");
    std::string line;
    // STATUS answers as an addition would, and none of these ADD cases changes the list, so both
    // must give the same status. A REMOVE may have changed what STATUS finds.
    if (std::string(c.mode) == "ADD") {
      EXPECT_EQ(Status(&line), c.status);
    }
  }
}

TEST_F(PackageUpdateTest, OneRegistrationForTheSimulatorsTwoFiles) {
  // In scenery.cfg: no package is added, and STATUS answers as ADD would.
  for (const std::string& folder : {Product(), listed}) {
    SCOPED_TRACE(folder);
    WriteBytes(LibraryPath(), std::string(kSampleLibrary) +
                                  "[Area.002]\r\nTitle=Sunset Valley\r\nLocal=" + folder +
                                  "\r\nLayer=2\r\n");
    const std::string before = Files();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run("ADD"), 98);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "run REMOVE with sim:P3Dv5, then ADD with pkg:P3Dv5"),
              std::string::npos);
    EXPECT_EQ(Files(), before);
    std::string line;
    EXPECT_EQ(Status(&line), 98);
  }

  // A package: the scenery library of the same simulator adds nothing.
  WriteBytes(LibraryPath(), kSampleLibrary);
  EXPECT_EQ(Run("ADD"), 0);
  request.mode = "ADD";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 98);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "run REMOVE with pkg:P3Dv5, then ADD with sim:P3Dv5"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(LibraryPath()), kSampleLibrary);
  request.mode = "STATUS";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(QueryRegistration(request).exitStatus, 98);
  ::testing::internal::GetCapturedStderr();
  // Another simulator's library knows no packages.
  request.packageSimulator = "";
  request.mode = "ADD";
  EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 0);
  EXPECT_NE(ReadBytes(LibraryPath()), kSampleLibrary);
}

TEST_F(PackageUpdateTest, OddBytesInAnotherPackageAreKept) {
  // One list holds a byte that is not UTF-8, the other a line without '='. Both are in another
  // product's section and do not touch the question of whether this product is listed, so the edit
  // goes on around them.
  for (const std::string& other :
       {std::string("[Package.0]\r\nTITLE=Caf\xE9\r\n"),
        std::string("[Package.0]\r\nPATH=C:\\A\r\nroot:x:0:0:root\r\n")}) {
    SCOPED_TRACE(other);
    WriteBytes(ListPath(), other);
    EXPECT_EQ(Run("ADD"), 0);
    EXPECT_EQ(ReadBytes(ListPath()), other + Section("1"));
    std::string line;
    EXPECT_EQ(Status(&line), 0);
    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(ListPath()), other);
  }
}

TEST_F(PackageUpdateTest, ListThatCannotBeEditedIsRefusedWithNothingWritten) {
  // The title has é as the two bytes C3 A9; the last list below has it as the single byte E9, so
  // the run cannot tell whether that section is this product's. The literals are split because a
  // hex escape would take the following e as one more digit.
  request.productTitle = "Sunset Vall\xC3\xA9" "e";
  for (const std::string& list :
       {std::string("\xFF\xFE[\0P\0", 6), std::string("root:x:0:0:root\r\n"),
        "[Package.0]\r\nPATH=" + listed + "\r\nroot:x:0:0:root\r\n",
        std::string("[Package.0]\r\nPATH=C:\\A\r\nTITLE=Sunset Vall\xE9" "e\r\n")}) {
    SCOPED_TRACE(list);
    WriteBytes(ListPath(), list);
    const std::string before = Files();
    for (const char* mode : {"ADD", "REMOVE"}) {
      SCOPED_TRACE(mode);
      EXPECT_EQ(Run(mode), 1);
      EXPECT_EQ(Files(), before);
    }
    std::string line;
    EXPECT_EQ(Status(&line), 1);
  }
}

TEST_F(PackageUpdateTest, DetailsThePackageFilesCannotHoldAreRefused) {
  // A control character, a lone E9 that is not UTF-8, and U+FFFF, which is valid UTF-8 but not a
  // character XML allows.
  for (const char* title : {"Sunset\x01Valley", "Sunset \xE9", "Sunset \xEF\xBF\xBF"}) {
    SCOPED_TRACE(title);
    request.productTitle = title;
    EXPECT_EQ(Run("ADD"), 1);
    // Not even a backup is there: the title is refused before anything is written.
    EXPECT_EQ(ListFolder(Product()), "");
    EXPECT_FALSE(PathExists(ListPath()));
  }
}

TEST_F(PackageUpdateTest, MissingProductFolder) {
  // This removes only an empty folder, which the product folder still is after SetUp.
  fs::remove(Product());
  EXPECT_EQ(Run("ADD"), 1);
  EXPECT_FALSE(PathExists(ListPath()));
  // Its package goes all the same when it is removed.
  WriteBytes(ListPath(), Other("0", "Mesh") + Section("1"));
  ::testing::internal::CaptureStderr();
  // The backup belongs in the product folder, so none can be made. The removal is told so and goes
  // on, and it must not create the folder again for the backup's sake.
  EXPECT_EQ(Run("REMOVE"), 0);
  const std::string listPath =
      request.libraryFolder + std::string(FolderSeparator()) + "add-ons.cfg";
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("No backup of " + listPath),
            std::string::npos);
  EXPECT_EQ(ReadBytes(ListPath()), Other("0", "Mesh"));
  EXPECT_FALSE(PathExists(Product()));
}

TEST_F(PackageUpdateTest, FailedWritesLeaveNoPackageWithoutItsDescriptionNorTheOtherWayRound) {
  // The run writes the backup, add-on.xml and add-ons.cfg in that order; the empty backup of
  // a list that is not there yet takes no write.
  const struct {
    const char* what;
    int skip;            // writes that pass before the one that fails
    bool listExists;
    int32_t status;
    bool added;          // the package and its description are both there; else neither
    bool backup;
  } cases[] = {
      {"the backup", 0, true, 0, true, false},
      {"add-on.xml", 1, true, 1, false, true},
      {"add-ons.cfg", 2, true, 1, false, true},
      {"a new add-ons.cfg", 1, false, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(XmlPath());
    fs::remove(BackupPath());
    fs::remove(ListPath());
    const std::string before = Other("0", "Mesh");
    if (c.listExists) WriteBytes(ListPath(), before);
    const std::string listFolder = ListFolder(folder_.Join("Prepar3D v5"));
    // With skip 2 the backup and add-on.xml are written and add-ons.cfg fails, so the description
    // just written has to be taken out again. With skip 0 only the backup fails, and ADD goes on
    // without one.
    ArmFault(FaultPoint::kWrite, c.skip);
    EXPECT_EQ(Run("ADD"), c.status);
    ClearFaults();
    EXPECT_EQ(PathExists(XmlPath()), c.added);
    EXPECT_EQ(ReadBytes(ListPath()), c.added ? before + Section("1") : c.listExists ? before : "");
    EXPECT_EQ(PathExists(ListPath()), c.listExists || c.added);
    EXPECT_EQ(PathExists(BackupPath()), c.backup);
    // No temporary file is left beside either.
    EXPECT_EQ(ListFolder(Product()), std::string(c.backup ? "add-ons_beforeinstall.cfg\n" : "") +
                                         (c.added ? "add-on.xml\n" : ""));
    EXPECT_EQ(ListFolder(folder_.Join("Prepar3D v5")),
              c.added && !c.listExists ? "add-ons.cfg\nscenery.cfg\n" : listFolder);
  }
}

TEST_F(PackageUpdateTest, FailedDeletionOfTheDescriptionIsToldAndTheRemovalStands) {
  EXPECT_EQ(Run("ADD"), 0);
  ArmFault(FaultPoint::kDeleteFile);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not be deleted"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(ListPath()), "");
  EXPECT_TRUE(PathExists(XmlPath()));
  // The next REMOVE takes it.
  ClearFaults();
  // The list no longer names the product, so the description is recognised by its text alone and
  // deleted without any section being cut.
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_FALSE(PathExists(XmlPath()));
}

TEST_F(PackageUpdateTest, ListChangedDuringTheEditIsEditedAgain) {
  WriteBytes(ListPath(), Other("0", "Mesh"));
  int checks = 0;
  // Another program adds its package just before the first of the run's writes takes its place.
  SetReplaceHook([&] {
    // Only the first call changes the list, so the edit made again meets a file that stays still.
    // It must start from the new contents: Airport now has number 1, and the product gets 2.
    if (checks++ == 0) WriteBytes(ListPath(), Other("0", "Mesh") + Other("1", "Airport"));
  });
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_GE(checks, 2);
  EXPECT_EQ(ReadBytes(ListPath()), Other("0", "Mesh") + Other("1", "Airport") + Section("2"));
  EXPECT_EQ(ReadBytes(XmlPath()), AddOnXmlText(kTitle, full, 0));
}

TEST_F(PackageUpdateTest, ListThatKeepsChangingIsLeftToTheOtherWriterWithoutADescription) {
  WriteBytes(ListPath(), Other("0", "Mesh"));
  std::string theirs = Other("0", "Mesh");
  SetReplaceHook([&] {
    // The text grows on each call, so every attempt finds a list that differs from the one it
    // read.
    theirs += "; another line\r\n";
    WriteBytes(ListPath(), theirs);
  });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run("ADD"), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "was changed by another program each time it was edited; the package list has "
                "not been changed."),
            std::string::npos);
  EXPECT_EQ(ReadBytes(ListPath()), theirs);
  EXPECT_FALSE(PathExists(XmlPath()));
}

TEST_F(PackageUpdateTest, EitherFileLockedByAnotherRunLeavesBothAlone) {
  WriteBytes(ListPath(), Other("0", "Mesh"));
  // The run needs the locks of both files, even though it writes only add-ons.cfg, so either one
  // held elsewhere is enough to stop ADD and STATUS.
  for (const std::string& path : {ListPath(), LibraryPath()}) {
    SCOPED_TRACE(path);
    EditLock other;
    ASSERT_EQ(LockForEditing(path, &other), kFileOk);
    // Keeps the test short: the run would otherwise wait its full time for a lock that is not
    // released.
    ShortenEditLockWait(200);
    const std::string before = Files();
    EXPECT_EQ(Run("ADD"), 1);
    std::string line;
    EXPECT_EQ(Status(&line), 1);
    EXPECT_EQ(Files(), before);
    ClearFaults();
  }
}

// A notice waits for a person: it is shown only once the locks on both files are released, so
// that a notice nobody answers keeps no other run out of either.
TEST_F(PackageUpdateTest, NoticeIsShownOnlyOnceBothLocksAreReleased) {
  const struct {
    const char* what;
    const char* mode;
    FaultPoint point;
    int skip;  // calls that pass before the one that fails
  } failures[] = {
      {"ADD: a file cannot be read", "ADD", FaultPoint::kRead, 0},
      {"ADD: add-ons.cfg cannot be written back", "ADD", FaultPoint::kWrite, 2},
      {"REMOVE: a file cannot be read", "REMOVE", FaultPoint::kRead, 0},
      {"STATUS: a file cannot be read", "STATUS", FaultPoint::kRead, 0},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    fs::remove(XmlPath());
    fs::remove(BackupPath());
    const bool adds = failure.mode == std::string("ADD");
    // ADD needs a list without the product, so that it gets as far as writing. For REMOVE and
    // STATUS the product is already listed, as number 1.
    const std::string list = Other("0", "Mesh") + (adds ? "" : Section("1"));
    WriteBytes(ListPath(), list);
    const std::string before = Files();
    int notices = 0;
    bool lockedAtTheNotice = false;
    SetNoticeHook([&] {
      ++notices;
      for (const std::string& path : {ListPath(), LibraryPath()}) {
        EditLock other;
        // Taking each lock from inside the notice is the proof: if the run still held one, this
        // would fail or come back without a lock. The |= keeps a failure on the first file when
        // the second succeeds.
        lockedAtTheNotice |= LockForEditing(path, &other) != kFileOk || !other.held();
      }
    });
    ShortenEditLockWait(50);
    ArmFault(failure.point, failure.skip);
    std::string line;
    EXPECT_EQ(failure.mode == std::string("STATUS") ? Status(&line) : Run(failure.mode), 1);
    ClearFaults();
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(lockedAtTheNotice);
    // The failed write comes after the backup, which stays in the product folder, so in that case
    // only the list can be compared.
    if (failure.point == FaultPoint::kRead) {
      EXPECT_EQ(Files(), before);
    }
    EXPECT_EQ(ReadBytes(ListPath()), list);
  }
}

}  // namespace
