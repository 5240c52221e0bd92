// What stands at the paths of an add-on package's files is never believed: a FIFO never
// makes a run wait, and a link, a second name or another user's file is never written
// through or deleted.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "library/addon_xml.h"
#include "platform/platform.h"
#include "run/package_update.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"
#include "testing/wine_prefix.h"

namespace {

namespace fs = std::filesystem;

const char kTitle[] = "Sunset Valley";

// gtest builds a new fixture for each test, so every test starts with a scenery.cfg in the
// simulator folder, an empty product folder, and neither add-ons.cfg nor add-on.xml.
class PackageTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetachStandardInput();
    ASSERT_TRUE(MakeFolder(simulator_));
    ASSERT_TRUE(MakeFolder(product_));
    WriteBytes(simulator_ + "/scenery.cfg", kSampleLibrary);
    request.libraryFolder = simulator_;
    request.productFolder = product_;
    request.productTitle = kTitle;
    request.readsUtf8 = true;
    request.packageSimulator = "P3Dv5";
  }

  // STATUS goes to QueryPackage and any other mode to UpdatePackageList, with only the exit status
  // kept. The mode stays in request after the call.
  int32_t Run(const char* mode) {
    request.mode = mode;
    return (std::string(mode) == "STATUS" ? QueryPackage(request) : UpdatePackageList(request))
        .exitStatus;
  }

  // What ADD writes into add-on.xml for the product.
  std::string WrittenXml() const {
    // The three arguments stand where AddPackage passes the details' title, full path and layer;
    // the tests compare the result byte for byte.
    return AddOnXmlText(kTitle, SimulatorFullPath(product_), 0);
  }

  ScratchWinePrefix prefix_;
  TempFolder folder_;
  // Members are initialized in the order they are declared, so folder_ must stay above the paths
  // built from it, and simulator_ and product_ above list_ and xml_.
  const std::string simulator_ = folder_.Join("Prepar3D v5");
  const std::string product_ = folder_.Join("Sunset Valley");
  const std::string list_ = simulator_ + "/add-ons.cfg";
  const std::string xml_ = product_ + "/add-on.xml";
  UpdateRequest request;
};

TEST_F(PackageTrustTest, FifoAtAnyOfItsNamesEndsTheRunWithoutWaitingOrWriting) {
  for (const std::string& path : {xml_, list_}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    for (const char* mode : {"ADD", "REMOVE", "STATUS"}) {
      // A description is read by ADD alone; REMOVE and STATUS do not need it.
      if (path == xml_ && std::string(mode) != "ADD") continue;
      SCOPED_TRACE(mode);
      EXPECT_EQ(Run(mode), 1);
    }
    EXPECT_TRUE(fs::is_fifo(path));
    // AddPackage looks at add-on.xml before it makes the backup, and reads the lists before
    // either, so a refused run leaves no backup in the product folder.
    EXPECT_EQ(ListFolder(product_), path == xml_ ? "add-on.xml\n" : "");
    fs::remove(path);
  }
  // scenery.cfg of the same simulator, read by an addition of either kind.
  ASSERT_EQ(mkfifo(list_.c_str(), 0600), 0);
  // Set by hand because UpdateSceneryLibrary is called directly, not through Run.
  request.mode = "ADD";
  EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 1);
  EXPECT_EQ(ReadBytes(simulator_ + "/scenery.cfg"), kSampleLibrary);
  fs::remove(list_);
  // Both names are cleared first, so an add-ons.cfg found at the end could only come from the ADD
  // below.
  fs::remove(simulator_ + "/scenery.cfg");
  ASSERT_EQ(mkfifo((simulator_ + "/scenery.cfg").c_str(), 0600), 0);
  EXPECT_EQ(Run("ADD"), 1);
  EXPECT_EQ(Run("STATUS"), 1);
  EXPECT_FALSE(PathExists(list_));
}

// The link's target is never created by the test, so a file there would prove that a run had
// followed the link when creating one.
TEST_F(PackageTrustTest, NoFileIsMadeThroughALinkThatLeadsNowhere) {
  const std::string elsewhere = folder_.Join("elsewhere");
  for (const std::string& path : {xml_, list_}) {
    SCOPED_TRACE(path);
    fs::create_symlink(elsewhere, path);
    EXPECT_EQ(Run("ADD"), 1);
    EXPECT_FALSE(PathExists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(path));
    fs::remove(path);
  }
}

TEST_F(PackageTrustTest, DescriptionReachedThroughALinkOrASecondNameIsNeverDeleted) {
  // A link to a file that holds what ADD writes: the description is the link's target's.
  const std::string target = folder_.Join("target.xml");
  WriteBytes(target, WrittenXml());
  fs::create_symlink(target, xml_);
  EXPECT_EQ(Run("ADD"), 0);
  // RemovePackage settles its exit status before it tries to delete the description, so a
  // description that is kept still ends with 0.
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_TRUE(fs::is_symlink(xml_));
  EXPECT_EQ(ReadBytes(target), WrittenXml());
  fs::remove(xml_);

  // ADD's own, given a second name since.
  EXPECT_EQ(Run("ADD"), 0);
  fs::create_hard_link(xml_, folder_.Join("second name.xml"));
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(ReadBytes(xml_), WrittenXml());
}

// The content stays exactly what ADD wrote, so the owner is the one thing that can keep REMOVE
// from deleting it.
TEST_F(PackageTrustTest, DescriptionOfAnotherUserIsNeverDeleted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  EXPECT_EQ(Run("ADD"), 0);
  ASSERT_EQ(chown(xml_.c_str(), 4242, 4242), 0);
  EXPECT_EQ(Run("REMOVE"), 0);
  EXPECT_EQ(ReadBytes(xml_), WrittenXml());
  struct stat status;
  ASSERT_EQ(stat(xml_.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4242u);
}

// The link belongs to user 2000 in both cases and only the target's owner differs: root's target
// must end with 1 and stay unchanged, user 2000's with 0 and be edited.
TEST_F(PackageTrustTest, RunAsRootWritesNoListThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const std::string list = "[Package.0]\r\nPATH=C:\\Addons\\Mesh\r\nTITLE=Mesh\r\n";
  const std::string rootOnly = folder_.Join("root-only");
  const std::string users = folder_.Join("user's");
  ASSERT_TRUE(MakeFolder(rootOnly));
  ASSERT_TRUE(MakeFolder(users));
  ASSERT_EQ(chown(users.c_str(), 2000, 2000), 0);
  const struct {
    const char* what;
    std::string target;
    int32_t status;
  } cases[] = {
      {"a list of root's alone", rootOnly + "/add-ons.cfg", 1},
      {"the user's own list", users + "/add-ons.cfg", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(c.target, list);
    const uid_t owner = c.status == 0 ? 2000 : 0;
    ASSERT_EQ(chown(c.target.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(c.target.c_str(), 0600), 0);
    fs::create_symlink(c.target, list_);
    // lchown changes the link itself; chown would follow it and change the target's owner.
    ASSERT_EQ(lchown(list_.c_str(), 2000, 2000), 0);

    EXPECT_EQ(Run("ADD"), c.status);
    EXPECT_TRUE(fs::is_symlink(list_));
    EXPECT_EQ(ReadBytes(c.target) == list, c.status != 0);
    // The accepted ADD leaves its description and the list's backup here; the refused one leaves
    // nothing.
    EXPECT_EQ(ListFolder(product_), c.status == 0 ? "add-on.xml\nadd-ons_beforeinstall.cfg\n" : "");
    fs::remove(list_);
    // Starts the next case without the description or backup of this one, since an existing backup
    // is not made again.
    fs::remove_all(product_);
    ASSERT_TRUE(MakeFolder(product_));
  }
}

}  // namespace
