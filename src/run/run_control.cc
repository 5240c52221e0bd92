#include "run/run_control.h"

#include "run/update.h"
#include "library/placement.h"
#include "run/library_health.h"
#include "run/package_health.h"
#include "run/usage.h"
#include "platform/platform.h"
#include "run/notices.h"
#include "run/package_update.h"
#include "run/run_state.h"
#include "run/simulators.h"
#include "run/status_query.h"
#include "text/text.h"

namespace {

std::string Argument(const std::vector<std::string>& arguments, size_t index) {
  return index < arguments.size() ? arguments[index] : std::string();
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool IsMode(std::string_view keyword) {
  return CompareText(UpperText(runState.mode), keyword) == 0;
}

// "LIST" alone on the command line (any letter case).
bool IsListCommand(const std::vector<std::string>& arguments) {
  return arguments.size() == 2 && CompareText(UpperText(arguments[1]), "LIST") == 0;
}

// Prints each simulator whose library is found, its name, a tab and the folder; 0 when
// there is one at least.
int32_t ListSimulatorLibraries() {
  bool found = false;
  for (const std::string_view name : SimulatorNames()) {
    const SimulatorLibrary library = FindSimulatorLibrary(name);
    if (library.folder.empty()) continue;
    WriteStandardOutput(std::string(name) + "\t" + library.folder + "\r\n");
    found = true;
  }
  if (!found) WriteStandardError("No simulator's scenery library was found on this machine.\r\n");
  runState.exitStatus = found ? 0 : 1;
  return runState.exitStatus;
}

void ShowMissingLibraryNotice() {
  ShowNotice(runState.libraryFolder + "\r\n\r\n" +
             "Sorry, but I Can't find your 'Scenery.cfg' file, please add this to your "
             "scenery library manually");
}

constexpr std::string_view kSimulatorPrefix = "SIM:";
constexpr std::string_view kPackagePrefix = "PKG:";

enum class LibraryNaming { kFolder, kFound, kUnknownSimulator, kNotFound };

// The names as the prefix takes them: "sim:FS9, sim:FSX, ...".
std::string NamesAfter(std::string_view prefix, const std::vector<std::string_view>& names) {
  std::string known;
  for (const std::string_view each : names) {
    known += (known.empty() ? "" : ", ") + std::string(prefix) + std::string(each);
  }
  return known;
}

// "CHECK" or "REPAIR" (any letter case) after a library folder, "sim:<name>" or "pkg:<name>",
// or "CHECK" alone.
bool IsHealthCommand(const std::vector<std::string>& arguments) {
  const auto is = [](const std::string& argument, std::string_view keyword) {
    return CompareText(UpperText(argument), keyword) == 0;
  };
  if (arguments.size() == 2) return is(arguments[1], "CHECK");
  return arguments.size() == 3 && (is(arguments[2], "CHECK") || is(arguments[2], "REPAIR"));
}

// CHECK alone: every simulator's library that LIST finds; 1 when none is found.
int32_t CheckEverySimulator() {
  bool found = false;
  int32_t status = 0;
  for (const std::string_view name : SimulatorNames()) {
    const SimulatorLibrary library = FindSimulatorLibrary(name);
    if (library.folder.empty()) continue;
    found = true;
    std::vector<int32_t> statuses = {
        CheckLibraryHealth({library.folder, std::string(name), false})};
    if (!PackageSimulatorFor(name, "").empty())
      statuses.push_back(CheckPackageHealth({library.folder, std::string(name), false}));
    for (const int32_t one : statuses) {
      if (one == 1 || status == 1) {
        status = 1;
      } else if (one != 0) {
        status = one;
      }
    }
  }
  if (!found) WriteStandardError("No simulator's scenery library was found on this machine.\r\n");
  return found ? status : 1;
}

// CHECK or REPAIR of one library, which a folder or "sim:<name>" names. Writes no line
// but its findings, shows no notice and waits for no key.
int32_t CheckOneLibrary(const std::string& named, bool repair) {
  constexpr size_t kPrefixLength = 4;  // "sim:", "pkg:"
  const std::string prefix = UpperText(named.substr(0, kPrefixLength));
  if (prefix != "SIM:" && prefix != "PKG:") return CheckLibraryHealth({named, "", repair});
  const std::string name = SimulatorNameFor(std::string_view(named).substr(kPrefixLength));
  if (prefix == "PKG:" && PackageSimulatorFor(name, "").empty()) {
    WriteStandardError("'" + named + "' names no simulator that reads add-on packages; " +
                       "pkg: takes " + NamesAfter("pkg:", PackageSimulatorNames()) +
                       ", in any letter case.\r\n");
    return 1;
  }
  if (name.empty()) {
    WriteStandardError("'" + named + "' names no simulator that sceneryreg knows; it knows " +
                       NamesAfter("sim:", SimulatorNames()) + ", in any letter case.\r\n");
    return 1;
  }
  const SimulatorLibrary library = FindSimulatorLibrary(name);
  if (library.folder.empty()) {
    WriteStandardError("No scenery.cfg of " + name + " was found.\r\n");
    return 1;
  }
  if (prefix == "PKG:") return CheckPackageHealth({library.folder, name, repair});
  return CheckLibraryHealth({library.folder, name, repair});
}

int32_t RunHealthCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() == 2) return CheckEverySimulator();
  // Relative folders on the command line are taken from the tool's own folder.
  ChangeFolder(StripLastPart(ProgramPathForFolderLookup(Argument(arguments, 0)), "\\") + "\\");
  return CheckOneLibrary(arguments[1], CompareText(UpperText(arguments[2]), "REPAIR") == 0);
}

// "sim:<name>" or "pkg:<name>" (any letter case) in place of the library folder: the
// folder of that simulator's library goes into the run record. A colon is in no
// folder's name on Windows, so no folder given before is taken for a simulator.
LibraryNaming FindNamedLibrary() {
  const std::string& argument = runState.libraryFolder;
  const std::string prefix = UpperText(argument.substr(0, kSimulatorPrefix.size()));
  runState.package = prefix == kPackagePrefix;
  if (prefix != kSimulatorPrefix && !runState.package) return LibraryNaming::kFolder;
  const std::string name =
      SimulatorNameFor(std::string_view(argument).substr(kSimulatorPrefix.size()));
  if (runState.package && PackageSimulatorFor(name, "").empty()) {
    WriteStandardError("'" + argument + "' names no simulator that reads add-on packages; " +
                       "pkg: takes " + NamesAfter("pkg:", PackageSimulatorNames()) +
                       ", in any letter case.\r\n");
    runState.exitStatus = 1;
    return LibraryNaming::kUnknownSimulator;
  }
  if (name.empty()) {
    WriteStandardError("'" + argument + "' names no simulator that sceneryreg knows; it knows " +
                       NamesAfter("sim:", SimulatorNames()) +
                       " (sim:FS2004 is sim:FS9), in any letter case.\r\n");
    runState.exitStatus = 1;
    return LibraryNaming::kUnknownSimulator;
  }
  const SimulatorLibrary library = FindSimulatorLibrary(name);
  if (library.folder.empty()) {
    std::string tried;
    for (const std::string& folder : library.tried) tried += "  " + folder + "\r\n";
    WriteStandardError("No scenery.cfg of " + name + " was found" +
                       (tried.empty() ? std::string(": the system names no folder for it.\r\n")
                                      : "; the folders looked in:\r\n" + tried));
    runState.exitStatus = 1;
    ShowMissingLibraryNotice();
    return LibraryNaming::kNotFound;
  }
  runState.simulator = name;
  runState.libraryFolder = library.folder;
  return LibraryNaming::kFound;
}

void CheckKeyword() {
  if (!IsMode("ADD") && !IsMode("REMOVE") && !IsMode("STATUS")) {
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
  // A replace by a new file that was ended in the middle may have left the library under
  // another name beside it; an editing run puts it back (STATUS writes nothing).
  if (!IsMode("STATUS") && RecoverReplacedLibrary(path) && FileExists(path)) return;
  if (!AnythingAtPath(path)) {
    runState.exitStatus = 1;
    ShowMissingLibraryNotice();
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

// A fifth argument to ADD that is no placement would otherwise put the product on top,
// where the caller did not want it.
void CheckPlacement(Placement* placement) {
  if (!IsMode("ADD")) return;
  if (ParsePlacement(runState.placement, placement)) {
    // An add-on package takes its layer in add-on.xml; the package list has no order.
    if (!runState.package || placement->kind == PlacementKind::kTop ||
        placement->kind == PlacementKind::kLayer) {
      return;
    }
    WriteStandardError("'" + runState.placement + "' places a section in the layer order of " +
                       "scenery.cfg, and an add-on package has none there: give LAYER=<n> " +
                       "(n from 1 to " + IntegerText(kHighestPlacedLayer) + "), which goes " +
                       "into its add-on.xml, or no placement. Nothing has been changed.\r\n");
    runState.exitStatus = 1;
    return;
  }
  WriteStandardError("'" + runState.placement + "' is no placement for ADD: give LAYER=<n> " +
                     "(n from 1 to " + IntegerText(kHighestPlacedLayer) + "), BELOW=<title> " +
                     "or ABOVE=<title>. The library has not been changed.\r\n");
  runState.exitStatus = 1;
}

// Tells which of the console user's own files this run does not look at, when it acts for
// another account: an installer elevated with another account's password, or deployed as
// SYSTEM, finds that account's, not the person's at the computer.
void TellOtherConsoleUser() {
  const std::string user = OtherConsoleUser();
  if (user.empty()) return;
  WriteStandardError("This run acts for another account than " + user + ", the user at this " +
                     "computer's console, so that user's own files were not looked at: the " +
                     "VirtualStore copy of the library, the roaming library and the package " +
                     "lists in that user's profile.\r\n");
}

}  // namespace

int32_t RunSceneryReg(const std::vector<std::string>& arguments) {
  if (IsUsageRequest(arguments)) {
    WriteStandardOutput(UsageAnswer(arguments[1]));
    return runState.exitStatus = 0;
  }
  if (IsListCommand(arguments)) return ListSimulatorLibraries();
  if (IsHealthCommand(arguments)) return runState.exitStatus = RunHealthCommand(arguments);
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
  runState.placement = Argument(arguments, 5);

  // Every check runs, so the missing-library notice shows whatever else is wrong.
  const LibraryNaming naming = FindNamedLibrary();
  CheckKeyword();
  if (naming == LibraryNaming::kFolder || naming == LibraryNaming::kFound) CheckLibraryFile();
  CheckProductDetails();
  Placement placement;
  if (runState.exitStatus == 0) CheckPlacement(&placement);

  runState.statusText = runState.libraryFolder + "," + runState.mode + "," +
                        runState.productFolder + "," + runState.productTitle + " " +
                        UpperText(runState.mode);
  if (runState.exitStatus == 0) TellOtherConsoleUser();
  if (runState.exitStatus == 0) {
    const UpdateRequest request{runState.libraryFolder,
                                runState.mode,
                                runState.productFolder,
                                runState.productTitle,
                                placement,
                                SimulatorReadsUtf8(runState.simulator, runState.libraryFolder),
                                PackageSimulatorFor(runState.simulator, runState.libraryFolder)};
    UpdateOutcome outcome;
    if (runState.package) {
      outcome = IsMode("STATUS") ? QueryPackage(request) : UpdatePackageList(request);
    } else {
      outcome = IsMode("STATUS") ? QueryRegistration(request) : UpdateSceneryLibrary(request);
    }
    runState.exitStatus = outcome.exitStatus;
    runState.statusText = outcome.report;
  }
  return runState.exitStatus;
}
