# Sourced by the tests that run programs under wine in a prefix of their own, made for the run
# and removed after it, so that the simulators' known folders (C:\ProgramData, the user's roaming
# folder) and the registry are the test's alone and nothing reaches another prefix.
#
#   source tests/scratch_prefix.sh NAME    NAME names the scratch folder
#
# Gives: $work (a scratch folder, removed at exit, the prefix and HOME in it), WINEPREFIX, a quiet wine,
# $wine64 (the loader of every 64-bit program, scripts/wine64.sh), fail (counts into $failures,
# names $current), and runTool, spelled and expect for the tool under test in $tool. Exits 77 when
# wine is missing, 1 when its 64-bit loader is. The prefix is made by wineboot through $wine64,
# or through $prefixLoader when the sourcing test sets it (the Inno Setup test's is `wine`, for its
# 32-bit programs).

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/wine64.sh"
wine64_ready || exit
command -v wineserver >/dev/null || { echo "FAIL: wine is installed without wineserver"; exit 1; }
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d "/tmp/sceneryreg-$1.XXXXXX")
export WINEPREFIX="$work/prefix"
# wineboot links the prefix's Documents and other user folders into the home folder: a scratch
# one, so that nothing the tests write there reaches the real home.
export HOME="$work/home"
mkdir -p "$HOME"
# The prefix's wine server and the programs it keeps (services, explorer) go with the prefix.
trap 'timeout 60 wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

failures=0
current=""
fail() {
  echo "FAIL: $current: $*"
  failures=$((failures + 1))
}

# The tool under test ($tool: a Linux build, or wine:TOOL.exe); its status in $status, standard
# output in $out, standard error in $err.
runTool() {
  if [[ $tool == wine:* ]]; then
    timeout 120 "$wine64" "${tool#wine:}" "$@" </dev/null >"$work/out" 2>"$work/err"
  else
    timeout 120 "$tool" "$@" </dev/null >"$work/out" 2>"$work/err"
  fi
  status=$?
  out=$(cat "$work/out"; echo x)
  out=${out%x}
  err=$(cat "$work/err")
}

# A folder as the tool under test spells it.
spelled() {
  if [[ $tool == wine:* ]]; then
    "$wine64" winepath -w "$1" 2>/dev/null | tr -d '\r'
  else
    printf '%s' "$1"
  fi
}

expect() {  # $1: what, $2: expected, $3: actual
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}

if ! timeout 300 "${prefixLoader:-$wine64}" wineboot -i >"$work/wineboot.log" 2>&1; then
  echo "FAIL: the scratch wine prefix could not be made:"
  cat "$work/wineboot.log"
  exit 1
fi
