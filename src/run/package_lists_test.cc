// A Prepar3D version's three package lists (ProgramData's, the user's %APPDATA% and
// %LOCALAPPDATA% ones) in the runs on the library that sim: and pkg: find: STATUS, ADD and the
// one-registration rule look in all three, REMOVE cuts from each, and a write that fails on the
// second list names the one that changed. On Linux in a scratch wine prefix; on Windows in the
// system's own known folders, when no Prepar3D v5 is there already.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/package_files.h"
#include "run/package_update.h"
#include "run/simulators.h"
#include "run/status_query.h"
#include "testing/fault_injection.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"
#include "testing/wine_prefix.h"

namespace {

namespace fs = std::filesystem;

fs::path PathOfText(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

const char kTitle[] = "Sunset Valley";

class PackageListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetachStandardInput();  // the failure notices must not wait for a key
    prefix_.NameKnownFolders();
    for (const KnownFolder known :
         {KnownFolder::kProgramData, KnownFolder::kRoamingAppData, KnownFolder::kLocalAppData}) {
      const std::string folder = PackageListFolder("P3Dv5", known);
      ASSERT_FALSE(folder.empty());
      if (PathExists(folder)) GTEST_SKIP() << folder << " is there already: not this test's";
      folders_.push_back(folder);
    }
    for (const std::string& folder : folders_) {
      // The highest folder made goes at the end, with all below it.
      fs::path highest = PathOfText(folder);
      while (!fs::exists(highest.parent_path())) highest = highest.parent_path();
      std::error_code error;
      fs::create_directories(PathOfText(folder), error);
      ASSERT_FALSE(error) << folder;
      made_.push_back(highest);
    }
    ASSERT_TRUE(MakeFolder(Product()));
    WriteBytes(Library(), kSampleLibrary);
    request.libraryFolder = folders_[0];
    request.productFolder = Product();
    request.productTitle = kTitle;
    request.readsUtf8 = true;
    request.packageSimulator = "P3Dv5";
    listed_ = SimulatorFullPath(Product());
    ASSERT_FALSE(listed_.empty());
  }
  void TearDown() override {
    ClearFaults();
    std::error_code error;
    for (const fs::path& folder : made_) fs::remove_all(folder, error);
  }

  std::string Product() const { return scratch_.Join("Sunset Valley"); }
  std::string Library() const { return folders_[0] + Separator() + "scenery.cfg"; }
  std::string List(size_t at) const { return folders_[at] + Separator() + "add-ons.cfg"; }
  static std::string Separator() { return std::string(FolderSeparator()); }

  int32_t Run(const char* mode, const char* title = kTitle) {
    request.mode = mode;
    request.productTitle = title;
    return UpdatePackageList(request).exitStatus;
  }

  // STATUS, and the line it printed after its status.
  int32_t Status(std::string* line) {
    request.mode = "STATUS";
    ::testing::internal::CaptureStdout();
    const int32_t status = QueryPackage(request).exitStatus;
    *line = ::testing::internal::GetCapturedStdout();
    return status;
  }

  // The product's package, numbered number.
  std::string Section(const std::string& number) const {
    return "[Package." + number + "]\r\nPATH=" + listed_ + "\r\nTITLE=" + kTitle +
           "\r\nACTIVE=true\r\nREQUIRED=false\r\n\r\n";
  }
  static std::string Other(const std::string& number) {
    return "[Package." + number + "]\r\nPATH=C:\\Addons\\Harbour\r\nTITLE=Harbour\r\n"
           "ACTIVE=false\r\nREQUIRED=false\r\n\r\n";
  }

  // The bytes of the library and of each list, "-" for a list that is not there.
  std::string Files() const {
    std::string all = ReadBytes(Library()) + "|";
    for (size_t at = 0; at < folders_.size(); ++at)
      all += (PathExists(List(at)) ? ReadBytes(List(at)) : "-") + "|";
    return all;
  }

  ScratchWinePrefix prefix_;
  TempFolder scratch_;
  std::vector<std::string> folders_;  // ProgramData's, Roaming's, Local's "Prepar3D v5"
  std::vector<fs::path> made_;
  UpdateRequest request;
  std::string listed_;
};

constexpr const char* kBackups[] = {"add-ons_beforeinstall.cfg",
                                    "add-ons_beforeinstall.roaming.cfg",
                                    "add-ons_beforeinstall.local.cfg"};

TEST_F(PackageListsTest, EachListHoldingTheProductCounts) {
  for (size_t at = 0; at < 3; ++at) {
    SCOPED_TRACE(List(at));
    for (size_t each = 0; each < 3; ++each) fs::remove(PathOfText(List(each)));
    for (const char* backup : kBackups) fs::remove(PathOfText(Product() + Separator() + backup));
    const std::string held = Other("0") + Section("1");
    WriteBytes(List(at), held);
    const std::string before = Files();

    std::string line;
    EXPECT_EQ(Status(&line), 0);
    EXPECT_EQ(line, "[Package.1]\tACTIVE=true\t" + FullFilePath(List(at)) + "\r\n");

    // Registered already: no second listing anywhere.
    EXPECT_EQ(Run("ADD"), 0);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Run("ADD", "Another Title"), 98);
    EXPECT_EQ(Files(), before);
    request.mode = "ADD";
    request.productTitle = kTitle;
    EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 98);
    EXPECT_EQ(Files(), before);
    request.mode = "STATUS";
    EXPECT_EQ(QueryRegistration(request).exitStatus, 98);

    EXPECT_EQ(Run("REMOVE"), 0);
    EXPECT_EQ(ReadBytes(List(at)), Other("0"));
    EXPECT_EQ(ReadBytes(Product() + Separator() + kBackups[at]), held);
    EXPECT_EQ(Status(&line), 2);
    for (size_t each = 0; each < 3; ++each) {
      if (each != at) {
        EXPECT_FALSE(PathExists(List(each))) << List(each);
      }
    }
  }
}

TEST_F(PackageListsTest, AddWritesTheProgramDataListAndRemoveCutsFromEveryList) {
  WriteBytes(List(1), Other("0"));
  EXPECT_EQ(Run("ADD"), 0);
  EXPECT_EQ(ReadBytes(List(0)), Section("0"));
  EXPECT_EQ(ReadBytes(List(1)), Other("0"));
  EXPECT_FALSE(PathExists(List(2)));
  const std::string xml = Product() + Separator() + "add-on.xml";
  EXPECT_TRUE(PathExists(xml));

  // The simulator lists the package in the user's lists too, as it does what it discovers.
  WriteBytes(List(1), Other("0") + Section("1"));
  WriteBytes(List(2), Section("0"));
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(ReadBytes(List(0)), "");
  EXPECT_EQ(ReadBytes(List(1)), Other("0"));
  EXPECT_EQ(ReadBytes(List(2)), "");
  EXPECT_EQ(ReadBytes(Product() + Separator() + kBackups[1]), Other("0") + Section("1"));
  EXPECT_EQ(ReadBytes(Product() + Separator() + kBackups[2]), Section("0"));
  EXPECT_FALSE(PathExists(xml));  // no list names the folder any more
}

TEST_F(PackageListsTest, DescriptionStaysWhileAUsersListNamesTheFolderAsAnotherTitle) {
  EXPECT_EQ(Run("ADD"), 0);
  const std::string xml = Product() + Separator() + "add-on.xml";
  WriteBytes(List(2), "[Package.0]\r\nPATH=" + listed_ +
                          "\r\nTITLE=Sunset Valley Old\r\nACTIVE=true\r\nREQUIRED=false\r\n\r\n");
  // The package of another title is cut as the product's, and the run says 98.
  EXPECT_EQ(Run("REMOVE"), 98);
  EXPECT_EQ(ReadBytes(List(0)), "");
  EXPECT_EQ(ReadBytes(List(2)), "");
  EXPECT_TRUE(PathExists(xml));
}

TEST_F(PackageListsTest, LibraryGivenByPathLooksOnlyBesideIt) {
  WriteBytes(List(1), Section("0"));
  const std::string elsewhere = scratch_.Join("Prepar3D v5");
  ASSERT_TRUE(MakeFolder(elsewhere));
  WriteBytes(elsewhere + Separator() + "scenery.cfg", kSampleLibrary);
  request.libraryFolder = elsewhere;
  std::string line;
  EXPECT_EQ(Status(&line), 2);
  request.mode = "ADD";
  EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 0);
  EXPECT_NE(ReadBytes(elsewhere + Separator() + "scenery.cfg"), kSampleLibrary);
  EXPECT_EQ(ReadBytes(List(1)), Section("0"));
}

TEST_F(PackageListsTest, WriteFailingOnTheSecondListNamesTheListThatChanged) {
  WriteBytes(List(0), Section("0"));
  WriteBytes(List(1), Other("0") + Section("1"));
  // Backups there already: the only files written are the two lists.
  WriteBytes(Product() + Separator() + kBackups[0], "earlier");
  WriteBytes(Product() + Separator() + kBackups[1], "earlier");
  ArmFault(FaultPoint::kCreateTemporary, 1, 1000);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run("REMOVE"), 1);
  const std::string told = ::testing::internal::GetCapturedStderr();
  ClearFaults();
  // Each list ends old or wholly new: the first is cut, the second as it was.
  EXPECT_EQ(ReadBytes(List(0)), "");
  EXPECT_EQ(ReadBytes(List(1)), Other("0") + Section("1"));
  EXPECT_NE(
      told.find("Not every package list could be edited; " + List(0) + " has been changed."),
      std::string::npos)
      << told;
}

// The folders the simulator discovers packages in: a product folder directly in one is a
// package by its add-on.xml alone.
TEST_F(PackageListsTest, FolderDirectlyInADiscoveryFolderIsAPackageByItsDescription) {
  const std::string documents = KnownFolderPath(KnownFolder::kDocuments);
  ASSERT_FALSE(documents.empty());
  const std::string addOns = documents + Separator() + "Prepar3D v5 Add-ons";
  const std::string files = documents + Separator() + "Prepar3D v5 Files";
  for (const std::string& folder : {addOns, files}) {
    if (PathExists(folder)) GTEST_SKIP() << folder << " is there already: not this test's";
  }
  const std::string listed = scratch_.Join("Listed");
  const std::string inactive = scratch_.Join("Inactive");
  const std::string discoveryLists =
      "[DiscoveryPath.0]\r\nPATH=" + SimulatorFullPath(listed) + "\r\nACTIVE=TRUE\r\n\r\n"
      "[DiscoveryPath.1]\r\nPATH=" + SimulatorFullPath(inactive) + "\r\nACTIVE=False\r\n\r\n";
  WriteBytes(List(1), discoveryLists);
  struct Case {
    std::string folder;     // the discovery folder, as it is made
    std::string named;      // as STATUS names it
    std::string head;       // STATUS's first field
    bool discovered;
  };
  const std::vector<Case> cases = {
      {addOns, addOns, "", true},
      {files + Separator() + "add-ons", files + Separator() + "add-ons", "", true},
      {listed, SimulatorFullPath(listed), "[DiscoveryPath.0]", true},
      {inactive, "", "", false},
  };
  for (const Case& check : cases) {
    SCOPED_TRACE(check.folder);
    std::error_code error;
    fs::create_directories(PathOfText(check.folder + Separator() + "Field"), error);
    ASSERT_FALSE(error);
    if (check.folder.starts_with(documents)) {
      made_.push_back(PathOfText(check.folder.starts_with(files) ? files : addOns));
    }
    request.productFolder = check.folder + Separator() + "Field";
    request.productTitle = "Field";
    const std::string xml = request.productFolder + Separator() + "add-on.xml";
    fs::remove(PathOfText(List(0)));

    request.mode = "ADD";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(UpdatePackageList(request).exitStatus, 0);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(PathExists(xml));
    if (!check.discovered) {
      EXPECT_NE(ReadBytes(List(0)).find("TITLE=Field"), std::string::npos);
      EXPECT_EQ(UpdatePackageList({folders_[0], "REMOVE", request.productFolder, "Field",
                                   {}, true, "P3Dv5"}).exitStatus, 0);
      continue;
    }
    EXPECT_FALSE(PathExists(List(0))) << "listed although discovered";
    EXPECT_EQ(ReadBytes(List(1)), discoveryLists);
    EXPECT_NE(told.find("discovers"), std::string::npos) << told;

    std::string line;
    request.mode = "STATUS";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(QueryPackage(request).exitStatus, 0);
    line = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(line, check.head + "\tACTIVE=" + (check.head.empty() ? "" : "TRUE") + "\t" +
                        check.named + "\r\n");
    request.mode = "ADD";
    EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 98);
    EXPECT_EQ(ReadBytes(Library()), kSampleLibrary);

    EXPECT_EQ(UpdatePackageList({folders_[0], "REMOVE", request.productFolder, "Field", {}, true,
                                 "P3Dv5"}).exitStatus, 0);
    EXPECT_FALSE(PathExists(xml));
    request.mode = "STATUS";
    EXPECT_EQ(QueryPackage(request).exitStatus, 2);

    // The author's add-on.xml: the package cannot be taken out of discovery.
    const std::string own =
        "<?xml version=\"1.0\"?>\r\n<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" "
        "id=\"own\"><AddOn.Name>Own</AddOn.Name></SimBase.Document>\r\n";
    WriteBytes(xml, own);
    request.mode = "REMOVE";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(UpdatePackageList(request).exitStatus, 1);
    const std::string refused = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.find("goes with its add-on.xml"), std::string::npos) << refused;
    EXPECT_EQ(ReadBytes(xml), own);
    fs::remove(PathOfText(xml));
  }
}

}  // namespace
