#include "testing/fault_injection.h"

#include <array>
#include <utility>

#include "platform/platform.h"

namespace {

// Calls still to pass at each armed point before it fails; -1 when disarmed.
struct Faults {
  std::array<int, static_cast<size_t>(FaultPoint::kCount)> remainingCalls;
  std::function<void()> replaceHook;
  int lockWaitMilliseconds = kEditLockWaitMilliseconds;
  std::string homeFolder;
  Faults() { remainingCalls.fill(-1); }
};

Faults& faults() {
  static Faults instance;
  return instance;
}

int& RemainingCalls(FaultPoint point) {
  return faults().remainingCalls.at(static_cast<size_t>(point));
}

}  // namespace

void ArmFault(FaultPoint point, int skipCount) { RemainingCalls(point) = skipCount; }

void ClearFaults() { faults() = Faults(); }

bool FaultFires(FaultPoint point) {
  int& remaining = RemainingCalls(point);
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

const std::string& PlacedHomeFolder() { return faults().homeFolder; }
