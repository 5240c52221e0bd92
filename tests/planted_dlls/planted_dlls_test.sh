#!/usr/bin/env bash
# No DLL planted beside the tool is loaded. The tool often runs elevated from the product folder,
# which users may write to: a DLL there under the name of a system DLL that the tool or the system
# libraries it uses load (version.dll, shcore.dll, ...) would run with the installer's rights.
# Wine is told to prefer a DLL of each planted name found on the search path over its own
# (WINEDLLOVERRIDES=<name>=n,b), as Windows prefers one beside the program for every DLL that is
# no protected system library. The planted DLL leaves a file beside itself when loaded, and wine's
# trace of the DLLs it loads names it; a control run of rundll32 on it shows that both signs are
# seen when the DLL is loaded.
#
#   planted_dlls_test.sh TOOL.exe PLANTED.dll OBJDUMP
#
# It runs ADD, STATUS, REMOVE and LIST with the tool's folder as the current folder too, in the
# wine prefix of the environment (scripts/test makes one in the build folder), all of them and the
# control through wine's 64-bit loader: a 32-bit rundll32 could not load the 64-bit DLL. First, OBJDUMP shows that the .exe imports kernel32 and msvcrt
# alone, the DLLs that Windows always takes from the system folder.
set -u

[ $# -eq 3 ] || { echo "usage: $0 TOOL.exe PLANTED.dll OBJDUMP" >&2; exit 2; }
source "$(dirname "$0")/../../scripts/wine64.sh"
wine64_ready || exit
tool=$(realpath "$1")
planted=$(realpath "$2")
objdump=$3

work=$(mktemp -d /tmp/sceneryreg-planted.XXXXXX)
trap 'rm -rf "$work"' EXIT

names=(version shcore shlwapi sechost imm32 gdi32)
overrides="$(IFS=,; echo "${names[*]}")=n,b;mscoree,mshtml="

folder="$work/Sunset Valley"
mkdir -p "$folder" "$work/library"
cp "$tool" "$folder/sceneryreg.exe"
for name in "${names[@]}"; do cp "$planted" "$folder/$name.dll"; done
printf '[General]\r\nTitle=FS9 World Scenery\r\n\r\n[Area.001]\r\nTitle=Default Terrain\r\nLocal=Scenery\\World\r\nLayer=1\r\nActive=TRUE\r\n' \
  >"$work/library/scenery.cfg"

winPath() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# runTraced LOG PROGRAM ARGUMENTS...: the program under wine from the planted folder, with the
# overrides and the trace of loaded DLLs in LOG.
runTraced() {
  local log=$1
  shift
  (cd "$folder" && WINEDEBUG=-all,+loaddll WINEDLLOVERRIDES="$overrides" \
    timeout 120 "$wine64" "$@" </dev/null >"$log.out" 2>"$log")
}

# The planted DLLs that left their file or that the trace names as loaded from the folder.
loadedPlanted() {
  local log=$1 name
  for name in "${names[@]}"; do
    if [ -e "$folder/$name.dll.loaded" ] ||
        grep -qiF "Sunset Valley\\\\$name.dll\" at" "$log"; then
      printf '%s.dll ' "$name"
    fi
  done
}

imports=$("$objdump" -p "$tool" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | LC_ALL=C sort | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll " ] ||
  fail "the .exe imports ${imports% }; anything beyond kernel32.dll and msvcrt.dll is loaded at run time"

# The control: rundll32 loads one of them, and both signs show it.
runTraced "$work/control.log" rundll32.exe "$(winPath "$folder/version.dll"),Touch"
[ -e "$folder/version.dll.loaded" ] ||
  fail "the control run left no file: a loaded DLL would not be seen"
grep -qiF 'Sunset Valley\\version.dll" at' "$work/control.log" ||
  fail "the control run's trace does not name the planted version.dll: a loaded DLL would not be seen"
rm -f "$folder"/*.loaded

library=$(winPath "$work/library")
product=$(winPath "$folder")
# What a run does, the statuses it may end with, and its arguments. LIST finds no simulator in
# most prefixes (1), but looks in the known folders and the registry all the same.
runs=(
  "ADD|0|$library|ADD|$product|Sunset Valley"
  "STATUS|0|$library|STATUS|$product|Sunset Valley"
  "REMOVE|0|$library|REMOVE|$product|Sunset Valley"
  "LIST|0 1|LIST"
)
for run in "${runs[@]}"; do
  IFS='|' read -r what expected arguments <<<"$run"
  IFS='|' read -r -a arguments <<<"$arguments"
  log="$work/$what.log"
  runTraced "$log" ./sceneryreg.exe "${arguments[@]}"
  status=$?
  [[ " $expected " == *" $status "* ]] ||
    fail "$what ended with status $status, expected $expected: $(cat "$log.out" "$log" | grep -v 'trace:' | head -5)"
  loaded=$(loadedPlanted "$log")
  [ -z "$loaded" ] || fail "$what loaded the planted ${loaded% }"
  rm -f "$folder"/*.loaded
done
# The runs did what they were asked, so the DLLs they load were loaded.
grep -q 'Sunset Valley' "$work/library/scenery.cfg" &&
  fail "ADD and REMOVE left the library with: $(cat "$work/library/scenery.cfg")"
[ -f "$folder/scenery_beforeinstall.cfg" ] || fail "ADD made no backup: it did not edit the library"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "no planted DLL was loaded by ${#runs[@]} runs of the tool"
