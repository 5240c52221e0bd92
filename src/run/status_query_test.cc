// STATUS through the built tool: the answer, the section line, and that
// nothing is written.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "run/status_query.h"
#include "testing/fault_injection.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(folder_.Join("product")); }

  std::string Visible(std::string_view name = "") const {
    return ToolVisiblePath(name.empty() ? folder_.path() : folder_.Join(name));
  }
  std::string FirstLine() const {
    return "current Path is:" + Visible() + std::string(FolderSeparator()) + "\r\n";
  }

  ProcessResult Status(const std::string& title, const std::string& extra = "") {
    std::vector<std::string> arguments = {Visible(), "status", Visible("product"), title};
    if (!extra.empty()) arguments.push_back(extra);
    return RunTool(arguments, folder_.path());
  }

  TempFolder folder_;
};

struct StatusCase {
  const char* name;
  std::string library;  // <product> stands for the product folder as the tool sees it
  int exitCode;
  std::string sectionLine;  // the second line on standard output up to the file's path; "" for none
  bool errors;              // something is told on standard error
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(StatusTest, TellsWhatAnAdditionWouldFindAndWritesNothing) {
  const std::string base = "[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1\r\n";
  const StatusCase cases[] = {
      {"registered", base + "[Area.002]\r\nTitle=Field\r\nLocal=<product>\r\nLayer=7\r\n"
                            "Active=FALSE\r\n",
       0, "[Area.002]\tLayer=7\tActive=FALSE", false},
      // Matched as ADD matches: title letter case, the folder's trailing separator.
      {"registered, other letter case",
       base + "[Area.12]\r\nTITLE=field\r\nlocal=<product>\\\r\nActive=TRUE  \r\nLayer= 3\r\n",
       0, "[Area.12]\tLayer=3\tActive=TRUE", false},
      {"registered last, without Active",
       base + "[Area.002]\r\nTitle=Field\r\nLocal=<product>\r\nLayer=2", 0,
       "[Area.002]\tLayer=2\tActive=", false},
      {"not registered", base, 2, "", false},
      {"title with another folder",
       base + "[Area.002]\r\nTitle=Field\r\nLocal=Elsewhere\r\nLayer=2\r\n", 98, "", true},
      {"folder with another title",
       base + "[Area.002]\r\nTitle=Other\r\nLocal=<product>\r\nLayer=2\r\n", 98, "", true},
      {"no scenery library", "just some text\r\n", 1, "", true},
      {"UTF-16 library", std::string("\xFF\xFE[\0A\0", 6), 1, "", true},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(folder_.Join("scenery.cfg"), Replaced(c.library, "<product>", Visible("product")));
    const auto before = ListTreeWithBytes(folder_.path());
    // A fifth argument is no placement for STATUS, and is ignored.
    const ProcessResult result = Status("Field", "nonsense");
    EXPECT_EQ(result.exitCode, c.exitCode);
    // The line ends with the full path of the file that answered.
    EXPECT_EQ(result.output,
              FirstLine() + (c.sectionLine.empty()
                                 ? ""
                                 : c.sectionLine + "\t" + Visible("scenery.cfg") + "\r\n"));
    EXPECT_EQ(result.errors.empty(), !c.errors) << result.errors;
    EXPECT_EQ(ListTreeWithBytes(folder_.path()), before);
  }
}

TEST_F(StatusTest, ConflictIsExplainedAsAnAdditionExplainsIt) {
  WriteBytes(folder_.Join("scenery.cfg"),
             "[Area.001]\r\nTitle=Field\r\nLocal=Elsewhere\r\nLayer=1\r\n");
  const ProcessResult status = Status("Field");
  const ProcessResult addition =
      RunTool({Visible(), "ADD", Visible("product"), "Field"}, folder_.path());
  EXPECT_EQ(status.exitCode, 98);
  EXPECT_EQ(addition.exitCode, 98);
  EXPECT_EQ(status.errors, addition.errors);
}

TEST_F(StatusTest, CannotTellWithoutALibraryOrProductDetails) {
  ProcessResult result = Status("Field");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Sorry, but I Can't find your 'Scenery.cfg' file"),
            std::string::npos);
  EXPECT_FALSE(AnythingAtPath(folder_.Join("scenery.cfg")));

  WriteBytes(folder_.Join("scenery.cfg"), "[Area.001]\r\nTitle=Base\r\nLocal=B\r\nLayer=1\r\n");
  result = Status("");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, FirstLine());
}

// A title that the library cannot hold cannot be registered there: 1, as ADD refuses it,
// not 2.
TEST_F(StatusTest, TitleTheLibraryCannotHoldIsNoAnswer) {
  WriteBytes(folder_.Join("scenery.cfg"), "[Area.001]\r\nTitle=Base\r\nLocal=B\r\nLayer=1\r\n");
  const ProcessResult result = Status("\xC5\x81\xC3\xB3\x64\xC5\xBA");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("U+0141"), std::string::npos) << result.errors;
}

// Under the lock that editing runs hold, so that a rewrite in place is never read half done:
// a lock that another run keeps is waited for, then the answer is 1, not a guess.
TEST(StatusQueryTest, LibraryLockedByAnotherRunIsNotRead) {
  DetachStandardInput();
  TempFolder folder;
  const std::string library = folder.Join("scenery.cfg");
  WriteBytes(library, "[Area.001]\r\nTitle=Field\r\nLocal=Scenery\\Field\r\nLayer=1\r\n");
  UpdateRequest request;
  request.libraryFolder = folder.path();
  request.mode = "STATUS";
  request.productFolder = "Scenery\\Field";
  request.productTitle = "Field";
  ASSERT_EQ(QueryRegistration(request).exitStatus, 0);

  EditLock other;
  ASSERT_EQ(LockForEditing(library, &other), kFileOk);
  ASSERT_TRUE(other.held());
  ShortenEditLockWait(300);
  EXPECT_EQ(QueryRegistration(request).exitStatus, 1);
  other.Release();
  EXPECT_EQ(QueryRegistration(request).exitStatus, 0);
  ClearFaults();

  // A library that cannot be read is told by a notice, shown with no lock held.
  bool lockedAtTheNotice = true;
  SetNoticeHook([&] {
    EditLock another;
    lockedAtTheNotice = LockForEditing(library, &another) != kFileOk || !another.held();
  });
  ShortenEditLockWait(50);
  ArmFault(FaultPoint::kRead);
  EXPECT_EQ(QueryRegistration(request).exitStatus, 1);
  EXPECT_FALSE(lockedAtTheNotice);
  ClearFaults();
}

}  // namespace
