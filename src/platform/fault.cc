/*
 * Holds in one shared state the failures and settings that tests inject, which the file and lock
 * code asks for as it runs.
 */
#include "platform/fault.h"

#include <utility>

#include "platform/platform.h"

namespace {

constexpr int kPointCount = static_cast<int>(FaultPoint::kCount);

// Calls still to pass at each armed point before it fails; -1 when disarmed.
struct Faults {
  int remainingCalls[kPointCount];
  std::function<void()> replaceHook;
  int lockWaitMilliseconds = kEditLockWaitMilliseconds;
  std::string homeFolder;
  Faults() {
    // Zero means that the next call fails, so an unarmed point must start at -1.
    for (int& remaining : remainingCalls) remaining = -1;
  }
};

Faults& faults() {
  static Faults instance;
  return instance;
}

}  // namespace

void ArmFault(FaultPoint point, int skipCount) {
  faults().remainingCalls[static_cast<int>(point)] = skipCount;
}

// Resets the hook, lock wait and home folder too, not just the armed points.
void ClearFaults() { faults() = Faults(); }

// Armed with 2, a point passes two calls, fails the third and disarms itself, so the fourth
// passes.
bool FaultFires(FaultPoint point) {
  int& remaining = faults().remainingCalls[static_cast<int>(point)];
  if (remaining < 0) return false;
  if (remaining > 0) {
    --remaining;
    return false;
  }
  remaining = -1;
  return true;
}

void SetReplaceHook(std::function<void()> action) { faults().replaceHook = std::move(action); }

void RunReplaceHook() {
  if (faults().replaceHook) faults().replaceHook();
}

void ShortenEditLockWait(int milliseconds) { faults().lockWaitMilliseconds = milliseconds; }

int EditLockWaitMilliseconds() { return faults().lockWaitMilliseconds; }

void PlaceHomeFolder(std::string home) { faults().homeFolder = std::move(home); }

// Refers to the shared string, so a later placing or clearing changes what the caller sees.
const std::string& PlacedHomeFolder() { return faults().homeFolder; }
