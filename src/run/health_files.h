// What CHECK and REPAIR do with any file they look at: read it under its
// lock, print its findings, tell the copies left beside it, and repair a set
// of files under their locks, a copy of each kept beside it first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/library_check.h"
#include "platform/platform.h"

/// The status of a check that printed findings.
constexpr int32_t kFindingsPrinted = 2;

/// The probe a look at a folder gives.
FolderProbe ProbeOf(const FolderLook& look);

/// Prints each finding as a line of the file at path.
void PrintFindings(const std::string& path, const std::vector<Finding>& findings);

/// Prints a leftover-copy line for each copy that an interrupted replace left
/// beside the file (its ".sceneryreg-old" and "<name>_kept_<n>.cfg" copies);
/// true when any is there.
bool ReportLeftoverCopies(const std::string& path);

/// Tells on standard error that the file cannot be read, and so its health
/// cannot be told.
void TellUnreadable(const std::string& path, int32_t code);

/// Reads the file at path under its lock into *text: 0, or 1 when it cannot
/// be read (why, on standard error). A file another program keeps replacing
/// is read again.
int32_t ReadForCheck(const std::string& path, std::string* text);

/// The cuts a repair makes in the text of the file at path, in place; one
/// "removed" finding a cut.
using RepairPlan = std::function<std::vector<Finding>(const std::string& path, std::string& text)>;

/// REPAIR of the files in lockOrder, locked in that order: all are read and
/// their cuts decided by plan, then each with a cut is written, after a copy
/// of it is kept beside it ("<name>_beforerepair_<stamp>.cfg"), in writeOrder
/// (positions in lockOrder). Prints the "removed" lines of what was written;
/// 0 when done or nothing was to do, 1 when not done, the files that did
/// change named on standard error.
int32_t RepairFilesUnderLock(const std::vector<std::string>& lockOrder,
                             const std::vector<size_t>& writeOrder, const RepairPlan& plan);
