// FS2004's NewScenery.cfg, which the simulator puts in the place of scenery.cfg at its next
// start: an editing run edits it beside scenery.cfg, all or nothing, and STATUS answers for it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/update.h"
#include "testing/fault_injection.h"
#include "testing/process.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

// The section that an addition of "New Field" in folder appends as that area and layer.
std::string Added(int area, int layer, const std::string& folder) {
  const std::string number = std::to_string(area);
  return "\r\n[Area." + std::string(3 - number.size(), '0') + number +
         "]\r\nTitle=New Field\r\nlocal=" + folder + "\r\nActive=TRUE\r\nLayer=" +
         std::to_string(layer) + "\r\n\r\n";
}

// A library of two sections besides the product's, whose highest area and layer differ
// from kSampleLibrary's.
const std::string kPendingLibrary =
    "[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1\r\nActive=TRUE\r\n"
    "[Area.004]\r\nTitle=Lake\r\nLocal=Addon\\Lake\r\nLayer=6\r\nActive=TRUE\r\n";

class PendingLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetachStandardInput();  // the failure notices must not wait for a key
    std::filesystem::create_directory(folder_.Join("product"));
    request.libraryFolder = folder_.path();
    request.mode = "ADD";
    request.productFolder = folder_.Join("product");
    request.productTitle = "New Field";
  }
  void TearDown() override { ClearFaults(); }

  // The product's own section, between the others, with the folder given.
  std::string Holding(const std::string& library, const std::string& title,
                      const std::string& folder) const {
    return library + "[Area.009]\r\nTitle=" + title + "\r\nLocal=" + folder +
           "\r\nLayer=9\r\nActive=TRUE\r\n[Area.010]\r\nTitle=Last\r\nLocal=Last\r\nLayer=10\r\n";
  }
  // What a cut of Holding's product section leaves.
  static std::string Cut(const std::string& library) {
    return library + "\r\n[Area.010]\r\nTitle=Last\r\nLocal=Last\r\nLayer=10\r\n";
  }

  std::string Library() const { return folder_.Join("scenery.cfg"); }
  std::string Product() const { return folder_.Join("product"); }

  TempFolder folder_;
  UpdateRequest request;
};

struct PendingCase {
  const char* name;
  const char* mode;
  const char* pendingName;  // "" for a library without NewScenery.cfg
  std::string library;      // <product> stands for the product folder
  std::string pending;
  int32_t exitStatus;
  std::string libraryAfter;
  std::string pendingAfter;
};

std::string WithProduct(std::string text, const std::string& product) {
  for (size_t at = text.find("<product>"); at != std::string::npos; at = text.find("<product>"))
    text.replace(at, 9, product);
  return text;
}

TEST_F(PendingLibraryTest, EditsEveryFileTheSimulatorReadsOrNone) {
  const std::string product = "<product>";
  const std::string sample = kSampleLibrary;
  const std::string elsewhere = "Scenery\\Elsewhere";
  const PendingCase cases[] = {
      {"ADD without NewScenery.cfg", "ADD", "", sample, "", 0,
       sample + Added(2, 2, product), ""},
      // Each file gets its own area number and layer.
      {"ADD with NewScenery.cfg", "ADD", "NewScenery.cfg", sample, kPendingLibrary, 0,
       sample + Added(2, 2, product), kPendingLibrary + Added(5, 7, product)},
      {"ADD with newscenery.cfg", "ADD", "newscenery.cfg", sample, kPendingLibrary, 0,
       sample + Added(2, 2, product), kPendingLibrary + Added(5, 7, product)},
      // A conflict in either file leaves both as they were.
      {"ADD, title with another folder in NewScenery.cfg only", "ADD", "NewScenery.cfg", sample,
       Holding(kPendingLibrary, "New Field", elsewhere), 98, sample,
       Holding(kPendingLibrary, "New Field", elsewhere)},
      {"ADD, folder with another title in scenery.cfg only", "ADD", "NewScenery.cfg",
       Holding(sample, "Other Field", product), kPendingLibrary, 98,
       Holding(sample, "Other Field", product), kPendingLibrary},
      {"ADD, registered in NewScenery.cfg alone", "ADD", "NewScenery.cfg", sample,
       Holding(kPendingLibrary, "New Field", product), 0, sample + Added(2, 2, product),
       Holding(kPendingLibrary, "New Field", product)},
      {"REMOVE from both", "REMOVE", "NewScenery.cfg", Holding(sample, "New Field", product),
       Holding(kPendingLibrary, "New Field", product), 0, Cut(sample), Cut(kPendingLibrary)},
      {"REMOVE without NewScenery.cfg", "REMOVE", "", Holding(sample, "New Field", product), "",
       0, Cut(sample), ""},
      // Each file is cut as a library alone is: the product's folder under another title
      // is cut and told with 98, and the other file is cut all the same.
      {"REMOVE, another title in NewScenery.cfg", "REMOVE", "NewScenery.cfg",
       Holding(sample, "New Field", product), Holding(kPendingLibrary, "Other Field", product),
       98, Cut(sample), Cut(kPendingLibrary)},
  };
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder scratch;
    request.libraryFolder = scratch.path();
    request.productFolder = scratch.Join("product");
    request.mode = c.mode;
    std::filesystem::create_directory(request.productFolder);
    const std::string pendingPath = scratch.Join(c.pendingName);
    WriteBytes(scratch.Join("scenery.cfg"), WithProduct(c.library, request.productFolder));
    if (*c.pendingName != '\0')
      WriteBytes(pendingPath, WithProduct(c.pending, request.productFolder));

    const UpdateOutcome outcome = UpdateSceneryLibrary(request);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(ReadBytes(scratch.Join("scenery.cfg")),
              WithProduct(c.libraryAfter, request.productFolder));
    if (*c.pendingName == '\0') {
      // None is ever made where there was none.
      EXPECT_EQ(ListFolder(scratch.path()), "product\nscenery.cfg\n");
      EXPECT_FALSE(PathExists(scratch.Join("product/newscenery_beforeinstall.cfg")));
    } else {
      EXPECT_EQ(ReadBytes(pendingPath), WithProduct(c.pendingAfter, request.productFolder));
      // Each file's backup is what it held before.
      EXPECT_EQ(ReadBytes(scratch.Join("product/newscenery_beforeinstall.cfg")),
                WithProduct(c.pending, request.productFolder));
    }
    EXPECT_EQ(ReadBytes(scratch.Join("product/scenery_beforeinstall.cfg")),
              WithProduct(c.library, request.productFolder));
  }
}

TEST_F(PendingLibraryTest, TwoSpellingsOfNewSceneryEndTheRunUntouched) {
  WriteBytes(Library(), kSampleLibrary);
  WriteBytes(folder_.Join("NewScenery.cfg"), kPendingLibrary);
  WriteBytes(folder_.Join("NEWSCENERY.CFG"), kPendingLibrary);
  if (ListFolder(folder_.path()) != "NEWSCENERY.CFG\nNewScenery.cfg\nproduct\nscenery.cfg\n")
    GTEST_SKIP() << "this file system has no names that differ only in letter case";
  for (const char* mode : {"ADD", "REMOVE"}) {
    SCOPED_TRACE(mode);
    request.mode = mode;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("differ only in letter case"), std::string::npos) << told;
    EXPECT_EQ(ReadBytes(Library()), kSampleLibrary);
    EXPECT_EQ(ReadBytes(folder_.Join("NewScenery.cfg")), kPendingLibrary);
    EXPECT_EQ(ReadBytes(folder_.Join("NEWSCENERY.CFG")), kPendingLibrary);
    EXPECT_EQ(ListFolder(Product()), "");
  }
}

TEST_F(PendingLibraryTest, WriteFailingOnTheSecondFileNamesTheFileThatChanged) {
  WriteBytes(Library(), kSampleLibrary);
  WriteBytes(folder_.Join("NewScenery.cfg"), kPendingLibrary);
  // Backups there already: the only files written are the two libraries.
  WriteBytes(folder_.Join("product/scenery_beforeinstall.cfg"), "earlier");
  WriteBytes(folder_.Join("product/newscenery_beforeinstall.cfg"), "earlier");
  ArmFault(FaultPoint::kCreateTemporary, 1, 1000);
  ::testing::internal::CaptureStderr();
  const UpdateOutcome outcome = UpdateSceneryLibrary(request);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.exitStatus, 1);
  // NewScenery.cfg is written first, and wholly; scenery.cfg is left as it was.
  EXPECT_EQ(ReadBytes(folder_.Join("NewScenery.cfg")), kPendingLibrary + Added(5, 7, Product()));
  EXPECT_EQ(ReadBytes(Library()), kSampleLibrary);
  const std::string pendingPath = request.libraryFolder + std::string(FolderSeparator()) +
                                  "NewScenery.cfg";
  EXPECT_NE(told.find("Not every file of the library could be edited; " + pendingPath +
                      " has been changed."),
            std::string::npos)
      << told;
}

// STATUS through the built tool answers for the file FS2004 reads from its next start.
TEST_F(PendingLibraryTest, StatusAnswersForNewSceneryWhereThereIsOne) {
  const std::string product = ToolVisiblePath(Product());
  const std::string registered =
      "[Area.001]\r\nTitle=New Field\r\nLocal=" + product + "\r\nLayer=1\r\nActive=TRUE\r\n";
  struct {
    const char* name;
    std::string library;
    std::string pending;  // "" for none
    int exitCode;
    const char* answering;  // the file named on the second line; "" for none
  } const cases[] = {
      {"scenery.cfg alone, registered", registered, "", 0, "scenery.cfg"},
      {"registered in NewScenery.cfg alone", kSampleLibrary, registered, 0, "NewScenery.cfg"},
      {"registered in scenery.cfg alone", registered, kSampleLibrary, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_.Join("NewScenery.cfg"));
    WriteBytes(Library(), c.library);
    if (!c.pending.empty()) WriteBytes(folder_.Join("NewScenery.cfg"), c.pending);
    const ProcessResult result =
        RunTool({ToolVisiblePath(folder_.path()), "STATUS", product, "New Field"},
                folder_.path());
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
    const std::string second = result.output.substr(result.output.find("\r\n") + 2);
    EXPECT_EQ(second, *c.answering == '\0'
                          ? ""
                          : "[Area.001]\tLayer=1\tActive=TRUE\t" +
                                ToolVisiblePath(folder_.Join(c.answering)) + "\r\n");
    EXPECT_EQ(ListFolder(Product()), "");
  }
}

}  // namespace
