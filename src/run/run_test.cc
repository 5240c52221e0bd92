// The built tool, started as an installer starts it: arguments, console
// lines, exit status and the files it leaves.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

// Compared byte for byte. The text opens with two line ends because the library folder, when one
// was given, is printed directly before it without a line end of its own.
const char kMissingLibraryNotice[] =
    "\r\n\r\nSorry, but I Can't find your 'Scenery.cfg' file, please add this to your scenery "
    "library manually\r\n";

// SampleBlock() and the conflict test spell this title out again, so a change here has to be made
// there too. The sample library must not hold it, or the first ADD would not append a section.
const char kTitle[] = "Sunset Valley";

// Gives a test a fresh library folder with an empty product folder inside. The tests write
// scenery.cfg themselves, since some need it missing, damaged or replaced by something else. The
// helpers keep two views of a path apart: LibraryPath() and BackupPath() are for this program's
// own file access, Visible() is for arguments and expected texts.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = ReadBytes(SCENERYREG_EXAMPLES_DIR "/scenery.cfg");
    // An empty sample would make many comparisons below pass or fail for the wrong reason, so the
    // fixture stops here and the test body does not run.
    ASSERT_FALSE(sample_.empty());
    std::filesystem::create_directory(folder_.Join("product"));
  }

  std::string LibraryPath() const { return folder_.Join("scenery.cfg"); }
  std::string BackupPath() const { return folder_.Join("product/scenery_beforeinstall.cfg"); }
  // Without a name this is the library folder itself, with no separator at its end; callers that
  // expect a path to scenery.cfg put FolderSeparator() between the two.
  std::string Visible(std::string_view name = "") const {
    return ToolVisiblePath(name.empty() ? folder_.path() : folder_.Join(name));
  }
  // The tool prints the folder it was started in, not the library folder or its own. This holds
  // for the tests here because they start the tool in folder_.path().
  std::string FirstLine() const {
    return "current Path is:" + Visible() + std::string(FolderSeparator()) + "\r\n";
  }

  // What an addition of kTitle in the product folder appends to the sample library.
  std::string SampleBlock() const {
    // The leading line end puts the head on a line of its own even after a library without a final
    // one. Area number and layer go one past those in the library: in the line-end test, one
    // section with layer 1 is followed by [Area.002] and Layer=2.
    return "\r\n[Area.008]\r\nTitle=Sunset Valley\r\nlocal=" + Visible("product") +
           "\r\nActive=TRUE\r\nLayer=8\r\n\r\n";
  }

  // The tool on the library and product folders of the fixture.
  ProcessResult Run(const std::string& mode, const std::string& title = kTitle) {
    return RunTool({Visible(), mode, Visible("product"), title}, folder_.path());
  }
  // The same with the product folder given exactly as the argument.
  ProcessResult RunWithProduct(const std::string& mode, const std::string& productArgument,
                               const std::string& title) {
    // For product folders that are relative, missing, malformed or not plain ASCII, where
    // Visible() would alter what the test wants to send.
    return RunTool({Visible(), mode, productArgument, title}, folder_.path());
  }

  TempFolder folder_;
  std::string sample_;
};

// With no argument there is no library folder to name, so the notice follows the first line
// directly; compare the next test, where the folder stands between them.
TEST_F(ToolTest, NoArgumentsPrintsStartFolderShowsNoticeAndFails) {
  const ProcessResult result = RunTool({}, folder_.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + kMissingLibraryNotice);
  EXPECT_EQ(result.errors, "");
}

TEST_F(ToolTest, MissingLibraryNoticeNamesTheFolderAndComesWhateverElseFailed) {
  // The keyword and both product details are wrong here as well, yet the missing library is what
  // gets reported, and the status stays 1.
  const ProcessResult result = RunTool({Visible("nowhere"), "DELETE", "", ""}, folder_.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + Visible("nowhere") + kMissingLibraryNotice);
}

TEST_F(ToolTest, LibraryThatIsThereButDoesNotOpenIsNotCalledMissing) {
  std::filesystem::create_directory(LibraryPath());  // a folder in the library's place
  // Errorcode=2 is expected for a library that cannot be opened, Errorcode=3 for one that is
  // refused for its size in the 2 GiB test. Neither may show the notice, which would tell the user
  // to add the product by hand.
  const ProcessResult result = RunWithProduct("ADD", Visible("product"), kTitle);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + "Error opening file: " + Visible() +
                               std::string(FolderSeparator()) + "scenery.cfg   Errorcode=2\r\n");
  EXPECT_EQ(result.errors, "");
  EXPECT_FALSE(PathExists(BackupPath()));
}

TEST_F(ToolTest, LibraryHeldByAnotherProgramIsNotCalledMissing) {
  WriteBytes(LibraryPath(), sample_);
  if (!HoldWithoutSharing(ToolVisiblePath(LibraryPath()))) {
    GTEST_SKIP() << "no program keeps others out of a file here";
  }
  const ProcessResult result = Run("ADD");
  // Let go before the checks, because ReadBytes below has to open the same file.
  ReleaseHeldFile();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + "Error opening file: " + Visible() +
                               std::string(FolderSeparator()) + "scenery.cfg   Errorcode=2\r\n");
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_);
  EXPECT_FALSE(PathExists(BackupPath()));
}

TEST_F(ToolTest, KeywordInAnyLetterCaseOnly) {
  // Blanks around a keyword and letters after it count as a wrong keyword. The two removals
  // succeed although the sample does not hold the product: nothing to remove is status 0, and a
  // backup is still made.
  struct {
    const char* mode;
    int exitCode;
  } const cases[] = {
      {"add", 0},  {"Add", 0},  {"ADD", 0},    {"remove", 0}, {"rEmOvE", 0},
      {" ADD", 1}, {"ADD ", 1}, {"ADDX", 1},   {"", 1},       {"skipit", 1},
  };
  for (const auto& c : cases) {
    WriteBytes(LibraryPath(), sample_);
    // A backup left by the case before would be taken for this one's: " ADD" comes after a
    // successful "rEmOvE" and must find none.
    std::filesystem::remove(BackupPath());
    const ProcessResult result = Run(c.mode);
    SCOPED_TRACE(std::string("mode '") + c.mode + "'");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, FirstLine());  // no message for a wrong keyword
    // A failed check stops the run before the editor: no backup, no change.
    EXPECT_EQ(PathExists(BackupPath()), c.exitCode == 0);
  }
}

TEST_F(ToolTest, ProductDetailsMustBePresentAndOnOneLine) {
  // Title and folder are each written as one line of a section, so a line end inside either would
  // split that line and is refused. The folder "Folder" does not exist, which by itself does not
  // stop an ADD.
  struct {
    const char* folder;
    const char* title;
    int exitCode;
  } const cases[] = {
      {"", "Title", 1},          {"Folder", "", 1},       {"", "", 1},
      {"Fol\nder", "Title", 1},  {"Folder", "Ti\rtle", 1}, {"Folder\r\n", "Title", 1},
      {"Folder", " ", 0},        // one blank is a title
  };
  for (const auto& c : cases) {
    WriteBytes(LibraryPath(), sample_);
    const ProcessResult result = RunWithProduct("ADD", c.folder, c.title);
    SCOPED_TRACE(std::string("folder '") + c.folder + "' title '" + c.title + "'");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, FirstLine());
    // Both sides are truth values: the library must be unchanged exactly when the run failed. The
    // row with the single blank as title is the one that changes it.
    EXPECT_EQ(ReadBytes(LibraryPath()) == sample_, c.exitCode != 0);
  }
}

TEST_F(ToolTest, AddAddRemoveRoundTrip) {
  WriteBytes(LibraryPath(), sample_);

  ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(result.errors, "");
  // The old bytes stay as a prefix and the section is appended. The backup checked next must hold
  // the library from before that change.
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + SampleBlock());
  EXPECT_EQ(ReadBytes(BackupPath()), sample_);

  // Registered already: a success that changes nothing.
  result = Run("add");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + SampleBlock());

  result = Run("REMOVE");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());
  // Two line ends remain: the one that ADD wrote before the head, which lies outside the section,
  // and the one that REMOVE puts where the section was. So a round trip does not give back the
  // exact old bytes.
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + "\r\n\r\n");
  // The backup still holds the library as the first run found it.
  EXPECT_EQ(ReadBytes(BackupPath()), sample_);
  // Nothing is left beside the library.
  EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
}

TEST_F(ToolTest, RemoveCutsAMiddleSectionAndBacksUp) {
  std::string library = sample_;
  const std::string sampleLine = "Local=Addon Scenery\\Harbour Island";
  // Points an existing section at the fixture's product folder, which exists and can therefore
  // take the backup. The title given to REMOVE is that section's own; with another one the run
  // would end with 98 instead of 0.
  library.replace(library.find(sampleLine), sampleLine.size(), "Local=" + Visible("product"));
  WriteBytes(LibraryPath(), library);
  const ProcessResult result = Run("Remove", "Harbour Island Airfield");
  EXPECT_EQ(result.exitCode, 0);
  const size_t head = library.find("[Area.006]");
  const size_t next = library.find("[Area.007]");
  // The cut runs from the section's head up to the next head, and one line end takes its place.
  // The sections after it keep their numbers: [Area.007] is not renamed to close the gap.
  EXPECT_EQ(ReadBytes(LibraryPath()),
            library.substr(0, head) + "\r\n" + library.substr(next));
  EXPECT_EQ(ReadBytes(BackupPath()), library);
}

TEST_F(ToolTest, ExistingBackupIsNeverRewritten) {
  WriteBytes(LibraryPath(), sample_);
  // Stands for the backup of an earlier installation. Overwriting it would lose the state from
  // before the product was first added, so ADD goes on and leaves it alone.
  WriteBytes(BackupPath(), "older library");
  EXPECT_EQ(Run("ADD").exitCode, 0);
  EXPECT_EQ(ReadBytes(BackupPath()), "older library");
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + SampleBlock());
}

TEST_F(ToolTest, MissingProductFolderStillAddsAndSaysThatNoBackupWasMade) {
  WriteBytes(LibraryPath(), sample_);
  const ProcessResult result = RunWithProduct("ADD", Visible("not here"), kTitle);
  // A missing backup is no failure: the status stays 0 and standard output holds just the first
  // line. The explanation goes to standard error, and the folder is not created to make room for a
  // backup.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(result.errors, "No backup of " + Visible() + std::string(FolderSeparator()) + "scenery.cfg was made: the product "
                           "folder '" + Visible("not here") + "' was not found.\r\n");
  EXPECT_EQ(ReadBytes(LibraryPath()),
            sample_ + "\r\n[Area.008]\r\nTitle=Sunset Valley\r\nlocal=" + Visible("not here") +
                "\r\nActive=TRUE\r\nLayer=8\r\n\r\n");
  EXPECT_FALSE(PathExists(folder_.Join("not here")));
}

// One run of the tool on a library: what it ends with, says and leaves.
struct OutcomeCase {
  const char* name;
  // "REMOVE long" is a mark of this table, not a keyword of the tool: the test sends REMOVE for
  // it, with the long title and folder.
  const char* mode;
  std::string library;
  int exitCode;
  std::string errors;  // "<lib>" stands for the library's path as the tool names it
  std::string after;   // the library afterwards; "=" for unchanged
  bool looksLikeALibrary = true;  // a backup is made of it (here: is told to be impossible)
};

// Goes on searching behind the inserted text, so a replacement that contains the mark is not
// replaced again. The mark must not be empty, as an empty one is found at every position and the
// loop would not end.
std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
  return text;
}

// The product "My Field" in the folder "Addon Scenery\Prod", not installed.
std::vector<OutcomeCase> OutcomeCases() {
  const std::string other = "[Area.001]\r\nTitle=Other\r\nLocal=Addon Scenery\\Other\r\n"
                            "Layer=2\r\nActive=TRUE";
  const std::string own = "Title=My Field\r\nLocal=Addon Scenery\\Prod\r\nLayer=3\r\nActive=TRUE";
  const std::string removed = "Nothing was removed from <lib>, because ";
  const std::string notALibrary =
      "the file does not look like a scenery library: it holds neither an area head numbered "
      "above 0 nor a Layer= above 0.\r\n";
  // The section that ADD writes for names this long, then the same 301 characters long
  // besides them.
  const std::string longTitle(153, 'T');
  // The first part has 18 characters, so 123 more make 141. The test below builds the same folder
  // and the same title of 153 characters again; a change here must be made there too.
  const std::string longFolder = "Addon Scenery\\Prod" + std::string(141 - 18, 'F');
  std::string longSection = "[Area.002]\r\nTitle=" + longTitle + "\r\nlocal=" + longFolder +
                            "\r\nActive=TRUE\r\nLayer=3\r\n\r\n";
  // The section is 346 characters long; without the title (153) and folder (141) 52 remain, and
  // one less gives 51.
  const size_t countedLength = longSection.size() - longTitle.size() - longFolder.size() - 1;
  // 12 characters of "Description=", 300 - 51 - 14 = 235 of filler and 2 of line end make 249.
  // With the 52 above, the section has 301 characters besides its names, which passes as the last
  // section of a file; one more "x" is refused.
  const std::string filler = "Description=" + std::string(300 - countedLength - 14, 'x') + "\r\n";
  // The limit before a following head, counted for 236 filler characters: 12 for the head line, 62
  // for the product's lines, 14 up to "Description=", 236 and 2 for the line end make 326. Less
  // the title (8) and folder (18) that is 300, which is cut; with 237 it is 301 and refused.
  // Refusals leave the library as it was and end with 1, while 98 marks a mismatch of title and
  // folder, whether or not a section was removed.
  return {
      {"glued head of its own section cut, the line before kept", "REMOVE",
       other + "[Area.002]\r\n" + own + "\r\n", 0, "", other + "\r\n"},
      {"glued head of the next section ends the cut", "REMOVE",
       "[Area.001]\r\n" + own + "[Area.002]\r\nTitle=Other\r\nLocal=Other\r\nLayer=2\r\n", 0,
       "", "\r\n[Area.002]\r\nTitle=Other\r\nLocal=Other\r\nLayer=2\r\n"},
      {"heads after a byte order mark and ^Z", "REMOVE",
       "\xEF\xBB\xBF[Area.001]\r\n" + own + "\r\n\x1a[Area.002]\r\nLayer=1\r\n", 0, "",
       "\xEF\xBB\xBF\r\n[Area.002]\r\nLayer=1\r\n"},
      {"a title holding a head where the section would end", "REMOVE",
       "[Area.001]\r\n" + own + "\r\nTitle=Hangar [Area.51]\r\nLocal=Other\r\n", 1,
       removed + "the bounds of the section that holds the folder line of 'Addon Scenery\\Prod' "
                 "(line 3) cannot be told for sure: line 6 holds a text like an area head inside "
                 "a title, a folder or another value.\r\n",
       "="},
      {"folder line before any head", "REMOVE", own + "\r\n" + other, 1,
       removed + "the folder line of 'Addon Scenery\\Prod' (line 2) stands before any area "
                 "head, so it belongs to no section that can be cut.\r\n",
       "="},
      {"section one past the limit", "REMOVE",
       other + "\r\n[Area.002]\r\n" + own + "\r\nDescription=" + std::string(237, 'x') +
           "\r\n[Area.003]\r\nLayer=4\r\n",
       1,
       removed + "the section [Area.002] (line 6), which holds the folder line of 'Addon "
                 "Scenery\\Prod' (line 8), is longer than 300 characters besides the product's "
                 "own title and folder, too long to be cut safely.\r\n",
       "="},
      {"section at the limit", "REMOVE",
       other + "\r\n[Area.002]\r\n" + own + "\r\nDescription=" + std::string(236, 'x') +
           "\r\n[Area.003]\r\nLayer=4\r\n",
       0, "", other + "\r\n\r\n[Area.003]\r\nLayer=4\r\n"},
      {"long names of the shape ADD writes, at the limit", "REMOVE long",
       other + "\r\n" + longSection + filler, 0, "", other + "\r\n\r\n"},
      {"long names, one past the limit", "REMOVE long", other + "\r\n" + longSection + "x" + filler,
       1,
       removed + "the section [Area.002] (line 6), which holds the folder line of '" + longFolder +
           "' (line 8), is longer than 300 characters besides the product's own title and "
           "folder, too long to be cut safely.\r\n",
       "="},
      {"ADD to an empty file", "ADD", "", 1,
       "Nothing was added to <lib>, because " + notALibrary, "=", false},
      {"ADD to a file that is no scenery library", "ADD", "hello\r\n", 1,
       "Nothing was added to <lib>, because " + notALibrary, "=", false},
      {"REMOVE from a file without layers that holds the folder", "REMOVE",
       "[Area.001]\r\n" + own.substr(0, own.find("Layer")), 1,
       removed + "the file does not look like a scenery library: it holds no Layer= above "
                 "0.\r\n",
       "=", false},
      {"REMOVE of a product that is not there from an empty file", "REMOVE", "", 0, "", "=",
       false},
      {"REMOVE of a folder registered under another title", "REMOVE",
       other + "\r\n[Area.002]\r\nTitle=Old\r\nLocal=Addon Scenery\\Prod\r\n", 98,
       "The section [Area.002] (line 6) of <lib> was removed: it holds the folder line of "
       "'Addon Scenery\\Prod' (line 8), although it does not carry the title 'My Field'.\r\n",
       other + "\r\n\r\n"},
      {"REMOVE of a title registered with another folder", "REMOVE",
       other + "\r\n[Area.002]\r\nTitle=My Field\r\nLocal=Elsewhere\r\n", 98,
       removed + "the title 'My Field' is registered there with another folder, and no line "
                 "names the folder 'Addon Scenery\\Prod'.\r\n",
       "="},
  };
}

TEST_F(ToolTest, ExitStatusZeroOnlyWhenDoneAndEveryOtherRunSaysWhy) {
  for (const OutcomeCase& c : OutcomeCases()) {
    SCOPED_TRACE(c.name);
    WriteBytes(LibraryPath(), c.library);
    // The product folder named here is not there, so no backup should arise in the fixture's own;
    // removing one keeps the cases independent all the same.
    std::filesystem::remove(BackupPath());
    const bool longNames = std::string(c.mode) == "REMOVE long";
    const std::string title = longNames ? std::string(153, 'T') : "My Field";
    const std::string folder =
        longNames ? "Addon Scenery\\Prod" + std::string(141 - 18, 'F') : "Addon Scenery\\Prod";
    // The product folder is relative to the tool's own folder, so it is not there.
    const ProcessResult result =
        RunWithProduct(longNames ? "REMOVE" : c.mode, folder, title);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, FirstLine());
    const std::string library = Visible() + std::string(FolderSeparator()) + "scenery.cfg";
    // Expected ahead of the case's own message, since the backup is tried before the library is
    // edited. A file that does not look like a library does not get that far, so there the line is
    // left out.
    const std::string noBackup = "No backup of " + library + " was made: the product folder '" +
                                 folder + "' was not found.\r\n";
    EXPECT_EQ(result.errors,
              (c.looksLikeALibrary ? noBackup : "") + Replaced(c.errors, "<lib>", library));
    EXPECT_EQ(ReadBytes(LibraryPath()), c.after == "=" ? c.library : c.after);
  }
}

TEST_F(ToolTest, ConflictsExitWith98AndExplainOnStandardError) {
  // The title is the product's but the folder is not. ADD cannot tell whether this is the same
  // product, so it changes nothing and ends with 98 rather than 1.
  const std::string sameName = "[Area.001]\r\nTitle=Sunset Valley\r\nLocal=Elsewhere\r\nLayer=1\r\n";
  WriteBytes(LibraryPath(), sameName);
  ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 98);
  EXPECT_EQ(result.output, FirstLine());
  EXPECT_EQ(result.errors,
            "Adding your Product to your FS scenery Library:\r\n\r\n\r\n\r\n"
            "Caution another product found using the same name: \r\n\r\n'Sunset Valley'\r\n\r\n"
            "But it is using another directory location\r\n"
            "Your scenery library has not been changed, because of this.\r\n");
  EXPECT_EQ(ReadBytes(LibraryPath()), sameName);

  const std::string productFolder = Visible("product");
  // The reverse conflict: the product's folder under another title. The second section gives the
  // REMOVE below a head at which its cut has to end.
  const std::string sameLocation = "[Area.001]\r\nTitle=Other\r\nLocal=" + productFolder +
                                   "\r\nLayer=1\r\n[Area.002]\r\nLayer=2\r\n";
  WriteBytes(LibraryPath(), sameLocation);
  result = Run("ADD");
  EXPECT_EQ(result.exitCode, 98);
  EXPECT_EQ(result.errors,
            "Adding your Product to your FS scenery Library:\r\n\r\n\r\n\r\n"
            "Caution another product found using the same product location: \r\n\r\n'" +
                productFolder +
                "'\r\n\r\nYour scenery library has not been changed, because of this.\r\n");
  EXPECT_EQ(ReadBytes(LibraryPath()), sameLocation);

  // REMOVE still takes out the section that holds the product's folder.
  result = Run("REMOVE");
  // Here 98 comes with a changed library: the section is found by its folder and cut, but its
  // title is 'Other' and not the one given.
  EXPECT_EQ(result.exitCode, 98);
  EXPECT_EQ(ReadBytes(LibraryPath()), "\r\n[Area.002]\r\nLayer=2\r\n");
}

TEST_F(ToolTest, ProductWhoseNameBeginsAnotherIsNotRegisteredByIt) {
  WriteBytes(LibraryPath(), sample_);
  // The sample holds "Addon Scenery\Harbour Island" and the title "Harbour Island Airfield". Both
  // arguments are beginnings of these, so a comparison by prefix would report the product as
  // registered or in conflict, and nothing would be appended.
  const ProcessResult result =
      RunWithProduct("ADD", "Addon Scenery\\Harbour", "Harbour Island");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadBytes(LibraryPath()),
            sample_ + "\r\n[Area.008]\r\nTitle=Harbour Island\r\nlocal=Addon Scenery\\Harbour"
                      "\r\nActive=TRUE\r\nLayer=8\r\n\r\n");
}

TEST_F(ToolTest, LineEndsAndHighBytesOfTheLibraryAreKept) {
  // The appended section ends its lines with "\r\n" whatever the library uses, and the existing
  // bytes are not converted. The third library holds single bytes above 0x7F that are not valid
  // UTF-8, so a pass through UTF-8 would damage them.
  const std::string libraries[] = {
      "[Area.001]\nTitle=Base\nLocal=Scenery\\Base\nLayer=1\n",        // LF only
      "[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1",    // no final line end
      "[Area.001]\r\nTitle=Ba\xe7\xe9\r\nLocal=Sc\xe8ne\\B\xff\r\nLayer=1\r\n",
  };
  for (const std::string& library : libraries) {
    WriteBytes(LibraryPath(), library);
    std::filesystem::remove(BackupPath());
    SCOPED_TRACE(library);
    // The arguments are UTF-8, but the library gets one byte per character: "\xc3\xa9" is written
    // as "\xe9". REMOVE has to convert the same way, or it would not find its own section again.
    ASSERT_EQ(RunWithProduct("ADD", "Caf\xc3\xa9 Field", "Caf\xc3\xa9").exitCode, 0);
    EXPECT_EQ(ReadBytes(LibraryPath()),
              library + "\r\n[Area.002]\r\nTitle=Caf\xe9\r\nlocal=Caf\xe9 Field\r\n"
                        "Active=TRUE\r\nLayer=2\r\n\r\n");
    ASSERT_EQ(RunWithProduct("REMOVE", "Caf\xc3\xa9 Field", "Caf\xc3\xa9").exitCode, 0);
    EXPECT_EQ(ReadBytes(LibraryPath()), library + "\r\n\r\n");
  }
}

TEST_F(ToolTest, WindowsStartUpExpandsAWildcardInAnArgument) {
  WriteBytes(LibraryPath(), sample_);
  ProcessOptions unquoted;
  // With quotes around it the pattern would reach the tool as typed on Windows too, and there
  // would be nothing to see.
  unquoted.unquotedArguments = true;
  const ProcessResult result =
      RunTool({Visible(), "ADD", Visible("product"), "scen*.cfg"}, folder_.path(), unquoted);
  EXPECT_EQ(result.exitCode, 0);
  // Matched in the folder the tool was started in; a POSIX shell would have expanded it.
  const std::string title = FolderSeparator() == "\\" ? "scenery.cfg" : "scen*.cfg";
  // Only the title line is checked. The pattern matches a single name, scenery.cfg, so the number
  // of arguments stays four and the rest of the run is an ordinary ADD.
  EXPECT_NE(ReadBytes(LibraryPath()).find("\r\nTitle=" + title + "\r\n"), std::string::npos);
}

// Windows' start-up expands a pattern that stands unquoted into the names that match it, in
// the folder the tool was started in, and each name is an argument of its own.
TEST_F(ToolTest, WindowsStartUpExpandsPatternsIntoTheNamesThatMatch) {
  if (FolderSeparator() != "\\") {
    GTEST_SKIP() << "a POSIX program gets its arguments as the shell made them";
  }
  // A second folder that "pro*" matches beside "product", so that one typed argument becomes two.
  ASSERT_TRUE(MakeFolder(folder_.Join("program")));
  WriteBytes(LibraryPath(), sample_);
  ProcessOptions unquoted;
  unquoted.unquotedArguments = true;
  // Two names: the product folder and the title.
  ProcessResult result = RunTool({Visible(), "ADD", "pro*"}, folder_.path(), unquoted);
  EXPECT_EQ(result.exitCode, 0);
  const std::string library = ReadBytes(LibraryPath());
  const std::string added = library.substr(sample_.size());
  // The order in which the names arrive is up to the file system, so either may become the folder
  // and the other the title.
  EXPECT_TRUE(added == "\r\n[Area.008]\r\nTitle=program\r\nlocal=product\r\nActive=TRUE\r\n"
                       "Layer=8\r\n\r\n" ||
              added == "\r\n[Area.008]\r\nTitle=product\r\nlocal=program\r\nActive=TRUE\r\n"
                       "Layer=8\r\n\r\n")
      << added;

  // A title given after such a pattern is left over as a fifth argument, which is no
  // placement: refused, rather than the product registered under a file's name.
  WriteBytes(LibraryPath(), sample_);
  // The tool receives five arguments: the library folder, ADD, the two matching names and 'Title'.
  // The fifth is read as the placement.
  result = RunTool({Visible(), "ADD", "pro*", "Title"}, folder_.path(), unquoted);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("'Title' is no placement for ADD"), std::string::npos)
      << result.errors;
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_);

  // A pattern that matches nothing arrives as typed.
  WriteBytes(LibraryPath(), sample_);
  result =
      RunTool({Visible(), "ADD", Visible("product"), "nothing*.here"}, folder_.path(), unquoted);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadBytes(LibraryPath()),
            sample_ + "\r\n[Area.008]\r\nTitle=nothing*.here\r\nlocal=" + Visible("product") +
                "\r\nActive=TRUE\r\nLayer=8\r\n\r\n");
}

// Started by its bare name, the tool has no folder of its own to go to unless one of that name
// stands in the folder it was started in: a relative library folder is taken from there.
TEST_F(ToolTest, ArgumentZeroAsABareName) {
  namespace fs = std::filesystem;
  const std::string bareName = fs::path(ToolPath()).filename().string();
  // The pass without the folder has to come first, because the other one creates it and it stays
  // for the rest of the test.
  for (const bool folderOfThatName : {false, true}) {
    SCOPED_TRACE(folderOfThatName ? "a folder of that name" : "no folder of that name");
    const std::string libraryFolder = folderOfThatName ? folder_.Join(bareName) : folder_.path();
    if (folderOfThatName) {
      ASSERT_TRUE(MakeFolder(libraryFolder));
    }
    // In the first pass both writes go to the same file. In the second there are two libraries,
    // and which of them changes shows where "." led.
    WriteBytes(LibraryPath(), sample_);
    WriteBytes(libraryFolder + "/scenery.cfg", sample_);
    const ProcessResult result =
        RunProgram(ToolPath(), bareName, {".", "ADD", "product", kTitle}, folder_.path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, FirstLine());
    EXPECT_EQ(ReadBytes(libraryFolder + "/scenery.cfg"),
              sample_ + "\r\n[Area.008]\r\nTitle=Sunset Valley\r\nlocal=product\r\n"
                        "Active=TRUE\r\nLayer=8\r\n\r\n");
    if (folderOfThatName) {
      EXPECT_EQ(ReadBytes(LibraryPath()), sample_);
    }
  }
}

// Lengths are 32-bit: a library of 2 GiB is refused as it is opened, before any byte of it is
// read (the file is sparse, so it costs no disk).
TEST_F(ToolTest, LibraryOf2GiBIsRefusedUnread) {
  WriteBytes(LibraryPath(), sample_);
  // 2^31 = 2147483648 bytes, one more than the largest signed 32-bit value, 2147483647: the
  // smallest length that does not fit.
  const std::uintmax_t length = std::uintmax_t{2} << 30;
  std::filesystem::resize_file(LibraryPath(), length);
  const ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine() + "Error opening file: " + Visible() +
                               std::string(FolderSeparator()) + "scenery.cfg   Errorcode=3\r\n");
  // Compares the length rather than the content, which would mean reading 2 GiB into memory.
  EXPECT_EQ(std::filesystem::file_size(LibraryPath()), length);
  EXPECT_FALSE(PathExists(BackupPath()));
  EXPECT_EQ(ListFolder(folder_.path()), "product\nscenery.cfg\n");
}

TEST_F(ToolTest, RelativeFoldersResolveFromTheToolsOwnFolder) {
  namespace fs = std::filesystem;
  fs::create_directory(folder_.Join("bin"));
  const std::string tool = folder_.Join("bin/" + fs::path(ToolPath()).filename().string());
  // Runs a copy in "bin", so that the tool's own folder and the folder it is started in differ.
  // Both "." and "product" are then taken from "bin", while the first line still names the start
  // folder.
  fs::copy_file(SCENERYREG_TOOL_PATH, tool);
  WriteBytes(folder_.Join("bin/scenery.cfg"), sample_);

  const ProcessResult result = RunProgram(ToolVisiblePath(tool), ToolVisiblePath(tool),
                                          {".", "ADD", "product", kTitle}, folder_.path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, FirstLine());  // the folder it was started in
  EXPECT_EQ(ReadBytes(folder_.Join("bin/scenery.cfg")),
            sample_ + "\r\n[Area.008]\r\nTitle=Sunset Valley\r\nlocal=product\r\n"
                      "Active=TRUE\r\nLayer=8\r\n\r\n");
  // A library in the start folder would mean that "." had been resolved before the tool moved to
  // its own folder.
  EXPECT_FALSE(PathExists(LibraryPath()));
}

TEST_F(ToolTest, RunWaitsForTheLockOfAnotherRun) {
  WriteBytes(LibraryPath(), sample_);
  EditLock other;
  // The test plays the other run: it takes the lock through the platform's own function and holds
  // it while the tool starts.
  ASSERT_EQ(LockForEditing(LibraryPath(), &other), kFileOk);
  ProcessOptions options;
  // Turns a tool that waits forever into a failed test instead of a hanging one.
  options.timeLimitSeconds = 60;
  options.whileRunning = [&](int) {
    // Long enough for a tool that ignored the lock to have written its backup and library, which
    // the two checks after it would then show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Still waiting: nothing written yet.
    EXPECT_EQ(ReadBytes(LibraryPath()), sample_);
    EXPECT_FALSE(PathExists(BackupPath()));
    other.Release();
  };
  const ProcessResult result =
      RunTool({Visible(), "ADD", Visible("product"), kTitle}, folder_.path(), options);
  // Called a second time after the callback's own call, so Release() has to accept a lock that is
  // already free.
  other.Release();
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadBytes(LibraryPath()), sample_ + SampleBlock());
}

TEST_F(ToolTest, TemporaryFilesOfKilledRunsAreRemoved) {
  WriteBytes(LibraryPath(), sample_);
  // Both folders are written to during a run, the product folder for the backup and the library
  // folder for the new library, so a killed run can leave a file in either. The readme.tmp files
  // must survive: the clean-up goes by the tool's own naming, not by an ending that other programs
  // use too.
  for (const std::string& folder : {folder_.path(), folder_.Join("product")}) {
    WriteBytes(folder + "/" + LeftoverTemporaryName(), "left by a killed run");
    WriteBytes(folder + "/readme.tmp", "the product's own");
  }
  const ProcessResult result = Run("ADD");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ListFolder(folder_.path()),
            "product\nreadme.tmp\nscenery.cfg\n");
  EXPECT_EQ(ListFolder(folder_.Join("product")), "readme.tmp\nscenery_beforeinstall.cfg\n");
}

}  // namespace
