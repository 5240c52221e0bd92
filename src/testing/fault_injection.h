// Arms the fault points of the file services (platform/fault.h) in a test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/fault.h"

/// Makes the call at point fail once it has been reached skipCount more times,
/// and the times - 1 calls after that one too.
void ArmFault(FaultPoint point, int skipCount = 0, int times = 1);

/// Disarms every fault point and drops the hooks, the injected replace errors,
/// the shortened wait, the placed home folder and the elevation.
void ClearFaults();

/// Makes the next times replaces of a file by a new one end with error, having
/// left what Windows leaves with it (Windows only; under wine they then take
/// Windows's path).
void InjectReplaceError(uint32_t error, int times = 1);

/// Makes the run count as elevated (an administrator's run under UAC).
void CountRunAsElevated();

/// Runs action each time a notice is about to be shown.
void SetNoticeHook(std::function<void()> action);

/// Runs action each time a file is about to be checked for changes just before
/// it is replaced: a writer that does not take the edit lock, at the worst moment.
void SetReplaceHook(std::function<void()> action);

/// Runs action each time a replace of a file by a new one has failed, before
/// what it left is looked at: another program acting at that moment (Windows only).
void SetFailedReplaceHook(std::function<void()> action);

/// Makes the wait for another run's edit lock this long instead of the usual.
void ShortenEditLockWait(int milliseconds);

/// Makes home stand for the user's home folder, under which a rewrite in place
/// keeps its copy when the file's own folder takes no new file.
void PlaceHomeFolder(std::string home);
