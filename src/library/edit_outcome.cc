/*
 * Turns the results of the registration check and the section scan into an action, an exit status
 * and a message, without touching the library text itself. DecideEdit hands the request to the
 * addition or the removal, which both look at the conflict flag and at EditIsSkipped. Messages are
 * put together from fragments: NothingDone opens a sentence that a reason must close. Positions
 * count from 1 and 0 means none, so they are lowered by one before they index the text.
 */
#include "library/edit_outcome.h"

#include "text/text.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The most bytes of a head that a message shows.
constexpr size_t kLongestHeadShown = 24;

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string LineText(std::string_view text, int32_t position) {
  return "line " + IntegerText(LineNumberAt(text, position));
}

std::string SectionText(std::string_view text, int32_t head) {
  return "the section " + HeadText(text, head) + " (" + LineText(text, head) + ")";
}

std::string FolderLineText(const EditRequest& request, std::string_view text, int32_t entry) {
  return "the folder line of " + Quoted(request.productFolder) + " (" + LineText(text, entry) + ")";
}

// Ends in "because ", so the caller must add a reason and the line end.
std::string NothingDone(const EditRequest& request) {
  return std::string(request.add ? "Nothing was added to " : "Nothing was removed from ") +
         std::string(request.libraryPath) + ", because ";
}

// Meant for a scan in which at least one of the two maxima is 0: the last branch reports a missing
// Layer= without testing highestLayer.
std::string NotALibrary(const LibraryScan& scan) {
  std::string reason = "the file does not look like a scenery library: it holds ";
  if (scan.highestArea == 0 && scan.highestLayer == 0) {
    reason += "neither an area head numbered above 0 nor a Layer= above 0.";
  } else if (scan.highestArea == 0) {
    reason += "no area head numbered above 0.";
  } else {
    reason += "no Layer= above 0.";
  }
  return reason;
}

// Why the section around the folder line at entry is left in place.
std::string SectionLeft(const EditRequest& request, std::string_view text, int32_t entry,
                        const LibraryScan& scan) {
  const std::string folderLine = FolderLineText(request, text, entry);
  switch (scan.sectionProblem) {
    // Without a head there is no section to name, so only the folder line is told.
    case SectionProblem::kNoHeadBefore:
      return folderLine + " stands before any area head, so it belongs to no section that " +
             "can be cut.";
    case SectionProblem::kTooLong:
      // Here problemPosition is used as the position of the section's head, while for kUnsureBound
      // it marks the misleading text.
      return SectionText(text, scan.problemPosition) + ", which holds " + folderLine +
             ", is longer than " + IntegerText(kSectionLimit) +
             " characters besides the product's own title and folder, too long to be cut safely.";
    case SectionProblem::kUnsureBound:
      return "the bounds of the section that holds " + folderLine + " cannot be told for sure: " +
             LineText(text, scan.problemPosition) +
             " holds a text like an area head inside a title, a folder or another value.";
    case SectionProblem::kNone:
      break;
  }
  return folderLine + " is in no section that can be cut.";
}

std::string WithoutTitle(const EditRequest& request) {
  return " The folder is registered there without the title " + Quoted(request.productTitle) + ".";
}

EditOutcome DecideAddition(const EditRequest& request, const Registration& found,
                           const LibraryScan& scan) {
  EditOutcome outcome;
  // The conflict is tested before the file's form, so a clashing title gives 98 even in a file
  // without layers.
  if (found.conflict) {
    outcome.exitStatus = 98;
    outcome.message =
        ConflictMessage(found.registration, request.productTitle, request.productFolder);
  } else if (EditIsSkipped(scan)) {
    // This comes before the test for an existing registration: a product already listed in a file
    // without any Layer= above 0 ends with 1, not 0.
    outcome.exitStatus = 1;
    outcome.message = NothingDone(request) + NotALibrary(scan) + std::string(kCrLf);
  } else if (found.registration == RegistrationState::NotRegistered) {
    // When the product is registered already, no branch is taken and the default outcome stands:
    // no action, status 0, no message.
    outcome.action = EditAction::kAppend;
  }
  return outcome;
}

EditOutcome DecideRemoval(const EditRequest& request, std::string_view text,
                          const Registration& found, const LibraryScan& scan) {
  EditOutcome outcome;
  // Set first so that 98 holds on every path below, even when the section is cut.
  if (found.conflict) outcome.exitStatus = 98;
  // No folder line means there is nothing to cut. Without a conflict the product is already
  // absent, which counts as success, even in an empty file.
  if (found.entryPosition <= 0) {
    if (found.conflict) {
      outcome.message = NothingDone(request) + "the title " + Quoted(request.productTitle) +
                        " is registered there with another folder, and no line names the " +
                        "folder " + Quoted(request.productFolder) + "." + std::string(kCrLf);
    }
    return outcome;
  }
  // Both bounds are needed for a cut; a start without an end is treated as not located.
  const bool located = scan.sectionStart > 0 && scan.sectionEnd > 0;
  if (!EditIsSkipped(scan) && located) {
    outcome.action = EditAction::kCut;
    if (found.conflict) {
      std::string section = SectionText(text, scan.sectionStart);
      // SectionText begins with a small "the", but here it opens the sentence.
      section[0] = 'T';
      outcome.message = section + " of " + std::string(request.libraryPath) +
                        " was removed: it holds " +
                        FolderLineText(request, text, found.entryPosition) +
                        ", although it does not carry the title " +
                        Quoted(request.productTitle) + "." + std::string(kCrLf);
    }
    return outcome;
  }
  // Only a status still at 0 becomes 1, so a conflict keeps its 98.
  if (outcome.exitStatus == 0) outcome.exitStatus = 1;
  outcome.message = NothingDone(request) +
                    (EditIsSkipped(scan) ? NotALibrary(scan)
                                         : SectionLeft(request, text, found.entryPosition, scan)) +
                    (found.conflict ? WithoutTitle(request) : "") + std::string(kCrLf);
  return outcome;
}

}  // namespace

// found and scan must stem from this same libraryText, since their positions index it; once the
// text is edited they no longer fit.
EditOutcome DecideEdit(const EditRequest& request, std::string_view libraryText,
                       const Registration& found, const LibraryScan& scan) {
  return request.add ? DecideAddition(request, found, scan)
                     : DecideRemoval(request, libraryText, found, scan);
}

std::string MissingProductFolderMessage(std::string_view libraryPath,
                                        std::string_view productFolder) {
  return "No backup of " + std::string(libraryPath) + " was made: the product folder " +
         Quoted(productFolder) + " was not found." + std::string(kCrLf);
}

std::string HeadText(std::string_view text, int32_t position) {
  // position must lie between 1 and the text's size plus 1; substr throws std::out_of_range for
  // anything else, 0 included, as the subtraction wraps round.
  const std::string_view rest = text.substr(static_cast<size_t>(position) - 1, kLongestHeadShown);
  // The first "]" or line end decides. "[area.12] x" gives "[area.12]" with its bracket, a line
  // end is left out, and when neither is found end is npos and all the bytes taken are returned.
  const size_t end = rest.find_first_of("]\r\n");
  if (end != std::string_view::npos && rest[end] == ']') return std::string(rest.substr(0, end + 1));
  return std::string(rest.substr(0, end));
}

int32_t LineNumberAt(std::string_view text, int32_t position) {
  int32_t line = 1;
  const size_t end = std::min(text.size(), static_cast<size_t>(std::max(position, 1)) - 1);
  for (size_t at = 0; at < end; ++at) {
    if (text[at] == '\n' || (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n')))
      ++line;
  }
  return line;
}
