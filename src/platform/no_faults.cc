// The fault points of the shipped tool: none ever fires.
#include "platform/fault.h"

#include "platform/platform.h"

bool FaultFires(FaultPoint /*point*/) { return false; }

uint32_t TakeInjectedReplaceError() { return 0; }

bool ReplaceErrorInjected() { return false; }

bool ElevatedByTest() { return false; }

void RunNoticeHook() {}

void RunReplaceHook() {}

void RunFailedReplaceHook() {}

int EditLockWaitMilliseconds() { return kEditLockWaitMilliseconds; }

const std::string& PlacedHomeFolder() {
  static const std::string none;
  return none;
}
