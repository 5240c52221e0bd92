/*
 * One process-wide record holds whatever a test has armed; the setters fill it and the query
 * functions read it. Injected failures use themselves up as FaultFires and
 * TakeInjectedReplaceError are called, while the hooks, elevation, lock wait and home folder stay
 * until set again or until ClearFaults resets the record.
 */
#include "testing/fault_injection.h"

#include <array>
#include <utility>

#include "platform/platform.h"

namespace {

// An armed point: the calls still to pass before it fails, and how many times it then fails.
struct ArmedPoint {
  int callsToPass = -1;  // -1: disarmed
  int failures = 0;
};

struct Faults {
  std::array<ArmedPoint, static_cast<size_t>(FaultPoint::kCount)> points;
  uint32_t replaceError = 0;
  int replaceErrorsLeft = 0;
  bool elevated = false;
  std::function<void()> noticeHook;
  std::function<void()> replaceHook;
  std::function<void()> failedReplaceHook;
  int lockWaitMilliseconds = kEditLockWaitMilliseconds;
  std::string homeFolder;
};

// Built on first use, so a caller running during static initialization finds it ready.
Faults& faults() {
  static Faults instance;
  return instance;
}

// at() throws for kCount or anything beyond it.
ArmedPoint& Armed(FaultPoint point) { return faults().points.at(static_cast<size_t>(point)); }

}  // namespace

void ArmFault(FaultPoint point, int skipCount, int times) {
  Armed(point) = ArmedPoint{skipCount, times};
}

// Assigning a fresh Faults restores the usual lock wait too, not zero.
void ClearFaults() { faults() = Faults(); }

// After ArmFault(point, 2, 2), two calls pass and the next two fail; the fourth brings failures to
// 0 and disarms the point, so a fifth passes.
bool FaultFires(FaultPoint point) {
  ArmedPoint& armed = Armed(point);
  if (armed.callsToPass < 0) return false;
  if (armed.callsToPass > 0) {
    --armed.callsToPass;
    return false;
  }
  if (--armed.failures <= 0) armed.callsToPass = -1;
  return true;
}

void InjectReplaceError(uint32_t error, int times) {
  faults().replaceError = error;
  faults().replaceErrorsLeft = times;
}

uint32_t TakeInjectedReplaceError() {
  if (faults().replaceErrorsLeft <= 0) return 0;
  --faults().replaceErrorsLeft;
  return faults().replaceError;
}

// Looks without using an error up, so it turns false once the last one is taken.
bool ReplaceErrorInjected() { return faults().replaceErrorsLeft > 0; }

void CountRunAsElevated() { faults().elevated = true; }

bool ElevatedByTest() { return faults().elevated; }

void SetNoticeHook(std::function<void()> action) { faults().noticeHook = std::move(action); }

void RunNoticeHook() {
  if (faults().noticeHook) faults().noticeHook();
}

void SetReplaceHook(std::function<void()> action) { faults().replaceHook = std::move(action); }

void RunReplaceHook() {
  if (faults().replaceHook) faults().replaceHook();
}

void SetFailedReplaceHook(std::function<void()> action) {
  faults().failedReplaceHook = std::move(action);
}

void RunFailedReplaceHook() {
  if (faults().failedReplaceHook) faults().failedReplaceHook();
}

void ShortenEditLockWait(int milliseconds) { faults().lockWaitMilliseconds = milliseconds; }

int EditLockWaitMilliseconds() { return faults().lockWaitMilliseconds; }

void PlaceHomeFolder(std::string home) { faults().homeFolder = std::move(home); }

const std::string& PlacedHomeFolder() { return faults().homeFolder; }
