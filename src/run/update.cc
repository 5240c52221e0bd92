#include "run/update.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "library/add_entry.h"
#include "library/argument_encoding.h"
#include "library/edit_outcome.h"
#include "library/placement.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/product_details.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

// How often a run edits a library that another program keeps changing under it.
constexpr int kMostEditAttempts = 5;

// Bytes a placement's moves may add in the usual library: one for each layer of nines that
// moves. More only costs one copy of the text.
constexpr size_t kRoomForMovedLayers = 64;

bool IsAddition(const UpdateRequest& request) {
  return CompareText(UpperText(request.mode), "ADD") == 0;
}

// The working values of one run, carried from one edit attempt to the next.
struct LibraryEdit {
  std::string libraryText;    // the whole of scenery.cfg
  bool backupMade = false;    // this run wrote scenery_beforeinstall.cfg
  bool noBackupTold = false;  // the missing product folder, and so no backup, has been told
  UpdateOutcome outcome;
};

// Where an addition puts the product's section, and what moves to make room.
struct SectionPlace {
  int32_t layer = 0;
  std::vector<LayerLine> moves;
};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// What the request's placement asked for, as a message says it.
std::string PlacementAsked(const Placement& placement) {
  switch (placement.kind) {
    case PlacementKind::kLayer:
      return "on layer " + IntegerText(placement.layer);
    case PlacementKind::kBelow:
      return "just below " + Quoted(placement.title);
    case PlacementKind::kAbove:
      return "just above " + Quoted(placement.title);
    case PlacementKind::kTop:
      break;
  }
  return "on top";
}

// True when a section on layer stands where the placement asks, given the
// layer the placement resolved to: with no other layer between it and the
// section it is to stand next to.
bool StandsAsAsked(const std::vector<LayerLine>& layerLines, const Placement& placement,
                   int32_t resolved, int32_t layer) {
  if (placement.kind == PlacementKind::kLayer) return layer == resolved;
  const int32_t anchor = placement.kind == PlacementKind::kBelow ? resolved : resolved - 1;
  if (placement.kind == PlacementKind::kBelow ? layer >= anchor : layer <= anchor) return false;
  const int32_t low = std::min(layer, anchor);
  const int32_t high = std::max(layer, anchor);
  return std::none_of(layerLines.begin(), layerLines.end(), [&](const LayerLine& line) {
    return line.value > low && line.value < high;
  });
}

// Resolves the request's placement for the edit that outcome decided: the
// layer, and the moves an addition makes; false, with the reason told on
// standard error, when the section cannot be placed as asked. A product that
// is registered already stays where it is, and standard error tells where
// that is when it is not where the placement asks.
bool PlaceSection(const UpdateRequest& request, const std::string& libraryPath,
                  const std::string& libraryText, LibraryEncoding encoding,
                  const EditOutcome& outcome, const LibraryScan& scan, SectionPlace* place) {
  const Placement& placement = request.placement;
  // The problems end with CR LF; the library they leave unchanged is named after them.
  const auto refuse = [&libraryPath](std::string problem) {
    if (problem.ends_with("\r\n")) problem.resize(problem.size() - 2);
    WriteStandardError(problem + " Nothing was added to " + libraryPath + ".\r\n");
    return false;
  };
  const EncodedText anchor = EncodeForLibrary(placement.title, encoding);
  const std::string refusal = RefusalMessage("title to place the product next to",
                                             placement.title, anchor,
                                             EncodingName(encoding, AnsiCodePage()));
  if (!refusal.empty()) {
    WriteStandardError(refusal);
    return false;
  }
  const PlacementTarget target =
      ResolvePlacement(libraryText, placement, anchor.bytes, scan.highestLayer);
  if (!target.problem.empty()) return refuse(target.problem);
  place->layer = target.layer;
  if (outcome.action == EditAction::kAppend) {
    LayerShift shift = PlanLayerShift(libraryText, target.layer);
    if (!shift.problem.empty()) return refuse(shift.problem);
    place->moves = std::move(shift.moves);
    return true;
  }
  if (outcome.exitStatus != 0 || scan.sectionStart <= 0) return true;
  const std::vector<LayerLine> layerLines = FindLayerLines(libraryText);
  const auto own = std::find_if(layerLines.begin(), layerLines.end(), [&](const LayerLine& line) {
    return line.keyPosition > scan.sectionStart && line.keyPosition < scan.sectionEnd;
  });
  const bool hasLayer = own != layerLines.end();
  if (!hasLayer || !StandsAsAsked(layerLines, placement, target.layer, own->value)) {
    WriteStandardError(Quoted(request.productTitle) + " is registered in " + libraryPath +
                       " already, in " + HeadText(libraryText, scan.sectionStart) +
                       (hasLayer ? " on layer " + IntegerText(own->value)
                                 : std::string(" without a layer")) +
                       ", and stays there: it was not moved " + PlacementAsked(placement) +
                       ".\r\n");
  }
  return true;
}

// One read-edit-write of the library, under lock, into *edit (whose backup
// fields carry over from an earlier attempt); kFileChanged when another program
// changed the library between the lock, the read and the write, which then
// wrote nothing.
FileErrorCode EditLibrary(const UpdateRequest& request, const std::string& libraryPath,
                          const std::string& backupPath, const EditLock& lock,
                          LibraryEdit* editInOut) {
  LibraryEdit& edit = *editInOut;
  // Room for the section an addition appends (ReadWholeFile says why), and for the digits
  // that layers of nines gain when a placement moves them up (9 to 10, 99 to 100).
  FileText read = ReadWholeFile(
      libraryPath, AreaEntryLengthLimit(request.productTitle, request.productFolder) +
                       kRoomForMovedLayers);
  // A library that could not be read has no text: writing that back, or
  // backing it up, would destroy the library.
  if (read.code != kFileOk) {
    ShowOpenFailure(libraryPath, read.code);
    edit.outcome.exitStatus = 1;
    return read.code;
  }
  // The file that was read must be the one locked: another program may have put a new file
  // in its place between the two.
  if (lock.held() && (read.version.volume != lock.volume() || read.version.index != lock.index()))
    return kFileChanged;
  const FileVersion readVersion = read.version;
  edit.libraryText = std::move(read.text);
  const size_t loadedLength = edit.libraryText.size();

  // Nothing, not even the backup, is written for details the library cannot hold.
  // The library is searched and written with these bytes; messages keep the arguments.
  ProductBytes product;
  if (!EncodeProductDetails(request, libraryPath, edit.libraryText, &product)) {
    edit.outcome.exitStatus = 1;
    return kFileRefused;
  }
  const std::string& title = product.title;
  const std::string& folder = product.folder;

  const Registration found = CheckRegistration(edit.libraryText, title, folder);
  const LibraryScan scan = ScanLibrary(edit.libraryText, found.entryPosition, {title, folder});
  const EditOutcome outcome =
      DecideEdit({IsAddition(request), libraryPath, request.productTitle, request.productFolder},
                 edit.libraryText, found, scan);
  edit.outcome.exitStatus = outcome.exitStatus;

  // A placement that cannot be made refuses the whole addition, so that a mistyped one
  // never ends with the product on top and status 0.
  SectionPlace place{scan.highestLayer + 1, {}};
  if (IsAddition(request) && request.placement.kind != PlacementKind::kTop &&
      !PlaceSection(request, libraryPath, edit.libraryText, product.encoding, outcome, scan,
                    &place)) {
    edit.outcome.exitStatus = 1;
    return kFileRefused;
  }

  // A file that is no scenery library is not copied anywhere: it may be any file that a
  // link led to. Anything at the backup's path, readable or not, is an earlier backup.
  if (!EditIsSkipped(scan) && !AnythingAtPath(backupPath)) {
    edit.backupMade = WriteNewFile(backupPath, edit.libraryText, read.permissions) == kFileOk;
    // Told once, however often the edit is made again.
    if (!edit.backupMade && !edit.noBackupTold && !AnythingAtPath(request.productFolder)) {
      WriteStandardError(MissingProductFolderMessage(libraryPath, request.productFolder));
      edit.noBackupTold = true;
    }
  }

  if (outcome.action == EditAction::kAppend) {
    ApplyLayerShift(edit.libraryText, place.moves);
    edit.outcome.report = AppendAreaEntry(edit.libraryText, scan.highestArea + 1, place.layer,
                                          title, folder, edit.backupMade);
  } else if (outcome.action == EditAction::kCut) {
    RemoveAreaEntry(edit.libraryText, scan.sectionStart, scan.sectionEnd);
  }

  // Both edits change the length (an addition appends; a cut puts CR LF in the
  // place of at least a head and a folder line), so an equal length means the
  // file already holds these bytes.
  if (edit.libraryText.size() != loadedLength) {
    const FileErrorCode writeError = ReplaceWholeFile(libraryPath, edit.libraryText, readVersion);
    if (writeError == kFileChanged) return writeError;
    if (writeError != kFileOk) {
      ShowWriteFailure(libraryPath, writeError);
      edit.outcome = UpdateOutcome{1, ""};
      return writeError;
    }
  }
  // Told only once the library holds what the message says.
  if (!outcome.message.empty()) WriteStandardError(outcome.message);
  return kFileOk;
}

// Tells what became of the copies that interrupted rewrites in place left; false when
// the library is left half rewritten, and so must not be edited.
bool ReportLeftoverCopies(const std::string& libraryPath) {
  bool editable = true;
  for (const LeftoverCopy& copy : FinishInterruptedRewrites(libraryPath)) {
    switch (copy.fate) {
      case LeftoverCopyFate::kFinished:
        break;
      case LeftoverCopyFate::kChangedSince:
        WriteStandardError(copy.path + " held the new content of " + libraryPath +
                           " from a run of sceneryreg that was ended before it had written it, " +
                           "but the library has been changed since: the copy was not applied, " +
                           "and has been removed.\r\n");
        break;
      case LeftoverCopyFate::kNotTrusted:
        WriteStandardError(copy.path + " is no record of an unfinished rewrite that this user " +
                           "made alone, so it is not applied to " + libraryPath +
                           "; it is left as it is.\r\n");
        break;
      case LeftoverCopyFate::kCannotFinish:
        WriteStandardError(libraryPath + " was left partly rewritten by a run of sceneryreg " +
                           "that was ended in the middle, and the rewrite cannot be finished " +
                           "now; its complete new content is kept in " + copy.path +
                           ". The library has not been changed.\r\n");
        editable = false;
        break;
    }
  }
  return editable;
}

}  // namespace

UpdateOutcome UpdateSceneryLibrary(const UpdateRequest& request) {
  const std::string separator(FolderSeparator());
  const std::string libraryPath = request.libraryFolder + separator + "scenery.cfg";
  const std::string backupPath =
      request.productFolder + separator + "scenery_beforeinstall.cfg";

  // A program that takes no lock (the simulator, an editor) may change the
  // library while it is edited: the edit is then made again on the new content,
  // under the lock of the file that is there then.
  LibraryEdit edit;
  FileErrorCode outcome = kFileChanged;
  for (int attempt = 0; attempt < kMostEditAttempts && outcome == kFileChanged; ++attempt) {
    // Runs of this tool on one library take turns, so that none overwrites another's change.
    EditLock lock;
    if (LockForEditing(libraryPath, &lock) != kFileOk) {
      WriteStandardError("Another run of sceneryreg kept " + libraryPath + " locked for " +
                         IntegerText(kEditLockWaitMilliseconds / 1000) +
                         " seconds; the library has not been changed.\r\n");
      return UpdateOutcome{1, ""};
    }
    if (attempt == 0) {
      RemoveLeftoverTemporaries(libraryPath);
      RemoveLeftoverTemporaries(backupPath);
      if (!ReportLeftoverCopies(libraryPath)) return UpdateOutcome{1, ""};
    }
    edit.outcome = UpdateOutcome();
    outcome = EditLibrary(request, libraryPath, backupPath, lock, &edit);
  }
  if (outcome == kFileChanged) {
    WriteStandardError(libraryPath + " was changed by another program each time it was " +
                       "edited; the library has not been changed.\r\n");
    return UpdateOutcome{1, ""};
  }
  return edit.outcome;
}
