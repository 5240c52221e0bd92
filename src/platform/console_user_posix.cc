// The user at the computer's console, on Linux and other POSIX systems.

#include "platform/platform.h"

// The per-user files the tool looks for (a VirtualStore, a roaming profile) are Windows's.
std::string OtherConsoleUser() { return ""; }
