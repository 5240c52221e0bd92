// Arms the fault points of the file services (platform/fault.h) in a test.
#pragma once

#include <functional>
#include <string>

#include "platform/fault.h"

/// Makes the call at point fail once it has been reached skipCount more times.
void ArmFault(FaultPoint point, int skipCount = 0);

/// Disarms every fault point and drops the replace hook, the shortened wait and
/// the placed home folder.
void ClearFaults();

/// Runs action each time a file is about to be checked for changes just before
/// it is replaced: a writer that does not take the edit lock, at the worst moment.
void SetReplaceHook(std::function<void()> action);

/// Makes the wait for another run's edit lock this long instead of the usual.
void ShortenEditLockWait(int milliseconds);

/// Makes home stand for the user's home folder, under which a rewrite in place
/// keeps its copy when the file's own folder takes no new file.
void PlaceHomeFolder(std::string home);
