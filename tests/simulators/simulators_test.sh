#!/usr/bin/env bash
# The library found by the simulator's name (sim:<name>), LIST, STATUS and a placed ADD, on a wine
# prefix made for the run: the simulators' folders are made in its drive_c, and the FS9 folder is
# put into its registry with "wine reg add", in the 32-bit view, as FS9's installer leaves it.
# Each tool given is run against the same prefix: the .exe under wine asks the system (known
# folders, registry), the Linux build reads the prefix's registry files and drive letters.
#
#   simulators_test.sh TOOL...     TOOL: the Linux build, or wine:TOOL.exe for the Windows build;
#                                  a Linux build that is not there is left out
set -u

[ $# -ge 1 ] || { echo "usage: $0 TOOL..." >&2; exit 2; }
source "$(dirname "$0")/../scratch_prefix.sh" simulators
export LC_ALL=C.UTF-8
timeout 60 wineserver -w

crlf=$'\r\n'
drive_c="$WINEPREFIX/drive_c"
roaming_windows=$(timeout 60 "$wine64" cmd /c 'echo %APPDATA%' </dev/null | tr -d '\r')
roaming=$(timeout 60 "$wine64" winepath -u "$roaming_windows" 2>/dev/null)
roaming=${roaming%/}
[ -d "$roaming" ] || { echo "FAIL: no roaming folder in the scratch prefix ($roaming_windows)"; exit 1; }

# FS9 from the registry; FSX in the user's roaming folder only; Prepar3D v5 in ProgramData, with a
# plain ASCII library.
timeout 60 "$wine64" reg add 'HKLM\Software\Microsoft\Microsoft Games\Flight Simulator\9.0' \
  /v 'EXE Path' /d 'C:\Games\FS9' /reg:32 /f </dev/null >/dev/null ||
  { echo "FAIL: wine reg add"; exit 1; }
timeout 60 wineserver -w
library() {  # $1: the layers of three sections
  local layers=($1)
  printf '[General]%sTitle=FS World%s%s' "$crlf" "$crlf" "$crlf"
  printf '[Area.001]%sTitle=Terrain%sLocal=Scenery\\World%sLayer=%s%sActive=TRUE%s%s' \
    "$crlf" "$crlf" "$crlf" "${layers[0]}" "$crlf" "$crlf" "$crlf"
  printf '[Area.002]%sTitle=Mesh%sLocal=Addon Scenery\\Mesh%sLayer=%s%sActive=TRUE%s%s' \
    "$crlf" "$crlf" "$crlf" "${layers[1]}" "$crlf" "$crlf" "$crlf"
  printf '[Area.003]%sTitle=Airport%sLocal=Addon Scenery\\Airport%sLayer=%s%sActive=TRUE%s' \
    "$crlf" "$crlf" "$crlf" "${layers[2]}" "$crlf" "$crlf"
}
fs9="$drive_c/Games/FS9"
fsx="$roaming/Microsoft/FSX"
p3d5="$drive_c/ProgramData/Lockheed Martin/Prepar3D v5"
product="$drive_c/Addons/Café Élan"
plainProduct="$drive_c/Addons/Sunset Valley"
mkdir -p "$fs9" "$fsx" "$p3d5" "$product" "$plainProduct" "$drive_c/ProgramData/Microsoft/FSX-SE"
fresh() {
  library "1 2 9" >"$fs9/scenery.cfg"
  library "1 2 9" >"$fsx/scenery.cfg"
  library "1 2 9" >"$p3d5/scenery.cfg"
  rm -f "$product/scenery_beforeinstall.cfg" "$plainProduct/scenery_beforeinstall.cfg"
}

# expectLibrary FILE LAYERS [TITLE FOLDER LAYER]: the library of three sections on LAYERS, and
# the product's section after them when a title is given.
expectLibrary() {
  {
    library "$2"
    [ $# -gt 2 ] && printf '%s[Area.004]%sTitle=%s%slocal=%s%sActive=TRUE%sLayer=%s%s%s' \
      "$crlf" "$crlf" "$3" "$crlf" "$4" "$crlf" "$crlf" "$5" "$crlf" "$crlf"
  } >"$work/expected"
  cmp -s "$work/expected" "$1" || fail "$1 is not as expected: $(diff -a "$work/expected" "$1")"
}

# expectListed NAME FOLDER: LIST's output holds the line of that simulator, whose folder (as the
# tool spells it) is FOLDER.
expectListed() {
  local line folder
  line=$(printf '%s' "$out" | tr -d '\r' | grep -a "^$1	") || { fail "$1 is not listed: $out"; return; }
  folder=${line#*	}
  if [[ $tool == wine:* ]]; then
    expect "$1's folder" "$(spelled "$2")" "$folder"
  else
    # The Linux build may reach drive C through the prefix's dosdevices link.
    expect "$1's folder" "$(realpath "$2")" "$(realpath "$folder")"
  fi
}

# expectSectionLine FIELDS FILE: STATUS's second line is FIELDS, a tab and FILE's full path as the
# tool spells it.
expectSectionLine() {
  local line path
  line=$(sed -n 2p "$work/out" | tr -d '\r')
  expect "section line" "$1" "${line%	*}"
  path=${line##*	}
  if [[ $tool == wine:* ]]; then
    expect "the file that answered" "$(spelled "$2")" "$path"
  else
    expect "the file that answered" "$(realpath "$2")" "$(realpath "$path")"
  fi
}

for tool in "$@"; do
  if [[ $tool != wine:* ]] && [ ! -x "$tool" ]; then
    echo "not there, left out: $tool"
    continue
  fi
  fresh
  productArgument=$(spelled "$product")
  plainArgument=$(spelled "$plainProduct")

  current="$tool: LIST"
  runTool LIST
  expect "status" 0 "$status"
  expect "simulators listed" "FS9 FSX P3Dv5" "$(printf '%s' "$out" | cut -f1 | tr -s '\r\n' '  ' | xargs)"
  [[ $out == *"$crlf" ]] || fail "the lines do not end with CR LF: $out"
  expectListed FS9 "$fs9"
  expectListed FSX "$fsx"
  expectListed P3Dv5 "$p3d5"

  current="$tool: STATUS before ADD"
  runTool sim:p3dv5 STATUS "$productArgument" 'Café Élan'
  expect "status" 2 "$status"

  current="$tool: placed ADD into a plain ASCII Prepar3D v5 library"
  runTool sim:P3Dv5 ADD "$productArgument" 'Café Élan' 'BELOW=mesh'
  expect "status" 0 "$status"
  # UTF-8: Prepar3D v5 reads its library so.
  expectLibrary "$p3d5/scenery.cfg" "1 3 10" 'Café Élan' "$productArgument" 2
  cmp -s <(library "1 2 9") "$product/scenery_beforeinstall.cfg" || fail "no backup of the library as it was"

  current="$tool: STATUS after ADD"
  runTool sim:P3Dv5 STATUS "$productArgument" 'Café Élan' 
  expect "status" 0 "$status"
  expectSectionLine "[Area.004]	Layer=2	Active=TRUE" "$p3d5/scenery.cfg"

  current="$tool: REMOVE"
  runTool SIM:P3DV5 REMOVE "$productArgument" 'Café Élan'
  expect "status" 0 "$status"
  grep -q 'Café' "$p3d5/scenery.cfg" && fail "the section is still there"

  current="$tool: FS2004 from the registry, FSX from the roaming folder"
  runTool sim:FS2004 ADD "$plainArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  expectLibrary "$fs9/scenery.cfg" "1 2 9" 'Sunset Valley' "$plainArgument" 10
  runTool sim:fsx ADD "$plainArgument" 'Sunset Valley' 'LAYER=1'
  expect "status" 0 "$status"
  expectLibrary "$fsx/scenery.cfg" "2 3 10" 'Sunset Valley' "$plainArgument" 1
  # FSX keeps the ANSI code page: a title it cannot hold is refused.
  runTool sim:FSX ADD "$plainArgument" 'Łódź'
  expect "status" 1 "$status"

  current="$tool: FS2004 with a pending NewScenery.cfg"
  library "1 2 9" >"$fs9/scenery.cfg"
  library "1 5 7" >"$fs9/NewScenery.cfg"
  rm -f "$plainProduct/scenery_beforeinstall.cfg" "$plainProduct/newscenery_beforeinstall.cfg"
  runTool sim:FS9 ADD "$plainArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  expectLibrary "$fs9/scenery.cfg" "1 2 9" 'Sunset Valley' "$plainArgument" 10
  expectLibrary "$fs9/NewScenery.cfg" "1 5 7" 'Sunset Valley' "$plainArgument" 8
  cmp -s <(library "1 5 7") "$plainProduct/newscenery_beforeinstall.cfg" ||
    fail "no backup of NewScenery.cfg as it was"
  # NewScenery.cfg takes the library's place at the simulator's next start: STATUS answers for it.
  library "1 2 9" >"$fs9/scenery.cfg"
  runTool sim:FS9 STATUS "$plainArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  expectSectionLine "[Area.004]	Layer=8	Active=TRUE" "$fs9/NewScenery.cfg"
  runTool sim:FS9 REMOVE "$plainArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  grep -q 'Sunset' "$fs9/NewScenery.cfg" && fail "the section is still in NewScenery.cfg"
  rm -f "$fs9/NewScenery.cfg" "$plainProduct/newscenery_beforeinstall.cfg"
  runTool sim:FS9 ADD "$plainArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  [ -e "$fs9/NewScenery.cfg" ] && fail "a NewScenery.cfg was made where none was"

  current="$tool: a simulator whose library is not there"
  runTool sim:FSX-SE ADD "$plainArgument" 'Sunset Valley'
  expect "status" 1 "$status"
  [[ $out == *"sim:FSX-SE${crlf}${crlf}Sorry, but I Can't find your 'Scenery.cfg' file"* ]] ||
    fail "no missing-library notice: $out"
  [[ $err == *"$(spelled "$drive_c/ProgramData/Microsoft/FSX-SE")"* ]] || fail "the folder tried is not named: $err"

  current="$tool: a name it does not know"
  runTool sim:MSFS ADD "$plainArgument" 'Sunset Valley'
  expect "status" 1 "$status"
  [[ $err == *"sim:FS9, sim:FSX, sim:FSX-SE, sim:P3Dv1"* ]] || fail "the names are not listed: $err"
done

current="LIST without any library"
rm -rf "$fs9" "$fsx" "$p3d5"
for tool in "$@"; do
  [[ $tool != wine:* ]] && [ ! -x "$tool" ] && continue
  runTool LIST
  expect "$tool: status" 1 "$status"
  expect "$tool: output" "" "$out"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
