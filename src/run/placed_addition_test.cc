// ADD with a placement, in-process and through the built tool: the layers
// moved to make room, the refusals that write nothing, and a product that is
// registered already staying where it is.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "library/placement.h"
#include "platform/platform.h"
#include "run/update.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

// Three sections on layers 1, 2 and 3, the second with a layer of two digits' room.
const char kLibrary[] =
    "[General]\r\nTitle=FS World\r\n\r\n"
    "[Area.001]\r\nTitle=Terrain\r\nLocal=Scenery\\World\r\nLayer=1\r\nActive=TRUE\r\n\r\n"
    "[Area.002]\r\nTitle=Mesh\r\nLocal=Addon Scenery\\Mesh\r\nLayer=2\r\nActive=TRUE\r\n\r\n"
    "[Area.003]\r\nTitle=Airport\r\nLocal=Addon Scenery\\Airport\r\nLayer=9\r\nActive=TRUE\r\n";

// Takes the layers as text so that a test can also write one such as 2.5. With "1", "2" and "9"
// the result equals kLibrary byte for byte.
std::string WithLayers(const std::string& one, const std::string& two, const std::string& three) {
  return "[General]\r\nTitle=FS World\r\n\r\n"
         "[Area.001]\r\nTitle=Terrain\r\nLocal=Scenery\\World\r\nLayer=" + one +
         "\r\nActive=TRUE\r\n\r\n"
         "[Area.002]\r\nTitle=Mesh\r\nLocal=Addon Scenery\\Mesh\r\nLayer=" + two +
         "\r\nActive=TRUE\r\n\r\n"
         "[Area.003]\r\nTitle=Airport\r\nLocal=Addon Scenery\\Airport\r\nLayer=" + three +
         "\r\nActive=TRUE\r\n";
}

// The number is fixed at 004 because the libraries it is appended to end with Area.003. Tests
// compare whole files, so the lowercase "local" key, the key order and the blank lines all count.
std::string Section(const std::string& productFolder, int layer) {
  return "\r\n[Area.004]\r\nTitle=Field\r\nlocal=" + productFolder + "\r\nActive=TRUE\r\nLayer=" +
         std::to_string(layer) + "\r\n\r\n";
}

class PlacedAdditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Failure notices must not wait for a key.
    DetachStandardInput();
    std::filesystem::create_directory(folder_.Join("product"));
    WriteBytes(LibraryPath(), kLibrary);
    request.libraryFolder = folder_.path();
    request.mode = "ADD";
    request.productFolder = folder_.Join("product");
    request.productTitle = "Field";
  }
  std::string LibraryPath() const { return folder_.Join("scenery.cfg"); }
  std::string BackupPath() const { return folder_.Join("product/scenery_beforeinstall.cfg"); }
  // A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
  void Place(const std::string& argument) {
    ASSERT_TRUE(ParsePlacement(argument, &request.placement));
  }

  TempFolder folder_;
  UpdateRequest request;
};

// One run on kLibrary; layersAfter follows the file's order: Terrain, Mesh, Airport.
struct PlacedCase {
  const char* placement;
  int newLayer;
  std::string layersAfter[3];
};

TEST_F(PlacedAdditionTest, MovesEveryLayerFromThePlaceUpAndTakesIt) {
  // The layers start as 1, 2 and 9. LAYER=2 takes 2, so 2 and 9 become 3 and 10. LAYER=5 is free,
  // yet Airport still goes to 10, because whatever is at or over the place moves. LAYER=40 is over
  // them all and moves nothing. BELOW=Mesh takes Mesh's own 2 and pushes Mesh up, while ABOVE=Mesh
  // takes 3 and leaves Mesh alone. No placement gives one more than the highest, 10.
  const PlacedCase cases[] = {
      {"", 10, {"1", "2", "9"}},
      {"LAYER=2", 2, {"1", "3", "10"}},
      {"layer=1", 1, {"2", "3", "10"}},
      {"LAYER=5", 5, {"1", "2", "10"}},
      {"LAYER=40", 40, {"1", "2", "9"}},
      {"BELOW=Mesh", 2, {"1", "3", "10"}},
      {"below=mesh", 2, {"1", "3", "10"}},
      {"ABOVE=Mesh", 3, {"1", "2", "10"}},
      {"ABOVE=Airport", 10, {"1", "2", "9"}},
      {"BELOW=Terrain", 1, {"2", "3", "10"}},
  };
  for (const PlacedCase& c : cases) {
    SCOPED_TRACE(c.placement);
    // Each case needs the library without the product, or ADD would find it registered and leave
    // it in place. The backup is removed so that the check below proves this run made it.
    WriteBytes(LibraryPath(), kLibrary);
    std::filesystem::remove(BackupPath());
    Place(c.placement);
    const UpdateOutcome outcome = UpdateSceneryLibrary(request);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(ReadBytes(LibraryPath()),
              WithLayers(c.layersAfter[0], c.layersAfter[1], c.layersAfter[2]) +
                  Section(request.productFolder, c.newLayer));
    EXPECT_EQ(ReadBytes(BackupPath()), kLibrary);
  }
}

TEST_F(PlacedAdditionTest, PlacementThatCannotBeMadeWritesNothing) {
  // A second section titled Mesh leaves ABOVE=Mesh without a single neighbour to stand next to.
  const std::string twice = std::string(kLibrary) +
                            "[Area.004]\r\nTitle=Mesh\r\nLocal=Other Mesh\r\nLayer=4\r\n";
  // Mesh on 2.5 stands in the way of both placements tried: LAYER=2 would have to move it up, and
  // BELOW=Mesh would have to take its layer.
  const std::string fraction = WithLayers("1", "2.5", "9");
  const struct {
    const char* placement;
    std::string library;
  } cases[] = {
      {"BELOW=Nowhere", kLibrary},
      {"ABOVE=Mesh", twice},
      {"LAYER=2", fraction},
      {"BELOW=Mesh", fraction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placement);
    WriteBytes(LibraryPath(), c.library);
    Place(c.placement);
    const UpdateOutcome outcome = UpdateSceneryLibrary(request);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(ReadBytes(LibraryPath()), c.library);
    // No backup either: the refusal comes before the first write.
    EXPECT_FALSE(AnythingAtPath(BackupPath()));
  }
}

// A layer below the place need not be a plain number: it does not move.
TEST_F(PlacedAdditionTest, LayerThatStaysNeedNotBePlain) {
  // ABOVE=Mesh resolves to 3, so only the 9 has to rise, to 10; the 1.5 is below the place and
  // keeps its text.
  const std::string library = WithLayers("1.5", "2", "9");
  WriteBytes(LibraryPath(), library);
  Place("ABOVE=Mesh");
  EXPECT_EQ(UpdateSceneryLibrary(request).exitStatus, 0);
  EXPECT_EQ(ReadBytes(LibraryPath()),
            WithLayers("1.5", "2", "10") + Section(request.productFolder, 3));
}

// Runs the built program instead of calling UpdateSceneryLibrary. Arguments pass through
// ToolVisiblePath, while the checks read the files through folder_'s own paths.
class PlacedToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(folder_.Join("product"));
    WriteBytes(folder_.Join("scenery.cfg"), kLibrary);
  }
  // An empty name gives the library folder itself.
  std::string Visible(std::string_view name = "") const {
    return ToolVisiblePath(name.empty() ? folder_.path() : folder_.Join(name));
  }
  ProcessResult Run(const std::string& mode, const std::string& placement) {
    return RunTool({Visible(), mode, Visible("product"), "Field", placement}, folder_.path());
  }
  TempFolder folder_;
};

TEST_F(PlacedToolTest, NoPlacementIsRefusedBeforeTheLibraryIsRead) {
  // Covers a missing value, zero, a negative, letters, a trailing space, misspelt or incomplete
  // words and a number that is too large.
  for (const char* typo : {"LAYER=", "LAYER=0", "LAYER=x", "LAYER=-3", "LAYER=2 ", "LAYR=2",
                           "BELOW=", "ABOVE", "top", "LAYER=100000000"}) {
    SCOPED_TRACE(typo);
    const ProcessResult result = Run("ADD", typo);
    EXPECT_EQ(result.exitCode, 1);
    // The message tells this refusal from a title that is not found, which ends with 1 as well.
    EXPECT_NE(result.errors.find("is no placement for ADD"), std::string::npos) << result.errors;
    EXPECT_EQ(ReadBytes(folder_.Join("scenery.cfg")), kLibrary);
    EXPECT_FALSE(AnythingAtPath(folder_.Join("product/scenery_beforeinstall.cfg")));
  }
}

// The runs build on one another, so their order matters. The first puts Field on 2 and raises Mesh
// to 3 and Airport to 10; the later ADD runs must leave that file alone.
TEST_F(PlacedToolTest, RegisteredProductStaysWhereItIsAndSaysWhere) {
  ProcessResult result = Run("ADD", "BELOW=Mesh");
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const std::string placed = ReadBytes(folder_.Join("scenery.cfg"));

  // Just below Mesh already: nothing to tell.
  result = Run("ADD", "BELOW=Mesh");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.errors, "");
  result = Run("ADD", "LAYER=2");
  EXPECT_EQ(result.errors, "");

  // Airport is on 10 by now and Field on 2, so Field is not above it. That is told on standard
  // error, but the exit code stays 0.
  result = Run("ADD", "ABOVE=Airport");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.errors.find("'Field' is registered in "), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("in [Area.004] on layer 2, and stays there: it was not moved "
                               "just above 'Airport'."),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(ReadBytes(folder_.Join("scenery.cfg")), placed);

  // A typo is refused even then, and REMOVE ignores a fifth argument.
  EXPECT_EQ(Run("ADD", "BELOW=Mesa").exitCode, 1);
  // This run has to come last, as it cuts the section the runs before it rely on.
  EXPECT_EQ(Run("REMOVE", "nonsense").exitCode, 0);
  EXPECT_EQ(ReadBytes(folder_.Join("scenery.cfg")).find("Title=Field"), std::string::npos);
}

}  // namespace
