// Runs of the built tool among files that someone else, or an unlucky moment, left where the
// tool looks: FIFOs, links and copies it did not make. No such file makes a run wait, is
// believed, or makes the run write anywhere but the library and its backup.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/rewrite_record.h"
#include "testing/process.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kTitle[] = "Sunset Valley";

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// The bytes of a regular file; "" for anything else, which a test must not open either.
std::string FileBytes(const std::string& path) {
  return S_ISREG(ModeOf(path)) ? ReadBytes(path) : "";
}

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFolder(simulator));
    ASSERT_TRUE(MakeFolder(product));
    WriteBytes(library, kSampleLibrary);
  }

  ProcessResult Add() {
    ProcessOptions options;
    options.timeLimitSeconds = 20;  // a run that waits on a FIFO would never end
    return RunTool({simulator, "ADD", product, kTitle}, root.path(), options);
  }

  bool HoldsTheAddition(const std::string& path) const {
    const std::string text = ReadBytes(path);
    return text.rfind(kSampleLibrary, 0) == 0 &&
           text.find(std::string("Title=") + kTitle + "\r\n") != std::string::npos;
  }

 public:
  TempFolder root;
  const std::string simulator = root.Join("simulator");
  const std::string product = root.Join("product");
  const std::string library = simulator + "/scenery.cfg";
  const std::string backup = product + "/scenery_beforeinstall.cfg";
};

// Something put where the tool makes or looks for a file of its own, and how the run ends.
struct PlantedFile {
  const char* what;
  std::function<bool(const TrustTest& test)> plant;
  const char* planted;       // the path it stands at, relative to the test's root
  bool libraryHasTwoNames;   // so that the library is rewritten in place
  bool backupMade;
};

const PlantedFile kPlantedFiles[] = {
    {"a FIFO at the name of the copy of a rewrite in place",
     [](const TrustTest&) { return true; }, "simulator/scenery.cfg.sceneryreg-new", true, true},
    {"a FIFO at the backup's name", [](const TrustTest&) { return true; },
     "product/scenery_beforeinstall.cfg", false, false},
    {"a FIFO at the name a copy of the backup had, beside an earlier backup",
     [](const TrustTest& test) {
       WriteBytes(test.backup, "earlier backup");
       return true;
     },
     "product/scenery_beforeinstall.cfg.sceneryreg-new", false, true},
    {"a FIFO at the name the lock file had", [](const TrustTest&) { return true; },
     "simulator/scenery.cfg.sceneryreg-lock", false, true},
    {"a FIFO with the name of a temporary file", [](const TrustTest&) { return true; },
     "simulator/.sceneryreg-AAAAAA", false, true},
};

class PlantedFileTest : public TrustTest, public ::testing::WithParamInterface<PlantedFile> {};

TEST_P(PlantedFileTest, NeitherStopsTheRunNorIsUsed) {
  const PlantedFile& planted = GetParam();
  const std::string otherName = root.Join("other.cfg");
  if (planted.libraryHasTwoNames) {
    ASSERT_EQ(link(library.c_str(), otherName.c_str()), 0);
  }
  ASSERT_TRUE(planted.plant(*this));
  const std::string fifo = root.Join(planted.planted);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string backupBefore = FileBytes(backup);

  const ProcessResult result = Add();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_TRUE(HoldsTheAddition(library));
  if (planted.libraryHasTwoNames) {
    EXPECT_TRUE(HoldsTheAddition(otherName));
  }
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(FileBytes(backup), backupBefore.empty() && planted.backupMade ? kSampleLibrary
                                                                           : backupBefore);
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, PlantedFileTest, ::testing::ValuesIn(kPlantedFiles));

// A record such as a rewrite in place leaves beside the library, made to turn the library into
// what its maker wrote, and how it comes to stand there.
struct ForeignCopy {
  const char* what;
  uid_t owner;
  mode_t mode;
  bool viaLink;       // the name is a link to the record, kept elsewhere
  bool secondName;    // the record has another name
};

const ForeignCopy kForeignCopies[] = {
    {"made by another user", 1234, 0600, false, false},
    {"made by another user, open to everyone", 1234, 0666, false, false},
    {"of the running user's, but open to others", 0, 0644, false, false},
    {"a link to a record elsewhere", 0, 0600, true, false},
    {"a record with a second name", 0, 0600, false, true},
};

class ForeignCopyTest : public TrustTest, public ::testing::WithParamInterface<ForeignCopy> {};

TEST_P(ForeignCopyTest, IsNeverApplied) {
  const ForeignCopy& foreign = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  // A shared folder: anyone may add a file, only its owner remove it.
  ASSERT_EQ(chmod(simulator.c_str(), 01777), 0);
  struct stat status;
  ASSERT_EQ(stat(library.c_str(), &status), 0);
  const RewriteIdentity identity = {status.st_dev, status.st_ino, 0};
  const std::string copy = library + ".sceneryreg-new";
  const std::string kept = foreign.viaLink || foreign.secondName ? root.Join("record") : copy;
  const std::string planted = "[Area.001]\r\nTitle=Planted\r\nLocal=Planted\r\nLayer=1\r\n";
  WriteBytes(kept, EncodeRewriteRecord(identity, kSampleLibrary, planted));
  ASSERT_EQ(chown(kept.c_str(), foreign.owner, foreign.owner), 0);
  ASSERT_EQ(chmod(kept.c_str(), foreign.mode), 0);
  if (foreign.viaLink) {
    ASSERT_EQ(symlink(kept.c_str(), copy.c_str()), 0);
  } else if (foreign.secondName) {
    ASSERT_EQ(link(kept.c_str(), copy.c_str()), 0);
  }

  const ProcessResult result = Add();
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_TRUE(HoldsTheAddition(library));
  EXPECT_EQ(ReadBytes(library).find("Planted"), std::string::npos);
  EXPECT_NE(result.errors.find(copy + " is no record of an unfinished rewrite that this user "
                                      "made alone"),
            std::string::npos)
      << result.errors;
  EXPECT_TRUE(fs::exists(fs::symlink_status(copy)));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ForeignCopyTest, ::testing::ValuesIn(kForeignCopies));

// An elevated run on a folder a user controls, whose scenery.cfg is a link to a file only root
// may read: nothing of it reaches the user's product folder, unless it is a scenery library
// the run edits, whose backup then keeps that file's permissions.
TEST_F(TrustTest, LinkToAFileOnlyRootMayReadLeaksNothingIntoTheBackup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run elevated";
  const std::string secrets = root.Join("secrets");
  ASSERT_TRUE(MakeFolder(secrets));
  ASSERT_EQ(chmod(secrets.c_str(), 0700), 0);
  const std::string target = secrets + "/file";
  const struct {
    const char* what;
    std::string content;
    int exitCode;
  } cases[] = {
      {"a file that is no scenery library", "root:secret:0:0\n", 1},
      {"a scenery library", kSampleLibrary, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(library);
    fs::remove(backup);
    WriteBytes(target, c.content);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), library.c_str()), 0);
    ASSERT_EQ(chown(simulator.c_str(), 1234, 1234), 0);
    ASSERT_EQ(chown(product.c_str(), 1234, 1234), 0);

    const ProcessResult result = Add();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadBytes(backup), c.content);
      EXPECT_EQ(ModeOf(backup) & 0777, 0600u);
      EXPECT_TRUE(HoldsTheAddition(target));
    } else {
      EXPECT_FALSE(PathExists(backup));
      EXPECT_EQ(ReadBytes(target), c.content);
    }
    EXPECT_TRUE(fs::is_symlink(library));
    // No lock file or other file of the tool's beside either name.
    EXPECT_EQ(ListFolder(secrets), "file\n");
    EXPECT_EQ(ListFolder(simulator), "scenery.cfg\n");
  }
}

// A user (uid 2000) who owns a folder where an installer run as root looks for the library,
// and a library of root's alone elsewhere. The user makes links in their folder as
// themselves (setpriv); the installer's run as root writes through none that leads to what
// the user may not write, and follows the rest as before.
class ForeignLinkTest : public ::testing::Test {
 public:
  static constexpr uid_t kUser = 2000;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as root over another user's folder";
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    for (const std::string& folder : {rootOnly, home, product}) ASSERT_TRUE(MakeFolder(folder));
    ASSERT_EQ(chmod(rootOnly.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), kUser, kUser), 0);
    WriteBytes(rootLibrary, kSampleLibrary);
    ASSERT_EQ(chmod(rootLibrary.c_str(), 0600), 0);
  }

  // Makes a symbolic link at path to target as the user; false when it could not be made.
  static bool LinkAsUser(const std::string& target, const std::string& path) {
    const ProcessResult made = RunProgram(
        "/usr/bin/setpriv", "setpriv",
        {"--reuid=2000", "--regid=2000", "--clear-groups", "--", "ln", "-s", target, path}, "/");
    struct stat status;
    return made.exitCode == 0 && lstat(path.c_str(), &status) == 0 && status.st_uid == kUser;
  }

  // A folder and a library of the user's own.
  bool MakeUsersLibrary(const std::string& folder) const {
    if (!MakeFolder(folder) || chown(folder.c_str(), kUser, kUser) != 0) return false;
    WriteBytes(folder + "/scenery.cfg", kSampleLibrary);
    return chown((folder + "/scenery.cfg").c_str(), kUser, kUser) == 0;
  }

  TempFolder root;
  const std::string rootOnly = root.Join("root-only");
  const std::string rootLibrary = rootOnly + "/scenery.cfg";
  const std::string home = root.Join("home");
  const std::string product = root.Join("product");
};

// Links on the way to the library, the folder the run is given, and the file the run may
// write through them (none: "").
struct LinkCase {
  const char* what;
  std::function<bool(const ForeignLinkTest& test, std::string* simulator)> arrange;
  std::function<std::string(const ForeignLinkTest& test)> written;
  std::function<std::string(const ForeignLinkTest& test)> refusedLink;
};

const LinkCase kLinkCases[] = {
    {"the user's link in place of the library, to root's library",
     [](const ForeignLinkTest& test, std::string* simulator) {
       *simulator = test.home;
       return ForeignLinkTest::LinkAsUser(test.rootLibrary, test.home + "/scenery.cfg");
     },
     [](const ForeignLinkTest&) { return std::string(); },
     [](const ForeignLinkTest& test) { return test.home + "/scenery.cfg"; }},
    {"the user's link in place of the folder, to root's folder",
     [](const ForeignLinkTest& test, std::string* simulator) {
       *simulator = test.home + "/simulator";
       return ForeignLinkTest::LinkAsUser(test.rootOnly, *simulator);
     },
     [](const ForeignLinkTest&) { return std::string(); },
     [](const ForeignLinkTest& test) { return test.home + "/simulator"; }},
    {"root's link to the user's link to root's library",
     [](const ForeignLinkTest& test, std::string* simulator) {
       *simulator = test.root.Join("simulator");
       return MakeFolder(*simulator) &&
              ForeignLinkTest::LinkAsUser(test.rootLibrary, test.home + "/hop") &&
              symlink((test.home + "/hop").c_str(), (*simulator + "/scenery.cfg").c_str()) == 0;
     },
     [](const ForeignLinkTest&) { return std::string(); },
     [](const ForeignLinkTest& test) { return test.home + "/hop"; }},
    {"the user's link to the user's own library",
     [](const ForeignLinkTest& test, std::string* simulator) {
       *simulator = test.home;
       return test.MakeUsersLibrary(test.home + "/own") &&
              ForeignLinkTest::LinkAsUser(test.home + "/own/scenery.cfg",
                                          test.home + "/scenery.cfg");
     },
     [](const ForeignLinkTest& test) { return test.home + "/own/scenery.cfg"; },
     [](const ForeignLinkTest&) { return std::string(); }},
    {"the user's drive links of a wine prefix, to the user's own folders",
     [](const ForeignLinkTest& test, std::string* simulator) {
       // As wine makes them: c: to the prefix's drive_c, z: to the root of the system.
       const std::string prefix = test.home + "/prefix";
       const std::string drive = prefix + "/drive_c";
       const auto usersFolder = [](const std::string& folder) {
         return MakeFolder(folder) &&
                chown(folder.c_str(), ForeignLinkTest::kUser, ForeignLinkTest::kUser) == 0;
       };
       if (!usersFolder(prefix) || !usersFolder(prefix + "/dosdevices") ||
           !test.MakeUsersLibrary(drive) ||
           !ForeignLinkTest::LinkAsUser("../drive_c", prefix + "/dosdevices/c:") ||
           !ForeignLinkTest::LinkAsUser("/", prefix + "/dosdevices/z:")) {
         return false;
       }
       *simulator = prefix + "/dosdevices/z:" + prefix + "/dosdevices/c:";
       return true;
     },
     [](const ForeignLinkTest& test) { return test.home + "/prefix/drive_c/scenery.cfg"; },
     [](const ForeignLinkTest&) { return std::string(); }},
    {"root's own link to root's library",
     [](const ForeignLinkTest& test, std::string* simulator) {
       *simulator = test.root.Join("simulator");
       return MakeFolder(*simulator) &&
              symlink(test.rootLibrary.c_str(), (*simulator + "/scenery.cfg").c_str()) == 0;
     },
     [](const ForeignLinkTest& test) { return test.rootLibrary; },
     [](const ForeignLinkTest&) { return std::string(); }},
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.what; }

class ForeignLinkCaseTest : public ForeignLinkTest,
                            public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ForeignLinkCaseTest, RootWritesOnlyThroughLinksTheirMakerMayWriteThrough) {
  const LinkCase& c = GetParam();
  std::string simulator;
  ASSERT_TRUE(c.arrange(*this, &simulator)) << "the links could not be made";
  const std::string written = c.written(*this);
  const std::string refusedLink = c.refusedLink(*this);
  const std::string library = simulator + "/scenery.cfg";
  struct stat before;
  ASSERT_EQ(lstat(library.c_str(), &before), 0);

  ProcessOptions options;
  options.timeLimitSeconds = 20;
  const ProcessResult result =
      RunTool({simulator, "ADD", product, kTitle}, root.path(), options);
  if (refusedLink.empty()) {
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::string text = ReadBytes(written);
    EXPECT_EQ(text.rfind(kSampleLibrary, 0), 0u);
    EXPECT_NE(text.find(std::string("Title=") + kTitle + "\r\n"), std::string::npos);
  } else {
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find(refusedLink + ", on the way to " + library +
                                 ", is a link that another user made"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(ListFolder(product), "");
  }
  // Root's library holds the addition only where root's own link led to it.
  EXPECT_EQ(ReadBytes(rootLibrary) == kSampleLibrary, written != rootLibrary);
  EXPECT_EQ(ModeOf(rootLibrary) & 07777, 0600u);
  struct stat after;
  ASSERT_EQ(lstat(library.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ForeignLinkCaseTest, ::testing::ValuesIn(kLinkCases));

}  // namespace
