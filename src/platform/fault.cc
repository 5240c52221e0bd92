#include "platform/fault.h"

namespace {

// Calls still to pass at each armed point before it fails; -1 when disarmed.
int remainingCalls[static_cast<int>(FaultPoint::kCount)] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
static_assert(static_cast<int>(FaultPoint::kCount) == 9, "one -1 for every fault point");

}  // namespace

void ArmFault(FaultPoint point, int skipCount) {
  remainingCalls[static_cast<int>(point)] = skipCount;
}

void ClearFaults() {
  for (int& remaining : remainingCalls) remaining = -1;
}

bool FaultFires(FaultPoint point) {
  int& remaining = remainingCalls[static_cast<int>(point)];
  if (remaining < 0) return false;
  if (remaining > 0) {
    --remaining;
    return false;
  }
  remaining = -1;
  return true;
}
