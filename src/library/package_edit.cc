/*
 * Decides whether ADD appends a package to add-ons.cfg or REMOVE cuts packages out of it, and
 * words the refusals. Nothing here reads or writes a file: the caller hands in the list's text,
 * the PackageList read from it and the PackageMatch found in that list, then carries out the
 * returned action. The three must belong together, because the match holds indexes into
 * list.packages and each section holds offsets into the text. DecidePackageEdit does not run
 * PackageListProblem or SemicolonRefusal itself, so a caller has to ask them before it edits. Both
 * return "" when nothing stands in the way.
 */
#include "library/package_edit.h"

#include <vector>

#include "library/argument_encoding.h"
#include "library/registration.h"
#include "text/encoding.h"
#include "text/text.h"

namespace {

// The leading space is needed: the text is appended straight after the full stop of a problem's
// sentence.
constexpr std::string_view kNotChanged = " The package list was not changed.\r\n";

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A section's offsets count from 0, while HeadText and LineNumberAt are given a position that
// counts from 1, hence the 1 added. A head at offset 50 is asked for as position 51. The text must
// be the one the section was read from.
std::string PackageText(std::string_view text, const PackageSection& section) {
  const auto head = static_cast<int32_t>(section.head) + 1;
  return HeadText(text, head) + " (line " + IntegerText(LineNumberAt(text, head)) + ")";
}

// A package without a TITLE carries no other title, so one that names the product's folder counts
// as the product's.
bool CarriesAnotherTitle(const PackageSection& section, std::string_view title) {
  return section.hasTitle && !IsSameTitle(section.title, title);
}

// The folder is weighed before the title: once a package names the folder, a second package with
// the same title elsewhere no longer matters. A folder listed under the product's title, or under
// none, leaves the outcome at its defaults, no action and status 0, because what ADD asks for is
// already true.
PackageOutcome DecideAddition(const EditRequest& request, const PackageList& list,
                              const PackageMatch& match) {
  PackageOutcome outcome;
  if (match.path >= 0) {
    if (CarriesAnotherTitle(list.packages[static_cast<size_t>(match.path)],
                            request.productTitle)) {
      outcome.exitStatus = 98;
      outcome.message = ConflictMessage(RegistrationState::FolderRegistered,
                                        request.productTitle, request.productFolder);
    }
  } else if (match.title >= 0) {
    // In both conflicts the action stays kNone, so status 98 on ADD means that nothing is
    // appended.
    outcome.exitStatus = 98;
    outcome.message = ConflictMessage(RegistrationState::TitleRegistered, request.productTitle,
                                      request.productFolder);
  } else {
    outcome.action = PackageAction::kAppend;
  }
  return outcome;
}

// Status and action are independent here: with 98 the cut may still have to be made, so a caller
// must go by the action. When neither folder nor title is found, the defaults stand, since a
// product that is not listed is what REMOVE asks for.
PackageOutcome DecideRemoval(const EditRequest& request, std::string_view text,
                             const PackageList& list, const PackageMatch& match) {
  PackageOutcome outcome;
  if (!match.paths.empty()) {
    outcome.action = PackageAction::kCut;
    outcome.cut = match.paths;
    for (const size_t index : match.paths) {
      const PackageSection& section = list.packages[index];
      // The test for status 0 lets the first package with another title word the message; later
      // ones are cut as well but do not overwrite it.
      if (outcome.exitStatus == 0 && CarriesAnotherTitle(section, request.productTitle)) {
        outcome.exitStatus = 98;
        // Worded as already done, so it is true only after the caller has made the cut.
        outcome.message = "The package " + PackageText(text, section) + " of " +
                          std::string(request.libraryPath) + " was removed: its PATH is " +
                          Quoted(request.productFolder) + ", although its TITLE is not " +
                          Quoted(request.productTitle) + ".\r\n";
      }
    }
  } else if (match.title >= 0) {
    outcome.exitStatus = 98;
    outcome.message = "Nothing was removed from " + std::string(request.libraryPath) +
                      ", because the title " + Quoted(request.productTitle) +
                      " is registered there with another folder, and no package names the "
                      "folder " + Quoted(request.productFolder) + ".\r\n";
  }
  return outcome;
}

// Serves both directions. The parameters from and to are the command arguments for moving the
// product, such as sim:P3Dv5 and pkg:P3Dv5, and unchanged is the path of the list that ADD was
// about to extend.
std::string OnceMessage(std::string_view registeredIn, std::string_view folder,
                        std::string_view from, std::string_view to,
                        std::string_view unchanged) {
  return "The folder " + Quoted(folder) + " is registered " + std::string(registeredIn) +
         " already, and a product is registered once: in scenery.cfg or as an add-on " +
         "package, never both. To move it, run REMOVE with " + std::string(from) +
         ", then ADD with " + std::string(to) + ". Nothing was added to " +
         std::string(unchanged) + ".\r\n";
}

}  // namespace

PackageOutcome DecidePackageEdit(const EditRequest& request, std::string_view listText,
                                 const PackageList& list, const PackageMatch& match) {
  return request.add ? DecideAddition(request, list, match)
                     : DecideRemoval(request, listText, list, match);
}

// The title is looked at first, so when both hold a semicolon only the title is named. A title "My
// Field; Deluxe" would be read back as "My Field", and a later search for the full title would
// miss it.
std::string SemicolonRefusal(std::string_view listPath, std::string_view title,
                             std::string_view folder) {
  const auto refusal = [&](std::string_view name, std::string_view value) {
    return "The product " + std::string(name) + " " + Quoted(value) + " holds ';', where the " +
           "readers of add-ons.cfg cut its line: the package would name another " +
           std::string(name) + ". Nothing was added to " + std::string(listPath) + ".\r\n";
  };
  if (title.find(';') != std::string_view::npos) return refusal("title", title);
  if (folder.find(';') != std::string_view::npos) return refusal("folder", folder);
  return "";
}

namespace {

// Why the product's own section cannot be edited: a byte that begins no UTF-8 character, or a
// line that belongs in no package list; "" when it can.
std::string OwnSectionProblem(const std::string& path, std::string_view text,
                           const PackageSection& section) {
  // Only the bytes of this section are examined, so a stray byte or odd line in somebody else's
  // package does not block the edit. Positions found in the slice need section.start added to be
  // positions in the file.
  const std::string_view own = text.substr(section.start, section.end - section.start);
  if (!IsValidUtf8(own)) {
    size_t at = 0;
    // The loop has no end test of its own: it relies on IsValidUtf8 having failed, so an invalid
    // character comes before the slice runs out, and own[at] is in range afterwards.
    for (Utf8Character character = DecodeUtf8(own, at); character.valid;
         character = DecodeUtf8(own, at)) {
      at += character.length;
    }
    return path + " is no UTF-8 text in the product's package " + PackageText(text, section) +
           ": its byte " + IntegerText(static_cast<int32_t>(section.start + at) + 1) + " (" +
           ByteName(own[at]) + ") begins no valid character, and the package list is read as " +
           "UTF-8." + std::string(kNotChanged);
  }
  const size_t stray = ReadPackageList(own).strayLine;
  if (stray > 0) {
    const int32_t first = LineNumberAt(text, static_cast<int32_t>(section.start) + 1);
    return path + " holds a line in the product's package " + PackageText(text, section) +
           " that belongs in no package list: its line " +
           IntegerText(first + static_cast<int32_t>(stray) - 1) +
           " is neither a section head, a key=value line, a comment nor empty." +
           std::string(kNotChanged);
  }
  return "";
}

// True when value is no UTF-8 but names what the product's UTF-8 text names in Windows-1252.
bool NamesInWindows1252(std::string_view value, std::string_view utf8,
                        bool (*same)(std::string_view, std::string_view)) {
  // A value that is valid UTF-8 is never taken for Windows-1252, so an ordinary name cannot be
  // refused here.
  if (IsValidUtf8(value)) return false;
  // The product's text is encoded rather than the value decoded: "Café" becomes the bytes "Caf"
  // and 0xE9, which can then be compared with the value as it stands. Text with a character that
  // Windows-1252 lacks is not encoded, and nothing matches.
  const EncodedText encoded = EncodeWindows1252(utf8);
  return encoded.outcome == EncodedText::kEncoded && same(value, encoded.bytes);
}

}  // namespace

std::string PackageListProblem(std::string_view listPath, std::string_view listText,
                               const PackageList& list, const PackageMatch& match,
                               std::string_view title, std::string_view folder) {
  const std::string path(listPath);
  const LibraryEncoding encoding = ClassifyLibrary(listText);
  // Asked before the section heads are: in these encodings zero bytes stand between the letters of
  // a head, and the list could be told as no package list instead.
  if (encoding == LibraryEncoding::kUtf16 || encoding == LibraryEncoding::kUtf32) {
    return path + " is written in " + (encoding == LibraryEncoding::kUtf16 ? "UTF-16" : "UTF-32") +
           " (it begins with a byte order mark), which this tool cannot edit: the package " +
           "list is read as UTF-8." + std::string(kNotChanged);
  }
  // Its bytes are not told: it may be any file that a link led to.
  if (!list.hasListHead && list.hasContent) {
    // Text that is empty or holds comments alone does not get here, so ADD can begin a new list.
    return path + " does not look like a package list: it has no [Package.N] or " +
           "[DiscoveryPath.N] section." + std::string(kNotChanged);
  }
  // The package with the title is checked along with those of the folder, because either may
  // decide the edit. An index that is in both is merely checked twice.
  std::vector<size_t> own = match.paths;
  if (match.title >= 0) own.push_back(static_cast<size_t>(match.title));
  for (const size_t index : own) {
    if (std::string problem = OwnSectionProblem(path, listText, list.packages[index]);
        !problem.empty()) {
      return problem;
    }
  }
  // All packages are searched, not just the matched ones: a name in other bytes does not equal the
  // UTF-8 name, so the match may have passed it by, and ADD would then list the product a second
  // time.
  for (const PackageSection& section : list.packages) {
    if ((section.hasPath && NamesInWindows1252(section.path, folder, IsSameFolder)) ||
        (section.hasTitle && NamesInWindows1252(section.title, title, IsSameTitle))) {
      return path + " names the product in its package " + PackageText(listText, section) +
             " in bytes that are not UTF-8 (the Windows code page): it cannot be told as the " +
             "product's or another's." + std::string(kNotChanged);
    }
  }
  return "";
}

std::string RegisteredInLibraryMessage(std::string_view simulator, std::string_view libraryPath,
                                       std::string_view listPath, std::string_view productFolder) {
  const std::string name(simulator);
  // The product stands in scenery.cfg, so it is removed with sim: and added with pkg:. The
  // function below swaps the two.
  return OnceMessage("in " + std::string(libraryPath), productFolder, "sim:" + name,
                     "pkg:" + name, listPath);
}

std::string RegisteredAsPackageMessage(std::string_view simulator, std::string_view listPath,
                                       std::string_view libraryPath,
                                       std::string_view productFolder) {
  const std::string name(simulator);
  return OnceMessage("as an add-on package in " + std::string(listPath), productFolder,
                     "pkg:" + name, "sim:" + name, libraryPath);
}
