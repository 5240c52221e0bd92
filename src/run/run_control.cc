#include "run/run_control.h"

#include "run/update.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

std::string Argument(const std::vector<std::string>& arguments, size_t index) {
  return index < arguments.size() ? arguments[index] : std::string();
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

void CheckKeyword() {
  const std::string keyword = UpperText(runState.mode);
  if (CompareText(keyword, "ADD") != 0 && CompareText(keyword, "REMOVE") != 0) {
    runState.exitStatus = 1;
    runState.statusText = "Sorry, but this program failed, there a syntex error";
  }
}

// A library that is there but does not open (held by another program, no
// right to read it, a folder) is told apart from a missing one by the open
// failure's notice and its code.
void CheckLibraryFile() {
  const std::string path = runState.libraryFolder + std::string(FolderSeparator()) + "scenery.cfg";
  if (FileExists(path)) return;
  if (!AnythingAtPath(path)) {
    runState.exitStatus = 1;
    ShowNotice(runState.libraryFolder + "\r\n\r\n" +
               "Sorry, but I Can't find your 'Scenery.cfg' file, please add this to your "
               "scenery library manually");
    return;
  }
  // It may open by now; then the editor reads it as usual.
  const int32_t openError = ReadWholeFile(path, 0).code;
  if (openError != kFileOk) {
    ShowOpenFailure(path, openError);
    runState.exitStatus = 1;
  }
}

// A line break inside a title or folder would split the section's lines.
void CheckProductDetails() {
  if (runState.productFolder.empty() || runState.productTitle.empty() ||
      HoldsLineBreak(runState.productFolder) || HoldsLineBreak(runState.productTitle)) {
    runState.exitStatus = 1;
    runState.statusText = "Sorry, but this program failed to find your product details";
  }
}

}  // namespace

int32_t RunSceneryReg(const std::vector<std::string>& arguments) {
  runState.programFolder = CurrentFolder() + std::string(FolderSeparator());
  WriteStandardOutput("current Path is:" + runState.programFolder + "\r\n");

  // Relative folders on the command line are taken from the tool's own folder.
  runState.statusText = ProgramPathForFolderLookup(Argument(arguments, 0));
  runState.programFolder = StripLastPart(runState.statusText, "\\") + "\\";
  ChangeFolder(runState.programFolder);

  runState.libraryFolder = Argument(arguments, 1);
  runState.mode = Argument(arguments, 2);
  runState.productFolder = Argument(arguments, 3);
  runState.productTitle = Argument(arguments, 4);

  // Every check runs, so the missing-library notice shows whatever else is wrong.
  CheckKeyword();
  CheckLibraryFile();
  CheckProductDetails();

  runState.statusText = runState.libraryFolder + "," + runState.mode + "," +
                        runState.productFolder + "," + runState.productTitle + " " +
                        UpperText(runState.mode);
  if (runState.exitStatus == 0) {
    const UpdateOutcome outcome = UpdateSceneryLibrary(
        {runState.libraryFolder, runState.mode, runState.productFolder, runState.productTitle});
    runState.exitStatus = outcome.exitStatus;
    runState.statusText = outcome.report;
  }
  return runState.exitStatus;
}
