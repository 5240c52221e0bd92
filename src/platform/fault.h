// Injected failures of the file services, so that tests reach every way the
// operating system can fail them. Never armed outside tests.
#pragma once

enum class FaultPoint {
  kOpenForRead,        // opening a file to read it or to test that it exists
  kSeek,               // taking the length of a file that opened for reading
  kRead,               // reading the bytes of a file
  kCreateTemporary,    // creating the temporary file beside the target
  kWrite,              // writing bytes to the temporary file
  kFlush,              // flushing the temporary file to the disk
  kClose,              // closing the temporary file
  kReplace,            // moving the temporary file over the target
  kQueryPath,          // asking whether anything is at a path
  kCount
};

/// Makes the call at point fail once it has been reached skipCount more times.
void ArmFault(FaultPoint point, int skipCount = 0);

/// Disarms every fault point.
void ClearFaults();

/// True when the call at point must fail now; counts the call.
bool FaultFires(FaultPoint point);
