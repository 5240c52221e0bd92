// CHECK and REPAIR through the built tool: a small library a case, folders
// that are there or gone, and what REPAIR cuts, keeps and copies.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/process.h"
#include "testing/finding_lines.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The library lives in "sim" of a scratch folder that has a "dosdevices" folder of its
// own (so that, on Linux, it stands for a wine prefix without a Q: drive), beside the
// product folders "Good" (with a scenery subfolder), "Bgl" (with a .bgl file) and
// "Empty". In a library text <dir> stands for the scratch folder as the tool sees it.
class LibraryHealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"sim", "dosdevices", "Good", "Good/scenery", "Bgl", "Empty",
                               "Field", "Field/scenery"}) {
      ASSERT_TRUE(MakeFolder(folder_.Join(folder))) << folder;
    }
    WriteBytes(folder_.Join("Bgl/airport.BGL"), "bgl");
  }

  std::string Visible(const std::string& name) const { return ToolVisiblePath(folder_.Join(name)); }
  std::string LibraryPath() const { return folder_.Join("sim/scenery.cfg"); }
  std::string ShownLibrary() const {
    return Visible("sim") + std::string(FolderSeparator()) + "scenery.cfg";
  }
  std::string Expand(const std::string& text) const {
    return Replaced(text, "<dir>", ToolVisiblePath(folder_.path()));
  }
  void WriteLibrary(const std::string& text) { WriteBytes(LibraryPath(), Expand(text)); }
  ProcessResult Run(const std::string& keyword) {
    return RunTool({Visible("sim"), keyword}, folder_.path());
  }

  // "<where> <kind>" of each line of the tool's output, after checking the file field.
  std::vector<std::string> Findings(const std::string& output) const {
    std::vector<std::string> findings;
    for (const FindingLine& line : FindingLines(output)) {
      EXPECT_TRUE(line.file == ShownLibrary() || line.file == ShownLibrary() + ".sceneryreg-old")
          << line.file;
      findings.push_back(line.where + " " + line.kind);
    }
    return findings;
  }

  TempFolder folder_;
};

std::string Area(const std::string& number, const std::string& folder, int layer) {
  return "[Area." + number + "]\r\nTitle=Product " + number + "\r\nLocal=" + folder +
         "\r\nLayer=" + std::to_string(layer) + "\r\nActive=TRUE\r\n\r\n";
}

const std::string kHealthy = "[General]\r\nTitle=FS\r\n\r\n" + Area("001", "<dir>/Good", 1) +
                             Area("002", "<dir>/Bgl", 2) + Area("003", "Scenery\\World", 3);

struct HealthCase {
  const char* name;
  std::string library;
  std::vector<std::string> findings;
};

TEST_F(LibraryHealthTest, CheckFindsEachKindAtItsSectionAndWritesNothing) {
  const HealthCase cases[] = {
      {"healthy", kHealthy, {}},
      {"missing folder", kHealthy + Area("004", "<dir>/Gone", 4), {"[Area.004] missing-folder"}},
      {"missing folder below a file", kHealthy + Area("004", "<dir>/Bgl/airport.BGL/x", 4),
       {"[Area.004] missing-folder"}},
      {"drive missing", kHealthy + Area("004", "Q:\\Addons\\Field", 4),
       {"[Area.004] drive-missing"}},
      {"duplicate area", kHealthy + Area("03", "<dir>/Field", 4),
       {"[Area.003] duplicate-area", "[Area.03] duplicate-area"}},
      {"duplicate layer", kHealthy + Area("004", "<dir>/Field", 2),
       {"[Area.002] duplicate-layer", "[Area.004] duplicate-layer"}},
      {"registered twice", kHealthy + Area("004", "<dir>/Good/", 4),
       {"[Area.001] registered-twice", "[Area.004] registered-twice"}},
      {"scenery subfolder", kHealthy + Area("004", "<dir>/Good/scenery", 4),
       {"[Area.004] scenery-subfolder", "[Area.004] no-scenery-subfolder"}},
      {"no scenery subfolder", kHealthy + Area("004", "<dir>/Empty", 4),
       {"[Area.004] no-scenery-subfolder"}},
      {"missing key", kHealthy + "[Area.004]\r\nTitle=No folder\r\nLayer=4\r\n",
       {"[Area.004] missing-key"}},
      {"unreadable line", "junk\r\n" + kHealthy, {"line 1 unreadable-line"}},
  };
  for (const HealthCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLibrary(c.library);
    const auto before = ListTreeWithBytes(folder_.path());
    const ProcessResult check = Run("CHECK");
    EXPECT_EQ(check.exitCode, c.findings.empty() ? 0 : 2) << check.errors;
    EXPECT_EQ(Findings(check.output), c.findings);
    EXPECT_EQ(ListTreeWithBytes(folder_.path()), before);
  }
}

TEST_F(LibraryHealthTest, CheckTellsALeftoverCopy) {
  WriteLibrary(kHealthy);
  WriteBytes(LibraryPath() + ".sceneryreg-old", "old");
  const ProcessResult check = Run("check");
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_EQ(Findings(check.output), std::vector<std::string>{"line 1 leftover-copy"});
}

TEST_F(LibraryHealthTest, ALibraryThatCannotBeReadGivesOne) {
  for (const bool folderInItsPlace : {false, true}) {
    SCOPED_TRACE(folderInItsPlace ? "a folder named scenery.cfg" : "no scenery.cfg");
    if (folderInItsPlace) {
      ASSERT_TRUE(MakeFolder(LibraryPath()));
    }
    for (const char* keyword : {"CHECK", "REPAIR"}) {
      const ProcessResult run = Run(keyword);
      EXPECT_EQ(run.exitCode, 1) << keyword;
      EXPECT_EQ(run.output, "") << keyword;
      EXPECT_NE(run.errors, "") << keyword;
    }
  }
}

// The copy REPAIR keeps: the one file named <name>_beforerepair_<stamp>.cfg in the folder.
std::string RepairCopyName(const std::string& folder) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("scenery_beforerepair_")) {
      EXPECT_EQ(found, "") << "two copies";
      found = name;
    }
  }
  return found;
}

TEST_F(LibraryHealthTest, RepairCutsExactlyTheMissingFolderSectionsAndKeepsACopy) {
  const std::string gone = Area("004", "<dir>/Gone", 4);
  const std::string gone2 = "[Area.006]\r\nLocal=<dir>/Gone2\r\n";
  const std::string usb = Area("005", "Q:\\Addons\\Field", 5);
  const std::string library = kHealthy + gone + usb + gone2;
  WriteLibrary(library);
  const ProcessResult repair = Run("Repair");
  EXPECT_EQ(repair.exitCode, 0) << repair.errors;
  EXPECT_EQ(Findings(repair.output),
            (std::vector<std::string>{"[Area.004] removed", "[Area.006] removed"}));
  EXPECT_EQ(ReadBytes(LibraryPath()), Expand(kHealthy + usb));

  const std::string copy = RepairCopyName(folder_.Join("sim"));
  ASSERT_NE(copy, "");
  EXPECT_EQ(copy.size(), std::string("scenery_beforerepair_YYYYMMDD-HHMMSS.cfg").size()) << copy;
  EXPECT_EQ(ReadBytes(folder_.Join("sim/" + copy)), Expand(library));

  // What is left is found again, the drive that does not answer among it, never cut.
  const ProcessResult check = Run("CHECK");
  EXPECT_EQ(check.exitCode, 2);
  EXPECT_EQ(Findings(check.output), std::vector<std::string>{"[Area.005] drive-missing"});
  const ProcessResult again = Run("REPAIR");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(ReadBytes(LibraryPath()), Expand(kHealthy + usb));
}

TEST_F(LibraryHealthTest, RepairWithNothingToCutWritesNothing) {
  WriteLibrary(kHealthy + Area("004", "<dir>/Empty", 4));
  const auto before = ListTreeWithBytes(folder_.path());
  const ProcessResult repair = Run("REPAIR");
  EXPECT_EQ(repair.exitCode, 0) << repair.errors;
  EXPECT_EQ(repair.output, "");
  EXPECT_EQ(ListTreeWithBytes(folder_.path()), before);
}

TEST_F(LibraryHealthTest, TheCopyNeverTakesTheNameOfAFileThatIsThere) {
  const std::string library = Expand(kHealthy + Area("004", "<dir>/Gone", 4));
  WriteBytes(LibraryPath(), library);
  // Names go by the second: the two first names of this second are taken.
  const std::string stem = "scenery_beforerepair_" + LocalTimeStamp();
  WriteBytes(folder_.Join("sim/" + stem + ".cfg"), "taken");
  WriteBytes(folder_.Join("sim/" + stem + "-2.cfg"), "taken");
  const ProcessResult repair = Run("REPAIR");
  ASSERT_EQ(repair.exitCode, 0) << repair.errors;
  EXPECT_EQ(ReadBytes(folder_.Join("sim/" + stem + ".cfg")), "taken");
  EXPECT_EQ(ReadBytes(folder_.Join("sim/" + stem + "-2.cfg")), "taken");
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Join("sim"))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("scenery_beforerepair_") && ReadBytes(entry.path().string()) != "taken")
      copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1U);
  EXPECT_EQ(ReadBytes(folder_.Join("sim/" + copies[0])), library);
  // Made within the same second, it takes the next free name; else the next second's first.
  if (copies[0].starts_with(stem)) {
    EXPECT_EQ(copies[0], stem + "-3.cfg");
  }
}

}  // namespace
