#!/usr/bin/env bash
# Runs of sceneryreg started at the same moment on one library: every run that ends with
# status 0 has its change in the final library, in every trial, and no temporary file stays.
#
#   concurrent_runs.sh [--trials N] [--case NAME] TOOL [TOOL]
#
# A TOOL is the native tool's path, or "wine:" and the path of the Windows .exe; with two,
# the runs of a trial alternate between them (the Linux build against the .exe under wine).
# Prints the lost changes of each case and fails when there is one.
set -u

trials=3
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --trials) trials=$2; shift 2 ;;
    --case) only=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--trials N] [--case NAME] TOOL [TOOL]" >&2; exit 2; }
tools=("$@")
here=$(cd "$(dirname "$0")" && pwd)
wineRun=$(realpath "$here/../../scripts/wine-run")
for tool in "${tools[@]}"; do
  if [ "${tool#wine:}" != "$tool" ]; then
    source "$here/../../scripts/wine64.sh"
    wine64_ready || exit
    [ -e "${tool#wine:}" ] || { echo "SKIP: ${tool#wine:} is not built"; exit 77; }
    # Keep one wineserver for all the runs, as an installer's machine has.
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineserver -p >/dev/null 2>&1 || true
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sceneryreg-concurrent.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The path as the tool sees it: a Unix path, or the same path on wine's drive Z:.
visible() {  # wine? path
  if [ "$1" = 1 ]; then local p="Z:$2"; echo "${p//\//\\}"; else echo "$2"; fi
}

# A library of 200 sections, as a simulator with many products installed has.
makeLibrary() {  # file
  {
    for i in $(seq 1 200); do
      printf '[Area.%03d]\r\nTitle=Product %d\r\nLocal=Addon Scenery\\Product %d\r\nLayer=%d\r\nActive=TRUE\r\n\r\n' \
        "$i" "$i" "$i" "$i"
    done
  } >"$1"
}

# Cases: name, the runs (each MODE:TITLE), and what else the library folder holds. A REMOVE
# takes out a section that the library holds before the trial. With "two names" the library
# has a second name in the folder "other" (as one library shared by two simulators' folders),
# and every other run is given that folder; with "planted" the name a lock file once had is a
# FIFO and the name of a temporary file a link to the library.
cases=(
  "two adds|ADD:First ADD:Second|"
  "eight adds|ADD:A1 ADD:A2 ADD:A3 ADD:A4 ADD:A5 ADD:A6 ADD:A7 ADD:A8|"
  "add against remove|ADD:Newcomer REMOVE:Leaving|"
  "eight adds through two names|ADD:B1 ADD:B2 ADD:B3 ADD:B4 ADD:B5 ADD:B6 ADD:B7 ADD:B8|two names"
  "eight adds beside planted files|ADD:C1 ADD:C2 ADD:C3 ADD:C4 ADD:C5 ADD:C6 ADD:C7 ADD:C8|planted"
)

failed=0
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  rest=${entry#*|}
  read -r -a runs <<<"${rest%%|*}"
  variant=${rest#*|}
  lost=0
  unexplained=0
  for trial in $(seq 1 "$trials"); do
    dir="$work/t$trial"
    rm -rf "$dir"
    mkdir -p "$dir"
    makeLibrary "$dir/scenery.cfg"
    if [ "$variant" = "two names" ]; then
      mkdir "$dir/other"
      ln "$dir/scenery.cfg" "$dir/other/scenery.cfg"
    elif [ "$variant" = planted ]; then
      mkfifo "$dir/scenery.cfg.sceneryreg-lock"
      ln -s scenery.cfg "$dir/.sceneryreg-AAAAAA"
    fi
    for index in "${!runs[@]}"; do
      run=${runs[$index]}
      title=${run#*:}
      mkdir -p "$dir/$title"
      if [ "${run%%:*}" = REMOVE ]; then
        # The folder line as the run that removes it names the folder.
        tool=${tools[$((index % ${#tools[@]}))]}
        wine=0
        [ "${tool#wine:}" != "$tool" ] && wine=1
        printf '[Area.201]\r\nTitle=%s\r\nLocal=%s\r\nLayer=201\r\nActive=TRUE\r\n' "$title" \
          "$(visible $wine "$dir/$title")" >>"$dir/scenery.cfg"
      fi
    done
    # Every run starts at the same moment: each sleeps until one instant, then becomes the tool.
    start=$(( ${EPOCHREALTIME/./} + 300000 ))
    pids=()
    for index in "${!runs[@]}"; do
      run=${runs[$index]}
      tool=${tools[$((index % ${#tools[@]}))]}
      wine=0
      [ "${tool#wine:}" != "$tool" ] && wine=1
      libraryFolder=$dir
      [ "$variant" = "two names" ] && [ $((index % 2)) = 1 ] && libraryFolder=$dir/other
      args=("$(visible $wine "$libraryFolder")" "${run%%:*}" "$(visible $wine "$dir/${run#*:}")"
            "${run#*:}")
      (
        now=${EPOCHREALTIME/./}
        [ "$now" -lt "$start" ] && sleep "$(printf '0.%06d' $((start - now)))"
        if [ $wine = 1 ]; then
          exec "$wineRun" "${tool#wine:}" "${args[@]}"
        else
          exec "$tool" "${args[@]}"
        fi
      ) </dev/null >"$dir/out$index" 2>&1 &
      pids+=($!)
    done
    for index in "${!runs[@]}"; do
      wait "${pids[$index]}"
      status=$?
      run=${runs[$index]}
      title=${run#*:}
      present=0
      grep -q "^Title=$title"$'\r'"\$" "$dir/scenery.cfg" && present=1
      if [ $status -eq 0 ]; then
        if { [ "${run%%:*}" = ADD ] && [ $present = 0 ]; } ||
           { [ "${run%%:*}" = REMOVE ] && [ $present = 1 ]; }; then
          lost=$((lost + 1))
          echo "trial $trial: $run ended with 0, its change is not in the library"
        fi
      else
        # Runs take turns: none has a reason to fail.
        unexplained=$((unexplained + 1))
        echo "trial $trial: $run ended with $status: $(tr -d '\r' <"$dir/out$index" | tail -n 2)"
      fi
    done
    leftovers=$(find "$dir" -name '.sceneryreg-*' ! -name .sceneryreg-AAAAAA -o -name '~sceneryreg-*' \
      -o -name '*.sceneryreg-new' | wc -l)
    if [ "$leftovers" -ne 0 ]; then
      unexplained=$((unexplained + 1))
      echo "trial $trial: $leftovers temporary files left"
    fi
  done
  echo "$name: $lost lost changes, $unexplained failed runs in $trials trials (${runs[*]})"
  [ $lost -eq 0 ] && [ $unexplained -eq 0 ] || failed=1
done
exit $failed
