// The simulators' libraries found on Linux, in a wine prefix made by hand as
// wineboot makes one: its registry files, its drive letters (dosdevices) and
// the folders on drive C.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/simulators.h"
#include "testing/fault_injection.h"
#include "testing/nonregular_file.h"
#include "testing/process.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegistryHead = "WINE REGISTRY Version 2\n";

// system.reg as wineboot writes it for a 64-bit prefix, less what is not looked at.
std::string SystemReg(std::string_view arch, std::string_view keys) {
  return std::string(kRegistryHead) + ";; All keys relative to REGISTRY\\\\Machine\n\n#arch=" +
         std::string(arch) +
         "\n\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] "
         "1797441710\n#time=1dd8d81efcce182\n\"Common AppData\"=\"C:\\\\ProgramData\"\n"
         "\"Common Desktop\"=\"C:\\\\users\\\\Public\\\\Desktop\"\n\n" +
         std::string(keys);
}

std::string UserReg(std::string_view keys) {
  return std::string(kRegistryHead) +
         ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n"
         "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] "
         "1797441710\n\"AppData\"=\"C:\\\\users\\\\pilot\\\\AppData\\\\Roaming\"\n\n" +
         std::string(keys);
}

// The FS9 key's head in each place a 32-bit program may find it.
constexpr std::string_view kFs9Wow64 =
    "[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\9.0] 1\n";
constexpr std::string_view kFs9Native =
    "[Software\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\9.0] 1\n";

std::string ExePath(std::string_view windowsPath) {
  std::string escaped;
  for (const char byte : windowsPath) {
    if (byte == '\\') escaped += '\\';
    escaped += byte;
  }
  return "\"EXE Path\"=\"" + escaped + "\"\n";
}

// A wine prefix in a scratch folder, named by WINEPREFIX while the test runs.
class WinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("WINEPREFIX");
    if (saved != nullptr) savedPrefix = saved;
    ASSERT_TRUE(MakeFolder(prefix()));
    ASSERT_TRUE(MakeFolder(prefix() + "/drive_c"));
    ASSERT_TRUE(MakeFolder(prefix() + "/dosdevices"));
    fs::create_directory_symlink("../drive_c", prefix() + "/dosdevices/c:");
    fs::create_directory_symlink("/", prefix() + "/dosdevices/z:");
    WriteBytes(prefix() + "/system.reg", SystemReg("win64", ""));
    WriteBytes(prefix() + "/user.reg", UserReg(""));
    setenv("WINEPREFIX", prefix().c_str(), 1);
  }

  void TearDown() override {
    ClearFaults();
    if (savedPrefix) {
      setenv("WINEPREFIX", savedPrefix->c_str(), 1);
    } else {
      unsetenv("WINEPREFIX");
    }
  }

  // The prefix, its links resolved, as the lookup spells the folders it finds.
  std::string prefix() const { return fs::weakly_canonical(scratch.path()).string() + "/prefix"; }

  // The Linux path of a folder on drive C, given with "/".
  std::string OnDriveC(std::string_view path) const {
    return prefix() + "/drive_c/" + std::string(path);
  }

  // Makes the folder on drive C, with a scenery.cfg in it when asked.
  void MakeDriveFolder(std::string_view path, bool withLibrary) const {
    fs::create_directories(OnDriveC(path));
    if (withLibrary) WriteBytes(OnDriveC(path) + "/scenery.cfg", "[General]\r\n");
  }

  TempFolder scratch;
  std::optional<std::string> savedPrefix;
};

TEST_F(WinePrefixTest, CandidatesOfEachSimulatorInOrder) {
  WriteBytes(prefix() + "/system.reg", SystemReg("win64", std::string(kFs9Wow64) +
                                                              ExePath("C:\\FS9 Machine")));
  WriteBytes(prefix() + "/user.reg",
             UserReg(std::string(kFs9Native) + ExePath("C:\\FS9 User")));
  const std::string shared = OnDriveC("ProgramData/");
  const std::string roaming = OnDriveC("users/pilot/AppData/Roaming/");
  struct Case {
    std::string_view name;
    std::vector<std::string> candidates;
  };
  for (const Case& check : std::vector<Case>{
           {"FS9", {OnDriveC("FS9 Machine"), OnDriveC("FS9 User")}},
           {"FSX", {shared + "Microsoft/FSX", roaming + "Microsoft/FSX"}},
           {"FSX-SE", {shared + "Microsoft/FSX-SE"}},
           {"P3Dv1", {shared + "Lockheed Martin/Prepar3D"}},
           {"P3Dv2",
            {roaming + "Lockheed Martin/Prepar3D v2", shared + "Lockheed Martin/Prepar3D v2"}},
           {"P3Dv3", {shared + "Lockheed Martin/Prepar3D v3"}},
           {"P3Dv4", {shared + "Lockheed Martin/Prepar3D v4"}},
           {"P3Dv5", {shared + "Lockheed Martin/Prepar3D v5"}},
           {"P3Dv6", {shared + "Lockheed Martin/Prepar3D v6"}},
       }) {
    EXPECT_EQ(SimulatorLibraryCandidates(check.name), check.candidates) << check.name;
  }
  // Any letter case of a name, and FS9's other name, look in the same places.
  EXPECT_EQ(SimulatorLibraryCandidates("p3dV2"), SimulatorLibraryCandidates("P3Dv2"));
  EXPECT_EQ(SimulatorLibraryCandidates("fs2004"), SimulatorLibraryCandidates("FS9"));
}

TEST_F(WinePrefixTest, FirstCandidateHoldingTheLibraryWins) {
  const std::string roamingP3d = "users/pilot/AppData/Roaming/Lockheed Martin/Prepar3D v2";
  const std::string sharedP3d = "ProgramData/Lockheed Martin/Prepar3D v2";

  // Nothing there yet: every candidate tried, none found.
  SimulatorLibrary library = FindSimulatorLibrary("P3Dv2");
  EXPECT_EQ(library.folder, "");
  EXPECT_EQ(library.tried, (std::vector<std::string>{OnDriveC(roamingP3d), OnDriveC(sharedP3d)}));

  // A folder without scenery.cfg, or with a folder of that name, holds no library.
  MakeDriveFolder(roamingP3d, false);
  fs::create_directories(OnDriveC(roamingP3d) + "/scenery.cfg");
  MakeDriveFolder(sharedP3d, true);
  library = FindSimulatorLibrary("P3Dv2");
  EXPECT_EQ(library.folder, OnDriveC(sharedP3d));
  EXPECT_EQ(library.tried, (std::vector<std::string>{OnDriveC(roamingP3d), OnDriveC(sharedP3d)}));

  // Both hold one: the first in order, and the later one is not looked at.
  fs::remove(OnDriveC(roamingP3d) + "/scenery.cfg");
  MakeDriveFolder(roamingP3d, true);
  library = FindSimulatorLibrary("p3dv2");
  EXPECT_EQ(library.folder, OnDriveC(roamingP3d));
  EXPECT_EQ(library.tried, std::vector<std::string>{OnDriveC(roamingP3d)});
}

TEST_F(WinePrefixTest, FsxInRoamingWhenNotInProgramData) {
  MakeDriveFolder("ProgramData/Microsoft/FSX", false);
  MakeDriveFolder("users/pilot/AppData/Roaming/Microsoft/FSX", true);
  const SimulatorLibrary library = FindSimulatorLibrary("FSX");
  EXPECT_EQ(library.folder, OnDriveC("users/pilot/AppData/Roaming/Microsoft/FSX"));
  EXPECT_EQ(library.tried.size(), 2u);
  // FSX-SE keeps its library elsewhere.
  EXPECT_EQ(FindSimulatorLibrary("FSX-SE").folder, "");
}

TEST_F(WinePrefixTest, Fs9ThroughTheThirtyTwoBitViewOfA64BitPrefix) {
  MakeDriveFolder("Games/FS9", true);
  MakeDriveFolder("Native", true);
  // The 64-bit view's key is not the one a 32-bit program sees.
  WriteBytes(prefix() + "/system.reg",
             SystemReg("win64", std::string(kFs9Native) + ExePath("C:\\Native")));
  EXPECT_EQ(FindSimulatorLibrary("FS9").folder, "");
  WriteBytes(prefix() + "/system.reg",
             SystemReg("win64", std::string(kFs9Native) + ExePath("C:\\Native") +
                                    std::string(kFs9Wow64) + ExePath("C:\\Games\\FS9\\")));
  EXPECT_EQ(FindSimulatorLibrary("FS9").folder, OnDriveC("Games/FS9"));
}

TEST_F(WinePrefixTest, Fs9InA32BitPrefix) {
  MakeDriveFolder("FS9", true);
  WriteBytes(prefix() + "/system.reg",
             SystemReg("win32", std::string(kFs9Native) + ExePath("C:\\FS9")));
  EXPECT_EQ(FindSimulatorLibrary("FS9").folder, OnDriveC("FS9"));
}

TEST_F(WinePrefixTest, Fs9OfTheUserAfterTheMachines) {
  MakeDriveFolder("Machine FS9", false);
  MakeDriveFolder("User FS9", true);
  WriteBytes(prefix() + "/system.reg",
             SystemReg("win64", std::string(kFs9Wow64) + ExePath("C:\\Machine FS9")));
  WriteBytes(prefix() + "/user.reg", UserReg(std::string(kFs9Native) + ExePath("C:\\User FS9")));
  SimulatorLibrary library = FindSimulatorLibrary("FS9");
  EXPECT_EQ(library.folder, OnDriveC("User FS9"));
  EXPECT_EQ(library.tried,
            (std::vector<std::string>{OnDriveC("Machine FS9"), OnDriveC("User FS9")}));

  MakeDriveFolder("Machine FS9", true);
  library = FindSimulatorLibrary("FS2004");
  EXPECT_EQ(library.folder, OnDriveC("Machine FS9"));
}

TEST_F(WinePrefixTest, Fs9OnAnotherDriveAndInAnotherLetterCase) {
  const TempFolder games;
  const std::string gamesRoot = fs::weakly_canonical(games.path()).string();
  fs::create_directory_symlink(gamesRoot, prefix() + "/dosdevices/d:");
  fs::create_directories(gamesRoot + "/Flight Simulator 9");
  WriteBytes(gamesRoot + "/Flight Simulator 9/scenery.cfg", "[General]\r\n");
  WriteBytes(prefix() + "/system.reg",
             SystemReg("win64", std::string(kFs9Wow64) + ExePath("d:/FLIGHT simulator 9")));
  EXPECT_EQ(FindSimulatorLibrary("FS9").folder, gamesRoot + "/Flight Simulator 9");

  // A drive the prefix lacks, or a path on none, names no folder.
  WriteBytes(prefix() + "/system.reg",
             SystemReg("win64", std::string(kFs9Wow64) + ExePath("E:\\FS9")));
  EXPECT_TRUE(SimulatorLibraryCandidates("FS9").empty());
  WriteBytes(prefix() + "/system.reg",
             SystemReg("win64", std::string(kFs9Wow64) + ExePath("\\\\server\\FS9")));
  EXPECT_TRUE(SimulatorLibraryCandidates("FS9").empty());
}

TEST_F(WinePrefixTest, KnownFolderInAnotherLetterCaseOnTheDisk) {
  fs::create_directories(OnDriveC("programdata/LOCKHEED MARTIN/Prepar3D v4"));
  WriteBytes(OnDriveC("programdata/LOCKHEED MARTIN/Prepar3D v4/scenery.cfg"), "[General]\r\n");
  // The known folder as the disk spells it; the names under it as the simulator made them.
  EXPECT_EQ(SimulatorLibraryCandidates("P3Dv4"),
            std::vector<std::string>{OnDriveC("programdata/Lockheed Martin/Prepar3D v4")});
  fs::rename(OnDriveC("programdata/LOCKHEED MARTIN"), OnDriveC("programdata/Lockheed Martin"));
  EXPECT_EQ(FindSimulatorLibrary("P3Dv4").folder,
            OnDriveC("programdata/Lockheed Martin/Prepar3D v4"));
}

TEST_F(WinePrefixTest, KnownFoldersFromWinesDefaultsWithoutShellFolders) {
  // No Shell Folders values: wine's shell takes them from the profile list.
  WriteBytes(prefix() + "/system.reg",
             std::string(kRegistryHead) + "#arch=win64\n"
             "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1\n"
             "\"ProgramData\"=str(2):\"%SystemDrive%\\\\ProgramData\"\n"
             "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\"
             "S-1-5-21-0-0-0-1000] 1\n\"ProfileImagePath\"=\"C:\\\\users\\\\flyer\"\n");
  WriteBytes(prefix() + "/user.reg", std::string(kRegistryHead) +
                                         ";; All keys relative to REGISTRY\\\\User\\\\"
                                         "S-1-5-21-0-0-0-1000\n");
  EXPECT_EQ(SimulatorLibraryCandidates("FSX"),
            (std::vector<std::string>{OnDriveC("ProgramData/Microsoft/FSX"),
                                      OnDriveC("users/flyer/AppData/Roaming/Microsoft/FSX")}));
}

TEST_F(WinePrefixTest, NoPrefixNoRegistryNoDriveFindNothing) {
  MakeDriveFolder("ProgramData/Microsoft/FSX", true);
  ASSERT_EQ(SimulatorLibraryCandidates("FSX").size(), 2u);

  fs::remove(prefix() + "/dosdevices/c:");
  EXPECT_TRUE(SimulatorLibraryCandidates("FSX").empty());
  fs::create_directory_symlink("../drive_c", prefix() + "/dosdevices/c:");

  fs::remove(prefix() + "/system.reg");
  fs::remove(prefix() + "/user.reg");
  for (const std::string_view name : SimulatorNames()) {
    EXPECT_TRUE(SimulatorLibraryCandidates(name).empty()) << name;
  }

  setenv("WINEPREFIX", (prefix() + "/missing").c_str(), 1);
  const SimulatorLibrary library = FindSimulatorLibrary("FSX");
  EXPECT_EQ(library.folder, "");
  EXPECT_TRUE(library.tried.empty());

  // Like wine, a relative WINEPREFIX names no prefix, even one that is there.
  WriteBytes(prefix() + "/system.reg", SystemReg("win64", ""));
  const fs::path start = fs::current_path();
  fs::current_path(fs::path(prefix()).parent_path());
  setenv("WINEPREFIX", "prefix", 1);
  EXPECT_TRUE(SimulatorLibraryCandidates("FSX").empty());
  fs::current_path(start);
}

TEST_F(WinePrefixTest, WithoutWineprefixTheHomeFoldersWine) {
  const TempFolder home;
  const std::string wine = fs::weakly_canonical(home.path()).string() + "/.wine";
  fs::rename(prefix(), wine);
  unsetenv("WINEPREFIX");
  PlaceHomeFolder(home.path());
  EXPECT_EQ(SimulatorLibraryCandidates("FSX-SE"),
            std::vector<std::string>{wine + "/drive_c/ProgramData/Microsoft/FSX-SE"});
  setenv("WINEPREFIX", "", 1);
  EXPECT_EQ(SimulatorLibraryCandidates("FSX-SE").size(), 1u);
}

// Runs action in a child process; false when it has not ended after a few seconds.
bool EndsInTime(const std::function<void()>& action) {
  const pid_t child = fork();
  if (child == 0) {
    action();
    _exit(0);
  }
  for (int wait = 0; wait < 100; ++wait) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return false;
}

TEST_F(WinePrefixTest, RegistryThatIsNoFileReadsAsMissing) {
  MakeDriveFolder("FS9", true);
  WriteBytes(prefix() + "/user.reg", UserReg(std::string(kFs9Native) + ExePath("C:\\FS9")));
  const std::string systemReg = prefix() + "/system.reg";
  const std::vector<std::function<bool()>> nonFiles = {
      [&] { return MakeNamedPipe(systemReg); },
      [&] { return MakeDeviceLink(systemReg); },
      [&] { return MakeFolder(systemReg); },
  };
  for (size_t kind = 0; kind < nonFiles.size(); ++kind) {
    fs::remove_all(systemReg);
    ASSERT_TRUE(nonFiles[kind]()) << kind;
    // Only the user's registry is read: FS9 from HKEY_CURRENT_USER; no Common AppData.
    EXPECT_TRUE(EndsInTime([] {
      if (FindSimulatorLibrary("FS9").tried.size() != 1 ||
          !SimulatorLibraryCandidates("FSX-SE").empty()) {
        _exit(1);
      }
    })) << kind;
  }
  // Nor may the user's registry make the run wait.
  fs::remove_all(systemReg);
  WriteBytes(systemReg, SystemReg("win64", ""));
  fs::remove(prefix() + "/user.reg");
  ASSERT_TRUE(MakeNamedPipe(prefix() + "/user.reg"));
  EXPECT_TRUE(EndsInTime([] {
    if (!FindSimulatorLibrary("FS9").tried.empty()) _exit(1);
  }));
}

TEST_F(WinePrefixTest, RegistryTooLargeOrUnreadableReadsAsMissing) {
  MakeDriveFolder("Machine FS9", true);
  const std::string machine =
      SystemReg("win64", std::string(kFs9Wow64) + ExePath("C:\\Machine FS9"));
  WriteBytes(prefix() + "/system.reg", machine);
  ASSERT_EQ(FindSimulatorLibrary("FS9").folder, OnDriveC("Machine FS9"));

  // Past 64 MiB (a file with holes, which takes no room).
  fs::resize_file(prefix() + "/system.reg", (uintmax_t{64} << 20) + 1);
  EXPECT_TRUE(SimulatorLibraryCandidates("FS9").empty());
  fs::resize_file(prefix() + "/system.reg", uintmax_t{64} << 20);
  EXPECT_EQ(FindSimulatorLibrary("FS9").folder, OnDriveC("Machine FS9"));

  // A read that fails: system.reg is read first.
  WriteBytes(prefix() + "/system.reg", machine);
  ArmFault(FaultPoint::kRead);
  EXPECT_TRUE(SimulatorLibraryCandidates("FS9").empty());
}

TEST_F(WinePrefixTest, SimulatorPathThroughTheDriveThatHoldsTheFolderMostClosely) {
  MakeDriveFolder("Addons/Sunset Valley", false);
  EXPECT_EQ(SimulatorPath(OnDriveC("Addons/Sunset Valley")), "C:\\Addons\\Sunset Valley");
  // Not there yet, given with "\\", "." and "..", doubled separators: the same full path.
  EXPECT_EQ(SimulatorPath(OnDriveC("Addons/./Other/../New//Folder\\Below")),
            "C:\\Addons\\New\\Folder\\Below");
  EXPECT_EQ(SimulatorPath(prefix() + "/drive_c"), "C:\\");
  // Elsewhere, through Z:, which holds the whole disk.
  const std::string outside = fs::weakly_canonical(scratch.path()).string() + "/outside";
  ASSERT_TRUE(MakeFolder(outside));
  std::string expected = "Z:" + outside;
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(SimulatorPath(outside), expected);
  // A link into drive C is the folder it leads to; a relative folder is taken from the
  // current one.
  fs::create_directory_symlink(OnDriveC("Addons"), outside + "/link");
  EXPECT_EQ(SimulatorPath(outside + "/link/Sunset Valley"), "C:\\Addons\\Sunset Valley");
  const fs::path start = fs::current_path();
  fs::current_path(OnDriveC("Addons"));
  EXPECT_EQ(SimulatorPath("Sunset Valley"), "C:\\Addons\\Sunset Valley");
  EXPECT_EQ(SimulatorFullPath("..\\Addons\\Sunset Valley"), "C:\\Addons\\Sunset Valley");
  fs::current_path(start);
  // Another drive letter, for a folder it holds.
  fs::create_directory_symlink(outside, prefix() + "/dosdevices/d:");
  EXPECT_EQ(SimulatorPath(outside + "/Maps"), "D:\\Maps");
  // Without Z:, a folder on no drive has no such path.
  fs::remove(prefix() + "/dosdevices/z:");
  EXPECT_EQ(SimulatorPath(fs::weakly_canonical(scratch.path()).string()), "");
  EXPECT_EQ(SimulatorPath(OnDriveC("Addons")), "C:\\Addons");
  // Nor without a prefix.
  setenv("WINEPREFIX", "relative/prefix", 1);
  EXPECT_EQ(SimulatorPath(OnDriveC("Addons")), "");
}

// CHECK alone looks at every library LIST finds; sim:<name> REPAIR at that one. Folders on
// drive C are resolved through the prefix, in any letter case.
TEST_F(WinePrefixTest, CheckAloneLooksAtEverySimulatorsLibrary) {
  const ProcessResult none = RunTool({"CHECK"}, scratch.path());
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, "");
  EXPECT_NE(none.errors, "");

  MakeDriveFolder("ADDONS/Field/scenery", false);
  MakeDriveFolder("ProgramData/Microsoft/FSX", false);
  MakeDriveFolder("ProgramData/Lockheed Martin/Prepar3D v5", false);
  const std::string fsx = OnDriveC("ProgramData/Microsoft/FSX/scenery.cfg");
  const std::string p3d = OnDriveC("ProgramData/Lockheed Martin/Prepar3D v5/scenery.cfg");
  const std::string healthy =
      "[Area.001]\r\nTitle=Field\r\nLocal=c:\\addons\\field\r\nLayer=1\r\n\r\n";
  const std::string gone = "[Area.002]\r\nTitle=Gone\r\nLocal=C:\\Addons\\Gone\r\nLayer=2\r\n";
  WriteBytes(fsx, healthy + gone);
  WriteBytes(p3d, healthy);

  const ProcessResult check = RunTool({"check"}, scratch.path());
  EXPECT_EQ(check.exitCode, 2) << check.errors;
  EXPECT_EQ(check.output, fsx + "\t[Area.002]\tmissing-folder\tthe folder \"C:\\Addons\\Gone\" "
                          "does not exist; REPAIR removes this section\r\n");

  const ProcessResult repair = RunTool({"sim:fsx", "REPAIR"}, scratch.path());
  EXPECT_EQ(repair.exitCode, 0) << repair.errors;
  EXPECT_EQ(ReadBytes(fsx), healthy);
  const ProcessResult again = RunTool({"CHECK"}, scratch.path());
  EXPECT_EQ(again.exitCode, 0) << again.output << again.errors;
  EXPECT_EQ(again.output, "");
}

}  // namespace
