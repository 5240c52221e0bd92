// The simulators whose libraries the tool finds by name ("sim:<name>", LIST):
// their names and the folders where each keeps its scenery.cfg.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

/// The names LIST prints and "sim:" takes, in LIST's order: "FS9", "FSX",
/// "FSX-SE", "P3Dv1" to "P3Dv6".
const std::vector<std::string_view>& SimulatorNames();

/// The name as SimulatorNames spells it for a name in any letter case
/// ("fs2004" gives "FS9"); "" for a name that is no simulator's.
std::string SimulatorNameFor(std::string_view name);

/// The folders, in order, where the simulator may keep its scenery.cfg, as
/// this machine spells them; candidates the system cannot tell (no such
/// registry value, no such known folder) are left out.
std::vector<std::string> SimulatorLibraryCandidates(std::string_view simulatorName);

/// Where a simulator's library was looked for, and found.
struct SimulatorLibrary {
  std::string folder;              // the first candidate that holds scenery.cfg; "" when none
  std::vector<std::string> tried;  // every candidate looked at, in order
};

/// Looks for the simulator's scenery.cfg in its candidate folders.
SimulatorLibrary FindSimulatorLibrary(std::string_view simulatorName);

/// The names of the simulators that read add-on packages from add-ons.cfg
/// beside scenery.cfg ("pkg:" takes them): "P3Dv4" to "P3Dv6".
const std::vector<std::string_view>& PackageSimulatorNames();

/// The name as PackageSimulatorNames spells it for that simulator, or for a
/// library in a folder named "Prepar3D v4", "Prepar3D v5" or "Prepar3D v6"
/// (any letter case); "" for any other.
std::string PackageSimulatorFor(std::string_view simulatorName, std::string_view libraryFolder);

/// The folder under the known folder where that Prepar3D ("P3Dv4" to "P3Dv6")
/// keeps its add-ons.cfg, "...\\Lockheed Martin\\Prepar3D vN", as this machine
/// spells it; "" when the system has no such known folder or the name is no
/// package simulator's.
std::string PackageListFolder(std::string_view packageSimulator, KnownFolder folder);

/// True when the library of that simulator, or a library in a folder named
/// "Prepar3D v4", "Prepar3D v5" or "Prepar3D v6" (any letter case), is read
/// by its simulator as UTF-8 even when it holds ASCII alone.
bool SimulatorReadsUtf8(std::string_view simulatorName, std::string_view libraryFolder);
