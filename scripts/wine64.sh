# Sourced by every script that runs a 64-bit Windows program (the tool, its test programs, wine's
# own wineboot, cmd, reg, winepath, rundll32): the one place that chooses the wine loader for them.
#
# Debian's /usr/bin/wine starts wine's 32-bit loader for every program once wine32 is installed,
# and that loader runs a 64-bit program as a child process of its own. A tracer or a signal aimed
# at the process then meets the 32-bit parent, a child killed by a signal is reported as exit 0,
# rundll32 is the 32-bit one, which cannot load a 64-bit DLL, and a prefix made 64-bit only no
# longer starts. So 64-bit programs go straight to the 64-bit loader; only the Inno Setup compiler
# and the setup programs it makes, which are 32-bit, go through `wine`.
#
# Gives: $wine64 (SCENERYREG_WINE64, by default Debian 12's /usr/lib/wine/wine64) and
# wine64_ready, which returns 0 when that loader can run, 77 (a skip) when wine is not installed
# at all, and 1, saying so, when wine is there but the 64-bit loader is not: a skip would hide it.

wine64=${SCENERYREG_WINE64:-/usr/lib/wine/wine64}

wine64_ready() {
  [ -x "$wine64" ] && return 0
  if command -v wine >/dev/null || command -v wineserver >/dev/null; then
    echo "FAIL: wine is installed but its 64-bit loader $wine64 is not; install wine64, or name" \
         "the loader in SCENERYREG_WINE64"
    return 1
  fi
  echo "SKIP: wine is not installed (scripts/setup installs it)"
  return 77
}
