// The run record: what run control learned from the command line, and the
// exit status that the process ends with.
#pragma once

#include <cstdint>
#include <string>

struct RunState {
  std::string libraryFolder;   // argument 1: the folder that holds scenery.cfg, or the one
                               // that "sim:<name>" led to
  std::string mode;            // argument 2 as received
  std::string productFolder;   // argument 3
  std::string productTitle;    // argument 4
  std::string placement;       // argument 5: where ADD puts the section in the layer order
  std::string simulator;       // the simulator that "sim:<name>" or "pkg:<name>" in argument 1
                               // named; "" when none
  bool package = false;        // "pkg:<name>": the product is that simulator's add-on package
  std::string programFolder;   // the start folder, then the tool's own folder, with a separator
  std::string statusText;      // the last status: argument echo or the editor's report
  int32_t exitStatus = 0;      // 0, 1 or 98; 2 for STATUS of a product not registered
};

/// The one run record of the process.
extern RunState runState;
