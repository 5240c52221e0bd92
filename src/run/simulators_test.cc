/*
 * Checks how simulator names and library folders are told apart: the listed names and their order,
 * the spelling a given name is turned into, and which simulator's add-on packages belong to a name
 * or folder. An empty result stands for "none" throughout. The folders in the last table are plain
 * strings that no test creates.
 */
#include "run/simulators.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(SimulatorNamesTest, ListedInOrder) {
  const std::vector<std::string_view> expected = {"FS9",   "FSX",   "FSX-SE", "P3Dv1", "P3Dv2",
                                                  "P3Dv3", "P3Dv4", "P3Dv5",  "P3Dv6"};
  // Vectors compare element by element, so a name added, dropped or moved fails here too.
  EXPECT_EQ(SimulatorNames(), expected);
}

TEST(SimulatorNamesTest, NameInAnyLetterCase) {
  struct Case {
    std::string_view given;
    std::string_view name;
  };
  // Letter case is ignored, but the whole name must match: "Fsx-Se" gives "FSX-SE", while the
  // trailing blank in "FSX-SE " gives "". FS2004 is a second name for FS9.
  for (const Case& check : std::vector<Case>{
           {"FS9", "FS9"},     {"fs9", "FS9"},       {"FS2004", "FS9"},  {"fs2004", "FS9"},
           {"fsx", "FSX"},     {"Fsx-Se", "FSX-SE"}, {"p3dv1", "P3Dv1"}, {"P3DV6", "P3Dv6"},
           {"P3Dv7", ""},      {"FSX SE", ""},       {"FSX-SE ", ""},    {"", ""},
           {"P3D", ""},        {"FS2020", ""},
       }) {
    EXPECT_EQ(SimulatorNameFor(check.given), check.name) << check.given;
  }
}

TEST(SimulatorNamesTest, UnknownNameHasNoPlaceToLook) {
  EXPECT_TRUE(SimulatorLibraryCandidates("FS2020").empty());
  EXPECT_TRUE(SimulatorLibraryCandidates("").empty());
  const SimulatorLibrary library = FindSimulatorLibrary("MSFS");
  EXPECT_EQ(library.folder, "");
  EXPECT_TRUE(library.tried.empty());
}

// The simulators that read scenery.cfg as UTF-8 are those that read add-on packages beside it.
TEST(SimulatorReadsUtf8Test, ByNameOrByTheLibrarysFolder) {
  struct Case {
    std::string_view simulator;
    std::string_view folder;
    std::string_view packages;  // the simulator that reads add-on packages; "" for none
  };
  // A name that reads packages wins over the folder: P3Dv4 with "Prepar3D v5" gives P3Dv4. FSX
  // reads none, so there the folder decides and gives P3Dv5. Only the folder's last part counts,
  // matched whole after trailing separators are dropped: "Prepar3D v4\Backup" gives "".
  for (const Case& check : std::vector<Case>{
           {"P3Dv4", "", "P3Dv4"},
           {"p3dv5", "C:\\Elsewhere", "P3Dv5"},
           {"P3DV6", "", "P3Dv6"},
           {"P3Dv3", "", ""},
           {"FSX", "", ""},
           {"", "C:\\ProgramData\\Lockheed Martin\\Prepar3D v4", "P3Dv4"},
           {"", "C:\\ProgramData\\Lockheed Martin\\prepar3d V5\\", "P3Dv5"},
           {"", "/home/pilot/.wine/drive_c/ProgramData/Lockheed Martin/PREPAR3D V6//", "P3Dv6"},
           {"", "Prepar3D v6", "P3Dv6"},
           {"", "C:\\ProgramData\\Lockheed Martin\\Prepar3D v3", ""},
           {"", "C:\\ProgramData\\Lockheed Martin\\Prepar3D v4\\Backup", ""},
           {"", "C:\\Prepar3D v4 Copy", ""},
           {"", "C:\\My Prepar3D v4", ""},
           {"FSX", "D:\\Prepar3D v5", "P3Dv5"},
           {"P3Dv4", "D:\\Prepar3D v5", "P3Dv4"},
           {"", "", ""},
           {"", "\\\\", ""},
       }) {
    // One column drives both checks, so the encoding and the package simulator cannot come to
    // disagree unnoticed.
    EXPECT_EQ(SimulatorReadsUtf8(check.simulator, check.folder), !check.packages.empty())
        << check.simulator << " " << check.folder;
    EXPECT_EQ(PackageSimulatorFor(check.simulator, check.folder), check.packages)
        << check.simulator << " " << check.folder;
  }
}

}  // namespace
