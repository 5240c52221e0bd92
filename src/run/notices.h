// The notices that tell a file the run could not open or write: a line on
// standard output and, on a console that a person can see, a wait for a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Shows "Error opening file: <path>   Errorcode=<code>".
void ShowOpenFailure(std::string_view path, int32_t code);

/// A notice composed while an edit lock is held, shown only once the lock is
/// released: a person who leaves a notice unanswered keeps no other run out.
struct HeldNotice {
  std::string text;  // "" when there is none
};

/// Keeps ShowOpenFailure's notice in *notice, for ShowHeldNotice.
void HoldOpenFailure(HeldNotice* notice, std::string_view path, int32_t code);

/// Keeps "Error writing file: <path>   Errorcode=<code>" in *notice, for ShowHeldNotice.
void HoldWriteFailure(HeldNotice* notice, std::string_view path, int32_t code);

/// Shows the notice held in *notice, if any, and empties it.
void ShowHeldNotice(HeldNotice* notice);
