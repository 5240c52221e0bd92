/*
 * Maps a simulator's name to the folders where its library may be, and picks the first that holds
 * scenery.cfg. One static table feeds the name list, the name lookup and the candidate search, so
 * a row added there reaches all three. Names from callers first go through SimulatorNameFor, whose
 * "" for an unknown name matches no row and ends in an empty result. The package functions work
 * from a shorter list of their own and can also recognise a library by its folder's name.
 */
#include "run/simulators.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "text/text.h"

namespace {

// One place where a simulator may keep its library: a known folder and the
// folders under it, or a registry value that names the folder.
struct Place {
  // Decides which other fields count: known for kKnown, root and valueName for kRegistry. The
  // helpers below fill the rest with placeholders that the search does not read.
  enum Kind { kKnown, kRegistry } kind;
  KnownFolder known;
  RegistryRoot root;
  std::string_view path;  // kKnown: the folders below it, separated by "\"; kRegistry: the key
  std::string_view valueName;
};

constexpr Place Known(KnownFolder folder, std::string_view under) {
  return {Place::kKnown, folder, RegistryRoot::kLocalMachine, under, ""};
}

// The simulator of 2004 keeps its own folder in the registry, where the library is too.
constexpr Place Fs9Registry(RegistryRoot root) {
  return {Place::kRegistry, KnownFolder::kProgramData, root,
          "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\9.0", "EXE Path"};
}

struct Simulator {
  // Points at a string literal, so views copied from here stay valid for the whole run.
  std::string_view name;
  std::vector<Place> places;
};

// Row order is the order of SimulatorNames, and the order of places within a row is the search
// order: FSX tries the shared folder before the roaming one, P3Dv2 the other way round.
const std::vector<Simulator>& Simulators() {
  constexpr KnownFolder kShared = KnownFolder::kProgramData;
  constexpr KnownFolder kRoaming = KnownFolder::kRoamingAppData;
  static const std::vector<Simulator> simulators = {
      {"FS9", {Fs9Registry(RegistryRoot::kLocalMachine), Fs9Registry(RegistryRoot::kCurrentUser)}},
      {"FSX", {Known(kShared, "Microsoft\\FSX"), Known(kRoaming, "Microsoft\\FSX")}},
      {"FSX-SE", {Known(kShared, "Microsoft\\FSX-SE")}},
      {"P3Dv1", {Known(kShared, "Lockheed Martin\\Prepar3D")}},
      {"P3Dv2",
       {Known(kRoaming, "Lockheed Martin\\Prepar3D v2"),
        Known(kShared, "Lockheed Martin\\Prepar3D v2")}},
      {"P3Dv3", {Known(kShared, "Lockheed Martin\\Prepar3D v3")}},
      {"P3Dv4", {Known(kShared, "Lockheed Martin\\Prepar3D v4")}},
      {"P3Dv5", {Known(kShared, "Lockheed Martin\\Prepar3D v5")}},
      {"P3Dv6", {Known(kShared, "Lockheed Martin\\Prepar3D v6")}},
  };
  return simulators;
}

bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

// folder, then each name of under, with the platform's separator between them;
// a separator that ends folder is not doubled.
std::string Joined(std::string_view folder, std::string_view under) {
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.remove_suffix(1);
  std::string path(folder);
  if (under.empty()) return path;
  // A root such as "/" kept its one separator above, so "/" and "a" give "/a". The empty test must
  // come first, since back() needs a character.
  if (path.empty() || !IsSeparator(path.back())) path += FolderSeparator();
  for (const char byte : under) {
    if (byte == '\\') {
      path += FolderSeparator();
    } else {
      path += byte;
    }
  }
  return path;
}

// The text after the last separator, ignoring any at the end: "D:/Sim/Prepar3D v5/" gives
// "Prepar3D v5". A folder of separators alone gives "".
std::string_view LastName(std::string_view folder) {
  while (!folder.empty() && IsSeparator(folder.back())) folder.remove_suffix(1);
  const size_t separator = folder.find_last_of("\\/");
  return separator == std::string_view::npos ? folder : folder.substr(separator + 1);
}

}  // namespace

const std::vector<std::string_view>& SimulatorNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const Simulator& simulator : Simulators()) all.push_back(simulator.name);
    return all;
  }();
  return names;
}

std::string SimulatorNameFor(std::string_view name) {
  const std::string upper = UpperText(name);
  if (upper == "FS2004") return "FS9";
  for (const std::string_view known : SimulatorNames()) {
    if (UpperText(known) == upper) return std::string(known);
  }
  return "";
}

std::vector<std::string> SimulatorLibraryCandidates(std::string_view simulatorName) {
  const std::string name = SimulatorNameFor(simulatorName);
  std::vector<std::string> candidates;
  for (const Simulator& simulator : Simulators()) {
    if (simulator.name != name) continue;
    for (const Place& place : simulator.places) {
      if (place.kind == Place::kRegistry) {
        std::string folder = RegistryFolderPath(place.root, place.path, place.valueName);
        // Joining with "" only trims the separators at the end, so a value stored as
        // "C:\Games\FS9\" compares equal to one stored without the last one.
        if (!folder.empty()) candidates.push_back(Joined(folder, ""));
      } else {
        const std::string folder = KnownFolderPath(place.known);
        if (!folder.empty()) candidates.push_back(Joined(folder, place.path));
      }
    }
  }
  return candidates;
}

SimulatorLibrary FindSimulatorLibrary(std::string_view simulatorName) {
  SimulatorLibrary library;
  for (std::string& candidate : SimulatorLibraryCandidates(simulatorName)) {
    // Copied before the move below empties the candidate, so the folder that wins is listed in
    // tried as well.
    library.tried.push_back(candidate);
    if (FileExists(Joined(candidate, "scenery.cfg"))) {
      library.folder = std::move(candidate);
      break;
    }
  }
  return library;
}

const std::vector<std::string_view>& PackageSimulatorNames() {
  static const std::vector<std::string_view> names = {"P3Dv4", "P3Dv5", "P3Dv6"};
  return names;
}

std::string PackageSimulatorFor(std::string_view simulatorName, std::string_view libraryFolder) {
  const std::string name = SimulatorNameFor(simulatorName);
  const std::string last = UpperText(LastName(libraryFolder));
  // Either match is enough, so a library given by its path, with no known simulator name, is still
  // recognised by its folder. substr(4) drops "P3Dv" and leaves the version: "P3Dv5" gives "5",
  // compared as "PREPAR3D V5" because last is in upper case.
  for (const std::string_view each : PackageSimulatorNames()) {
    // "P3Dv5" keeps its library in the folder "Prepar3D v5".
    if (name == each || last == "PREPAR3D V" + std::string(each.substr(4))) {
      return std::string(each);
    }
  }
  return "";
}

std::string PackageListFolder(std::string_view packageSimulator, KnownFolder folder) {
  const std::string name = SimulatorNameFor(packageSimulator);
  bool reads = false;
  for (const std::string_view each : PackageSimulatorNames()) reads = reads || name == each;
  // Must come before substr(4) below, which throws for names shorter than four characters, such as
  // "FSX" or "".
  if (!reads) return "";
  const std::string known = KnownFolderPath(folder);
  if (known.empty()) return "";
  return Joined(known, "Lockheed Martin\\Prepar3D v" + name.substr(4));
}

bool SimulatorReadsUtf8(std::string_view simulatorName, std::string_view libraryFolder) {
  return !PackageSimulatorFor(simulatorName, libraryFolder).empty();
}
