#include "library/update.h"

#include "library/add_entry.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

bool ModeIs(std::string_view keyword) {
  return CompareText(UpperText(runState.mode), keyword) == 0;
}

}  // namespace

std::string UpdateSceneryLibrary() {
  LibraryEdit edit;
  const std::string libraryPath = runState.libraryFolder + "\\" + "scenery.cfg";
  const std::string backupPath = runState.productFolder + "\\" + "scenery_beforeinstall.cfg";

  // An unreadable library reads as empty text: writing that back, or backing
  // it up, would destroy the library.
  int32_t openError = kFileOk;
  // Room for the section an addition appends, so that the text is never moved.
  edit.libraryText = ReadWholeFile(libraryPath, false, &openError,
                                   AreaEntryLengthLimit(runState.productTitle,
                                                        runState.productFolder));
  if (openError != kFileOk) {
    runState.exitStatus = 1;
    return edit.report;
  }
  const size_t loadedLength = edit.libraryText.size();

  if (!FileExists(backupPath))
    edit.backupMade = WriteWholeFile(backupPath, edit.libraryText) == kFileOk;

  const Registration found =
      CheckRegistration(edit.libraryText, runState.productTitle, runState.productFolder);
  edit.registration = found.registration;
  edit.entryPosition = found.entryPosition;
  if (found.conflict) {
    runState.exitStatus = 98;
    WriteStandardError(
        ConflictMessage(edit.registration, runState.productTitle, runState.productFolder));
  }

  const LibraryScan scan = ScanLibrary(edit.libraryText, edit.entryPosition);
  if (EditIsSkipped(scan)) runState.mode = "skipit";

  if (ModeIs("ADD") && edit.registration == RegistrationState::NotRegistered) {
    edit.report = AppendAreaEntry(edit.libraryText, scan.highestArea + 1, scan.highestLayer + 1,
                                  runState.productTitle, runState.productFolder,
                                  edit.backupMade);
  }
  if (ModeIs("REMOVE") && edit.entryPosition > 0)
    RemoveAreaEntry(edit.libraryText, scan.sectionStart, scan.sectionEnd);

  // Both edits change the length (an addition appends; a cut puts CR LF in the
  // place of at least a head and a folder line), so an equal length means the
  // file already holds these bytes.
  if (edit.libraryText.size() != loadedLength) {
    const int32_t writeError = WriteWholeFile(libraryPath, edit.libraryText);
    if (writeError != kFileOk) {
      ShowNotice("Error writing file: " + libraryPath + "   Errorcode=" + IntegerText(writeError));
      runState.exitStatus = 1;
      edit.report.clear();
    }
  }
  return edit.report;
}
