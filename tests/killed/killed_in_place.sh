#!/usr/bin/env bash
# Runs of sceneryreg that rewrite the library in place, each killed at one of the steps by
# which it changes a file (a write, a cut, a flush, a file made, named or removed), just before
# the step and just after it, for every step of the run. After each kill the next run leaves
# the library with its old content or its complete new content, never anything else (the new
# one whenever the killed run had touched the library); the record of the rewrite is gone, no
# temporary file stays, the library's second name holds what the library holds, and a backup,
# where there is one, is whole. An untouched run writes into the library only from where the
# new content first differs from the old.
#
#   killed_in_place.sh TRACER TOOL
#
# TRACER is kill_at_step of the native build; TOOL the native tool's path, or "wine:" and the
# path of the Windows .exe.
set -u
[ $# -eq 2 ] || { echo "usage: $0 TRACER TOOL" >&2; exit 2; }
tracer=$1
tool=$2
[ -x "$tracer" ] || { echo "SKIP: $tracer is not built (the native preset builds it)"; exit 77; }
wine=0
if [ "${tool#wine:}" != "$tool" ]; then
  tool=${tool#wine:}
  wine=1
  [ -e "$tool" ] || { echo "SKIP: $tool is not built"; exit 77; }
  # A prefix of the test's own: the records of rewrites in place are kept in it.
  source "$(dirname "$0")/../scratch_prefix.sh" killed
  # One wineserver for all the runs, as an installer's machine has, once the one that made
  # the prefix has gone: a run that meets a server on its way out fails to start.
  timeout 60 wineserver -w
  wineserver -p
  records=$("$wine64" winepath -u \
    "$("$wine64" cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)
  [ -n "$records" ] || { echo "FAIL: wine tells no local application data folder"; exit 1; }
  records=${records%/}/sceneryreg
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/sceneryreg-killed.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # The records are kept beside the library, in the folder watched.
  records=""
  failures=0
  current=""
  fail() {
    echo "FAIL: $current: $*"
    failures=$((failures + 1))
  }
fi
[ -e "$tool" ] || { echo "SKIP: $tool is not built"; exit 77; }
"$tracer" -- true || { echo "SKIP: processes cannot be traced here"; exit 77; }

base=$work/run
library=$base/simulator/scenery.cfg
secondName=$base/other/scenery.cfg
product=$base/product
bystander=$base/bystander   # the product folder of the run after the kill, which changes nothing
removed=$base/addons/Product\ 2
gone=$base/addons/Gone   # the folder of section 3, never made: REPAIR cuts its section

# The path as the tool sees it: a Unix path, or the same path on wine's drive Z:.
visible() {
  if [ "$wine" = 1 ]; then local p="Z:$1"; echo "${p//\//\\}"; else echo "$1"; fi
}

run_tool() {
  if [ "$wine" = 1 ]; then "$wine64" "$tool" "$@" </dev/null; else "$tool" "$@" </dev/null; fi
}

# A tool built with the address sanitizer runs traced without its leak check, which traces
# the process itself and cannot while another tracer holds it.
traced() {  # kill_at_step's options, --, the tool's arguments
  local ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  export ASAN_OPTIONS
  local options=(--watch "$base")
  [ -z "$records" ] || options+=(--watch "$records")
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  if [ "$wine" = 1 ]; then
    # The tool's own process is traced: the 64-bit loader runs it in the process it starts.
    "$tracer" "${options[@]}" -- "$wine64" "$tool" "$@" </dev/null
  else
    "$tracer" "${options[@]}" -- "$tool" "$@" </dev/null
  fi
}

# A library of count sections. The folder of section 2 is a real one, so that a REMOVE of it
# writes its backup there, and that of section 3 is gone; they reach awk through the
# environment, where their backslashes stay.
make_library() {  # count file
  folder=$(visible "$removed") gone=$(visible "$gone") awk -v count="$1" 'BEGIN {
    folder = ENVIRON["folder"]
    printf "[General]\r\nTitle=FS World\r\nClean_on_Exit=TRUE\r\n\r\n"
    for (i = 1; i <= count; i++) {
      place = (i == 2) ? folder : (i == 3) ? ENVIRON["gone"] : "Addon Scenery\\Product " i
      printf "[Area.%03d]\r\nTitle=Product %d\r\nLocal=%s\r\nLayer=%d\r\nActive=TRUE\r\nRequired=FALSE\r\n\r\n", i, i, place, i
    }
  }' >"$2"
}

reset() {  # the old library
  rm -rf "$base"
  [ -z "$records" ] || rm -rf "$records"
  mkdir -p "$base/simulator" "$base/other" "$product" "$bystander" "$removed"
  cp "$1" "$library"
  ln "$library" "$secondName"
}

# The bytes that the writes in a kill_at_step log put into the library.
bytes_written_into_library() {  # log
  awk -v path="$(realpath "$library")" '($2 == "write" || $2 == "pwrite64" || $2 == "writev" ||
    $2 == "pwritev" || $2 == "pwritev2") && $3 == path { sum += $NF } END { print sum + 0 }' "$1"
}

# How many bytes two files begin with alike.
shared_start() {  # a b
  local difference
  difference=$(cmp "$1" "$2" 2>/dev/null | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
  if [ -n "$difference" ]; then
    echo $((difference - 1))
  else
    # One is the start of the other.
    local a b
    a=$(stat -c %s "$1")
    b=$(stat -c %s "$2")
    echo $((a < b ? a : b))
  fi
}

# What the folders (all, or those given) hold beside the library, its second name and the
# backups (REPAIR's copies among them), and what the records' folder holds: records of
# rewrites and temporary files.
leftovers() {  # [folder...]
  [ $# -gt 0 ] || set -- "$base"
  find "$@" -mindepth 1 ! -type d ! -name scenery.cfg ! -name scenery_beforeinstall.cfg \
    ! -name 'scenery_beforerepair_*.cfg'
  [ -z "$records" ] || [ ! -d "$records" ] || find "$records" -mindepth 1
}

# Runs the tool with arguments (after the library folder), untraced, then killed at every
# step before and after it, and checks what each kill and the runs after it leave.
# *partly counts the kills that met a library partly written.
check_case() {  # name sections arguments...
  current=$1
  local sections=$2
  shift 2
  local arguments=("$(visible "$base/simulator")" "$@")
  local old=$work/old.cfg new=$work/new.cfg log=$work/steps.log
  make_library "$sections" "$old"
  echo "=== $current: $(stat -c %s "$old") bytes"

  reset "$old"
  run_tool "${arguments[@]}" >/dev/null 2>&1 || { fail "the run ended with $?"; return; }
  cp "$library" "$new"
  cmp -s "$old" "$new" && { fail "the run changed nothing"; return; }

  reset "$old"
  traced --log "$log" -- "${arguments[@]}" >/dev/null 2>&1 || { fail "the traced run ended with $?"; return; }
  cmp -s "$library" "$new" || fail "the traced run left another library"
  local steps written expected
  steps=$(wc -l <"$log")
  written=$(bytes_written_into_library "$log")
  expected=$(($(stat -c %s "$new") - $(shared_start "$old" "$new")))
  echo "$steps steps; $written bytes written into the library, $expected from the first difference on"
  [ "$written" -eq "$expected" ] || fail "$written bytes written into the library, not $expected"

  local step when outcome left leftOld=0 leftNew=0
  partly=0
  for step in $(seq 1 "$steps"); do
    for when in before after; do
      local at="step $step ($when it; $(sed -n "${step}p" "$log" | cut -d' ' -f2))"
      reset "$old"
      traced --kill "$step" "$when" -- "${arguments[@]}" >/dev/null 2>&1
      local status=$?
      [ "$status" -eq 137 ] || { fail "$at: the run was not killed (status $status)"; continue; }
      if cmp -s "$library" "$old"; then outcome=old
      elif cmp -s "$library" "$new"; then outcome=new
      else outcome=partly; partly=$((partly + 1))
      fi
      # A run that changes nothing finishes or drops what the killed one left.
      run_tool "$(visible "$base/simulator")" REMOVE "$(visible "$bystander")" "Not Registered" \
        >"$work/next.out" 2>&1 || fail "$at: the next run ended with $?: $(cat "$work/next.out")"
      if [ "$outcome" = old ] && cmp -s "$library" "$old"; then
        leftOld=$((leftOld + 1))
      elif cmp -s "$library" "$new"; then
        leftNew=$((leftNew + 1))
      else
        fail "$at: the library was left $outcome, and the next run made it neither old nor new"
      fi
      [ "$(stat -c %i "$library")" = "$(stat -c %i "$secondName")" ] ||
        fail "$at: the library lost its second name"
      # It tidies beside the library; beside a backup, the run made again does.
      left=$(leftovers "$base/simulator" "$base/other")
      [ -z "$left" ] || fail "$at: left behind: $left"
      # Made again, the run ends as an unkilled one does.
      run_tool "${arguments[@]}" >/dev/null 2>&1 || fail "$at: the run made again ended with $?"
      cmp -s "$library" "$new" || fail "$at: the run made again left another library"
      local backup
      for backup in "$product/scenery_beforeinstall.cfg" "$removed/scenery_beforeinstall.cfg" \
        "$base"/simulator/scenery_beforerepair_*.cfg; do
        [ ! -e "$backup" ] || cmp -s "$backup" "$old" || fail "$at: $backup is not whole"
      done
      left=$(leftovers)
      [ -z "$left" ] || fail "$at: left behind after the run made again: $left"
    done
  done
  echo "after $((2 * steps)) kills: $leftOld left the old library, $leftNew the new one; $partly met it partly written"
  [ "$leftOld" -gt 0 ] && [ "$leftNew" -gt 0 ] || fail "the kills did not meet both sides of the rewrite"
}

partly=0
check_case "an addition" 40 ADD "$(visible "$product")" "Killed Product"
check_case "a placed addition, the layers of the sections above it moved up" 40 \
  ADD "$(visible "$product")" "Placed Product" "BELOW=Product 30"
# Near the start of a library written in several pieces, so that some kills meet the tail
# partly moved.
check_case "a repair: the section whose folder is gone cut" 40 REPAIR
check_case "a removal near the start" 50000 REMOVE "$(visible "$removed")" "Product 2"
[ "$partly" -gt 0 ] || fail "no kill met the library partly written"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "every kill left the old or the new library"
