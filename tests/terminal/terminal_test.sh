#!/usr/bin/env bash
# The key wait of sceneryreg's notices in a real terminal: each case runs the tool in its own
# tmux pane, as a person at a prompt would, and checks the exit status, how long it waited,
# the files it left and that the terminal's settings are as they were.
#
#   terminal_test.sh TOOL                         the native tool
#   terminal_test.sh --wine TOOL.exe [PROBE.exe]  the Windows tool, through scripts/wine-run,
#                                                 and console_probe, which starts it hidden
#                                                 and shows notices on a hidden console
#
# Every wait is bounded, so a tool that hangs fails the test instead of stopping it.
set -u

here=$(cd "$(dirname "$0")" && pwd)
wine=0
if [ "${1:-}" = "--wine" ]; then
  wine=1
  shift
fi
[ $# -eq 1 ] || { [ $wine -eq 1 ] && [ $# -eq 2 ]; } ||
  { echo "usage: $0 TOOL | $0 --wine TOOL.exe [PROBE.exe]" >&2; exit 2; }
tool=$(realpath "$1")
probe=
[ $# -eq 2 ] && probe=$(realpath "$2")

if ! command -v tmux >/dev/null; then
  echo "SKIP: tmux is not installed (scripts/setup installs it)"
  exit 77
fi

wineRun=$(realpath "$here/../../scripts/wine-run")
if [ $wine -eq 1 ]; then
  source "$here/../../scripts/wine64.sh"
  wine64_ready || exit
  launcher="$wineRun $(printf %q "$tool")"
  # A start of wine (and of its console) takes seconds; the first may set up its prefix.
  startLimit=60
  # Wine's console host gives a Ctrl+C to the tool's console handler, which ends the
  # process as Windows does, with STATUS_CONTROL_C_EXIT; the shell sees its low byte.
  ctrlCStatus=$((0xC000013A & 0xff))
else
  launcher=$(printf %q "$tool")
  startLimit=10
  ctrlCStatus=$((128 + 2))  # killed by SIGINT
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sceneryreg-terminal.XXXXXX")
socket="sceneryreg-terminal-$$"
session="keys-$$"
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null
  # The server leaves its socket behind.
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $current: $*"
  failures=$((failures + 1))
}

# The path as the tool takes it: under wine a Unix path is on drive Z:.
toolPath() {
  if [ $wine -eq 1 ]; then printf 'Z:%s' "$1"; else printf '%s' "$1"; fi
}

# Polls until the command succeeds; false after the given number of seconds.
waitFor() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

paneShows() { tmx capture-pane -p -t "$pane" 2>/dev/null | grep -qF -- "$1"; }

# The tmux server lives as long as this idle window; every case opens a window of its own.
tmx new-session -d -s "$session" -x 160 -y 40 "exec sleep 100000" || {
  echo "FAIL: tmux could not start a session"
  exit 1
}

# Starts one case in a new pane: a shell that keeps the terminal's settings before and after
# the program and writes its exit status last. A Ctrl+C reaches the whole foreground group;
# the trap keeps that shell alive to write the status.
# startCase NAME PAUSE ARGUMENTS...           the tool
# startProgram LAUNCHER NAME PAUSE ARGUMENTS...
startCase() { startProgram "$launcher" "$@"; }
startProgram() {
  local program=$1
  current=$2
  local pause=$3
  shift 3
  dir="$work/$current"
  mkdir -p "$dir"
  {
    echo "trap : INT"
    echo "stty -g > $(printf %q "$dir/stty.before")"
    [ "$pause" = 0 ] || echo "sleep $pause"
    printf '%s' "$program"
    printf ' %q' "$@"
    echo
    echo "status=\$?"
    echo "stty -g > $(printf %q "$dir/stty.after")"
    if [ $wine -eq 1 ]; then
      # Wine's console host, not the tool, puts the terminal back, and may do so just after
      # the tool has ended: give it up to three seconds.
      echo "for i in {1..30}; do [ \"\$(stty -g)\" = \"\$(cat $(printf %q "$dir/stty.before"))\" ] && break; sleep 0.1; done"
    fi
    echo "stty -g > $(printf %q "$dir/stty.settled")"
    echo "echo \$status > $(printf %q "$dir/status.part")"
    echo "mv $(printf %q "$dir/status.part") $(printf %q "$dir/status")"
  } >"$dir/run.sh"
  pane=$(tmx new-window -d -P -F '#{pane_id}' -t "$session" \
    "bash --norc --noprofile $(printf %q "$dir/run.sh")")
}

ended() { [ -f "$dir/status" ]; }

# Waits for the case to end (or ends its pane) and checks its status and the terminal.
finishCase() {
  local expected=$1
  if ! waitFor "$startLimit" ended; then
    fail "still running $startLimit s after its last key"
    tmx kill-pane -t "$pane" 2>/dev/null
    return
  fi
  local status
  status=$(cat "$dir/status")
  [ "$status" = "$expected" ] || fail "exit status $status, expected $expected"
  cmp -s "$dir/stty.before" "$dir/stty.settled" ||
    fail "terminal settings changed: $(cat "$dir/stty.before") -> $(cat "$dir/stty.settled")"
  if ! cmp -s "$dir/stty.before" "$dir/stty.after" && cmp -s "$dir/stty.before" "$dir/stty.settled"
  then
    echo "note: $current: wine's console host put the terminal back only after the tool ended"
  fi
}

noticeOrEnd() { ended || paneShows "$1"; }

# Waits until the pane shows the notice, then checks that the tool still waits a second later.
noticeWaits() {
  if ! waitFor "$startLimit" noticeOrEnd "$1"; then
    fail "no notice within $startLimit s; the pane shows:" \
      "$(tmx capture-pane -p -t "$pane" | tr -s '\n' | head -5)"
    return 1
  fi
  ended || sleep 1
  if ended; then
    fail "did not wait for a key (exit status $(cat "$dir/status"))"
    return 1
  fi
}

missingNotice="Sorry, but I Can't find your 'Scenery.cfg' file"
writeNotice="Error writing file:"

# One press of each kind ends the wait of the missing-library notice, with status 1.
# Shift pressed alone sends nothing through a terminal, so it cannot be tried here.
for key in a Enter F1 Up Escape; do
  startCase "key-$key" 0 "$(toolPath "$work/none")" ADD "$(toolPath "$work/product")" "Field"
  if noticeWaits "$missingNotice"; then
    tmx send-keys -t "$pane" "$key"
  fi
  finishCase 1
done
echo "note: Shift alone is not sent: a terminal passes no key event for it"

# A key typed while the tool is still starting ends the wait as soon as the notice is up.
startCase type-ahead 1 "$(toolPath "$work/none")" ADD "$(toolPath "$work/product")" "Field"
tmx send-keys -t "$pane" q
finishCase 1

# Ctrl+C during the missing-library notice ends the process; nothing is created.
mkdir -p "$work/product-c"
startCase ctrl-c-missing 0 "$(toolPath "$work/none")" ADD "$(toolPath "$work/product-c")" "Field"
noticeWaits "$missingNotice" && tmx send-keys -t "$pane" C-c
finishCase "$ctrlCStatus"
[ -z "$(ls -A "$work/product-c")" ] || fail "the product folder holds $(ls -A "$work/product-c")"

# Ctrl+C during the notice of a failed write-back (the library is read-only): the library keeps
# its bytes, the backup is complete and no temporary file is left beside the library (only the
# edit lock's file, which runs share).
library=$'[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1\r\n'
mkdir -p "$work/lib" "$work/product-w"
printf '%s' "$library" >"$work/library.cfg"
cp "$work/library.cfg" "$work/lib/scenery.cfg"
chmod a-w "$work/lib/scenery.cfg"
startCase ctrl-c-write 0 "$(toolPath "$work/lib")" ADD "$(toolPath "$work/product-w")" "Field"
noticeWaits "$writeNotice" && tmx send-keys -t "$pane" C-c
finishCase "$ctrlCStatus"
cmp -s "$work/library.cfg" "$work/lib/scenery.cfg" || fail "the library was changed"
cmp -s "$work/library.cfg" "$work/product-w/scenery_beforeinstall.cfg" ||
  fail "the backup is not the library as loaded"
[ "$(ls -A "$work/lib" | tr '\n' ' ')" = "scenery.cfg " ] ||
  fail "the library folder holds $(ls -A "$work/lib")"

# While the notice of a failed write-back waits for a key, the library's lock is not held:
# another run reads the library at once, instead of waiting for the lock as long as the notice
# stays unanswered.
mkdir -p "$work/lib-free" "$work/product-free"
cp "$work/library.cfg" "$work/lib-free/scenery.cfg"
chmod a-w "$work/lib-free/scenery.cfg"
startCase notice-unlocked 0 "$(toolPath "$work/lib-free")" ADD "$(toolPath "$work/product-free")" "Field"
if noticeWaits "$writeNotice"; then
  if [ $wine -eq 1 ]; then
    other=("$wineRun" "$tool")
  else
    other=("$tool")
  fi
  started=$SECONDS
  timeout 25 "${other[@]}" "$(toolPath "$work/lib-free")" STATUS "$(toolPath "$work/product-free")" \
    "Field" </dev/null >"$work/other.out" 2>&1
  otherStatus=$?
  [ $otherStatus -eq 2 ] ||
    fail "another run's STATUS ended with $otherStatus after $((SECONDS - started)) s: $(cat "$work/other.out")"
  ended && fail "ended before its key"
  tmx send-keys -t "$pane" a
fi
finishCase 1

# A hidden start, as an installer makes one (Inno Setup's Exec with SW_HIDE): nobody can see
# the console, so a notice does not wait. The same start with the window shown waits.
if [ -n "$probe" ]; then
  probeLauncher="$wineRun $(printf %q "$probe")"
  startProgram "$probeLauncher" start-shown 0 start-shown "$(toolPath "$tool")" \
    "$(toolPath "$work/none")" ADD "$(toolPath "$work/product")" "Field"
  noticeWaits "$missingNotice" && tmx send-keys -t "$pane" a
  finishCase 1
  startProgram "$probeLauncher" start-hidden 0 start-hidden "$(toolPath "$tool")" \
    "$(toolPath "$work/none")" ADD "$(toolPath "$work/product")" "Field"
  finishCase 1
  # The probe puts a key press into its own console's input before its notice: 0 when the
  # notice took it (and left the console's mode as it was, and no key queued after it), 3
  # when it did not wait.
  for fault in none:0 hidden-start:3 hidden-console:3 invisible-station:3 keeps-mode:0 \
      drops-the-rest:0; do
    startProgram "$probeLauncher" "probe-${fault%%:*}" 0 notice "${fault%%:*}"
    finishCase "${fault##*:}"
  done
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all terminal cases passed"
