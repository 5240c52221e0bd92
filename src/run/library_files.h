// The files of one scenery library that its simulator reads: scenery.cfg, the
// NewScenery.cfg that FS2004 puts in its place at its next start, and the
// user's VirtualStore copy of each.
#pragma once

#include <string>
#include <vector>

/// One file of the library and the one-time backup of it in the product folder.
struct LibraryFile {
  std::string path;
  std::string backupPath;
  std::string copyOf;  // the file whose VirtualStore copy this is; "" for the file itself
};

/// The library's files that are there, each in the order an editing run
/// treats them.
struct LibraryFiles {
  // Locked in this order: scenery.cfg, NewScenery.cfg, then the VirtualStore copies.
  std::vector<LibraryFile> lockOrder;
  // Written in this order, as positions in lockOrder: the VirtualStore copies first,
  // NewScenery.cfg before scenery.cfg.
  std::vector<size_t> writeOrder;
  // Position in lockOrder of the file the simulator reads from its next start.
  size_t answering = 0;
  // Why the library's files cannot be told (two spellings of NewScenery.cfg); "" when they can.
  std::string problem;
};

/// The files of the library in libraryFolder with their backups in
/// productFolder. scenery.cfg is always the first of lockOrder; a
/// NewScenery.cfg is taken only where one is, in any letter case.
LibraryFiles FindLibraryFiles(const std::string& libraryFolder, const std::string& productFolder);

/// The paths joined for a message: "a", "a and b", "a, b and c".
std::string PathsInWords(const std::vector<std::string>& paths);
