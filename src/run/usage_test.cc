// /?, -h, --help and --version through the built tool.
#include <string>

#include <gtest/gtest.h>

#include "testing/process.h"
#include "testing/temp_folder.h"

namespace {

// Each spelling gets its own run of the tool and must exit 0 with nothing on standard error; the
// trace names the spelling that failed.
TEST(UsageTest, HelpAloneAnswersAtOnceWithoutLookingForALibrary) {
  TempFolder folder;
  for (const char* request : {"/?", "-h", "--help", "--version"}) {
    SCOPED_TRACE(request);
    ProcessOptions options;
    // As typed at a prompt: the runtime's start-up splits the line and expands wildcards.
    options.unquotedArguments = true;
    options.timeLimitSeconds = 20;
    const ProcessResult run = RunTool({request}, folder.path(), options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.find("current Path is:"), std::string::npos);
    if (std::string(request) == "--version") {
      // The version must be the whole output, so usage text printed along with it fails here.
      EXPECT_EQ(run.output, "sceneryreg " SCENERYREG_VERSION "\r\n");
    } else {
      // Fragments are enough for the three help spellings, which leaves the other wording free to
      // change.
      for (const char* form : {"ADD|REMOVE|STATUS", "CHECK|REPAIR", "LIST", "pkg:<name>",
                               "docs/reference.md", "Exit status"}) {
        EXPECT_NE(run.output.find(form), std::string::npos) << form;
      }
    }
  }
}

TEST(UsageTest, HelpAmongOtherArgumentsIsNoRequest) {
  TempFolder folder;
  const ProcessResult run = RunTool({"/?", "CHECK"}, folder.path());
  // With the program's own path the tool has three arguments, so IsUsageRequest is false and the
  // run fails with 1.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output.find("Exit status"), std::string::npos);
}

}  // namespace
