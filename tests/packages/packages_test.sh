#!/usr/bin/env bash
# Add-on packages (pkg:<name>) on a wine prefix made for the run: ADD, STATUS and REMOVE through
# pkg:P3Dv5, add-ons.cfg and add-on.xml read back as the known readers read them
# (read_packages.py), one registration across scenery.cfg and add-ons.cfg, and the refusals of
# the form. Each tool given is run against the same prefix: the .exe under wine with Windows
# paths, the Linux build with Linux paths, which it writes as the simulator reads them.
#
#   packages_test.sh TOOL...     TOOL: the Linux build, or wine:TOOL.exe for the Windows build;
#                                a Linux build that is not there is left out
set -u

[ $# -ge 1 ] || { echo "usage: $0 TOOL..." >&2; exit 2; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed (scripts/setup installs it)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scratch_prefix.sh" packages
export LC_ALL=C.UTF-8
timeout 60 wineserver -w

crlf=$'\r\n'
drive_c="$WINEPREFIX/drive_c"
p3d5="$drive_c/ProgramData/Lockheed Martin/Prepar3D v5"
sunset="$drive_c/Addons/Sunset Valley"
harbour="$drive_c/Addons/Harbour & Café"
# The user's folders as the prefix names them.
winuser=$(ls "$drive_c/users" | grep -vx Public | head -n 1)
roaming="$drive_c/users/$winuser/AppData/Roaming/Lockheed Martin/Prepar3D v5"
local="$drive_c/users/$winuser/AppData/Local/Lockheed Martin/Prepar3D v5"
mkdir -p "$p3d5" "$sunset" "$harbour" "$roaming" "$local"
library=$'[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1\r\nActive=TRUE\r\n'
fresh() {
  printf '%s' "$library" >"$p3d5/scenery.cfg"
  rm -f "$p3d5/add-ons.cfg" "$sunset"/* "$harbour"/*
}

# The packages as the reader finds them, one line each.
packages() {
  python3 "$here/read_packages.py" "$WINEPREFIX" "$p3d5/add-ons.cfg" 2>&1
}

for tool in "$@"; do
  if [[ $tool != wine:* ]] && [ ! -x "$tool" ]; then
    echo "not there, left out: $tool"
    continue
  fi
  fresh
  sunsetArgument=$(spelled "$sunset")
  harbourArgument=$(spelled "$harbour")
  # Both builds write the folder as the simulator reads it: a Windows path.
  sunsetPath='C:\Addons\Sunset Valley'
  harbourPath='C:\Addons\Harbour & Café'

  current="$tool: STATUS before ADD"
  runTool pkg:P3Dv5 STATUS "$sunsetArgument" 'Sunset Valley'
  expect "status" 2 "$status"
  [ -e "$p3d5/add-ons.cfg" ] && fail "STATUS made add-ons.cfg"

  current="$tool: ADD makes add-ons.cfg and add-on.xml"
  runTool pkg:p3dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  expect "add-ons.cfg" "[Package.0]${crlf}PATH=$sunsetPath${crlf}TITLE=Sunset Valley${crlf}ACTIVE=true${crlf}REQUIRED=false${crlf}${crlf}x" "$(cat "$p3d5/add-ons.cfg"; printf x)"
  expect "read back" "0	Sunset Valley	true	Sunset Valley	Scenery:$sunsetPath:Sunset Valley:" "$(packages)"
  expect "scenery.cfg" "${library}x" "$(cat "$p3d5/scenery.cfg"; printf x)"
  expect "backup" "" "$(cat "$sunset/add-ons_beforeinstall.cfg")"

  current="$tool: a second package, with a layer and a name XML must escape"
  runTool PKG:P3DV5 ADD "$harbourArgument" 'Harbour & <Café>' LAYER=7
  expect "status" 0 "$status"
  expect "read back" "0	Sunset Valley	true	Sunset Valley	Scenery:$sunsetPath:Sunset Valley:
1	Harbour & <Café>	true	Harbour & <Café>	Scenery:$harbourPath:Harbour & <Café>:7" "$(packages)"

  current="$tool: ADD again and STATUS change nothing"
  cp "$p3d5/add-ons.cfg" "$work/list"
  runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  runTool pkg:P3Dv5 STATUS "$harbourArgument" 'Harbour & <Café>'
  expect "status" 0 "$status"
  expect "section line" "[Package.1]	ACTIVE=true	$(spelled "$p3d5/add-ons.cfg")" "$(sed -n 2p "$work/out" | tr -d '\r')"
  cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "add-ons.cfg changed"

  current="$tool: one registration for the simulator's two files"
  runTool sim:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 98 "$status"
  [[ $err == *"run REMOVE with pkg:P3Dv5, then ADD with sim:P3Dv5"* ]] || fail "no way out told: $err"
  runTool sim:P3Dv5 STATUS "$sunsetArgument" 'Sunset Valley'
  expect "status" 98 "$status"
  expect "scenery.cfg" "${library}x" "$(cat "$p3d5/scenery.cfg"; printf x)"

  current="$tool: REMOVE takes the package and its add-on.xml, and the next package moves down"
  runTool pkg:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  expect "read back" "0	Harbour & <Café>	true	Harbour & <Café>	Scenery:$harbourPath:Harbour & <Café>:7" "$(packages)"
  # The run of sim:P3Dv5 that ended with 98 backed up scenery.cfg, as such runs do.
  expect "product folder" "add-ons_beforeinstall.cfg scenery_beforeinstall.cfg" "$(ls "$sunset" | xargs)"
  runTool pkg:P3Dv5 STATUS "$sunsetArgument" 'Sunset Valley'
  expect "status" 2 "$status"

  current="$tool: one folder in any spelling, PATH= written clean"
  mkdir -p "$drive_c/Addons/Other"
  if [[ $tool == wine:* ]]; then
    oddArgument='C:/Addons//Other/../Sunset Valley/'
  else
    oddArgument="$drive_c/Addons//Other/../Sunset Valley/"
  fi
  cp "$p3d5/add-ons.cfg" "$work/list"
  runTool pkg:P3Dv5 ADD "$oddArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  { cat "$work/list"; printf '[Package.1]\r\nPATH=%s\r\nTITLE=Sunset Valley\r\nACTIVE=true\r\nREQUIRED=false\r\n\r\n' "$sunsetPath"; } >"$work/expected"
  cmp -s "$work/expected" "$p3d5/add-ons.cfg" || fail "add-ons.cfg: $(cat -A "$p3d5/add-ons.cfg")"
  runTool pkg:P3Dv5 STATUS "$sunsetArgument" 'Sunset Valley'
  expect "status in the plain spelling" 0 "$status"
  runTool pkg:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  expect "status of REMOVE" 0 "$status"
  cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "add-ons.cfg is not as before"
  [ -e "$sunset/add-on.xml" ] && fail "add-on.xml stayed"
  runTool sim:P3Dv5 ADD "$oddArgument" 'Sunset Valley'
  expect "status of sim: ADD" 0 "$status"
  runTool sim:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status of sim: ADD in the plain spelling" 0 "$status"
  runTool sim:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  expect "status of sim: REMOVE" 0 "$status"
  grep -q 'Sunset Valley' "$p3d5/scenery.cfg" && fail "scenery.cfg still names the product"

  current="$tool: scenery.cfg's product is no package"
  runTool sim:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 98 "$status"
  [[ $err == *"run REMOVE with sim:P3Dv5, then ADD with pkg:P3Dv5"* ]] || fail "no way out told: $err"
  [ -e "$sunset/add-on.xml" ] && fail "add-on.xml was written"
  runTool sim:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"

  current="$tool: the author's add-on.xml stays"
  printf '<?xml version="1.0"?>\r\n<SimBase.Document Type="AddOnXml" version="4,0" id="own">\r\n  <AddOn.Name>Own</AddOn.Name>\r\n  <AddOn.Component><Category>Scenery</Category><Path>%s</Path></AddOn.Component>\r\n</SimBase.Document>\r\n' "$sunsetPath" >"$sunset/add-on.xml"
  cp "$sunset/add-on.xml" "$work/own"
  runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley' LAYER=3
  expect "status" 0 "$status"
  [[ $err == *"the layer 3 was not written into it"* ]] || fail "the layer left out is not told: $err"
  runTool pkg:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  cmp -s "$work/own" "$sunset/add-on.xml" || fail "the author's add-on.xml changed"
  printf '<Other/>\r\n' >"$sunset/add-on.xml"
  runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 1 "$status"
  [[ $err == *"is no add-on package's description"* ]] || fail "no reason: $err"

  current="$tool: an author's add-on.xml that does not parse is refused, naming its line"
  cp "$p3d5/add-ons.cfg" "$work/list"
  head='<?xml version="1.0" encoding="UTF-8"?>\r\n<SimBase.Document Type="AddOnXml">\r\n'
  for malformed in "3|$head"'<AddOn.Component><Category>Scenery</Path></AddOn.Component>\r\n</SimBase.Document>\r\n' \
                   "3|$head"'  <AddOn.Name>Sunset Valley</AddOn.Name>' \
                   '1|<?xml version="1.0" encoding="no-such"?>\r\n<SimBase.Document/>\r\n'; do
    printf "${malformed#*|}" >"$sunset/add-on.xml"
    cp "$sunset/add-on.xml" "$work/own"
    runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
    expect "status" 1 "$status"
    [[ $err == *"is not well-formed XML"*": line ${malformed%%|*}: "* ]] || fail "no line ${malformed%%|*}: $err"
    cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "add-ons.cfg changed"
    cmp -s "$work/own" "$sunset/add-on.xml" || fail "the author's add-on.xml changed"
  done
  current="$tool: an author's add-on.xml without scenery is listed, and told"
  printf "$head"'<AddOn.Component><Category>Effects</Category></AddOn.Component>\r\n</SimBase.Document>\r\n' >"$sunset/add-on.xml"
  runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  [[ $err == *"the simulator will find no scenery in the package"* ]] || fail "not told: $err"
  runTool pkg:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  expect "status" 0 "$status"
  cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "add-ons.cfg is not as before"
  printf '<Other/>\r\n' >"$sunset/add-on.xml"

  current="$tool: one add-on.xml serves the package in every Prepar3D that lists it"
  p3d4="$drive_c/ProgramData/Lockheed Martin/Prepar3D v4"
  mesh="$drive_c/Addons/Shared Mesh"
  mkdir -p "$p3d4" "$mesh"
  printf '%s' "$library" >"$p3d4/scenery.cfg"
  cp "$p3d5/add-ons.cfg" "$work/list"
  meshArgument=$(spelled "$mesh")
  runTool pkg:P3Dv4 ADD "$meshArgument" 'Shared Mesh'
  expect "status in v4" 0 "$status"
  runTool pkg:P3Dv5 ADD "$meshArgument" 'Shared Mesh'
  expect "status in v5" 0 "$status"
  runTool pkg:P3Dv4 REMOVE "$meshArgument" 'Shared Mesh'
  expect "status of the first REMOVE" 0 "$status"
  [ -e "$mesh/add-on.xml" ] || fail "add-on.xml was deleted while Prepar3D v5 lists the package"
  [[ $err == *"the package is listed in "*"Prepar3D v5"*"add-ons.cfg too"* ]] || fail "not told why it stays: $err"
  runTool pkg:P3Dv5 REMOVE "$meshArgument" 'Shared Mesh'
  expect "status of the last REMOVE" 0 "$status"
  [ -e "$mesh/add-on.xml" ] && fail "the last REMOVE left add-on.xml"
  cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "Prepar3D v5's add-ons.cfg is not as before"
  rm -rf "$p3d4" "$mesh"

  # The user's lists, which the simulator reads too and records what it discovers in.
  current="$tool: each of the three package lists holding the product"
  cp "$p3d5/add-ons.cfg" "$work/list"
  cp "$p3d5/scenery.cfg" "$work/scenery"
  for place in "$p3d5" "$roaming" "$local"; do
    current="$tool: the product listed in $place"
    rm -f "$roaming/add-ons.cfg" "$local/add-ons.cfg" "$sunset"/*
    held="[Package.0]${crlf}PATH=$sunsetPath${crlf}TITLE=Sunset Valley${crlf}ACTIVE=false${crlf}REQUIRED=false${crlf}${crlf}"
    if [ "$place" = "$p3d5" ]; then
      { cat "$work/list"; printf '[Package.9]\r\nPATH=%s\r\nTITLE=Sunset Valley\r\nACTIVE=false\r\nREQUIRED=false\r\n\r\n' "$sunsetPath"; } >"$p3d5/add-ons.cfg"
    else
      cp "$work/list" "$p3d5/add-ons.cfg"
      printf '%s' "$held" >"$place/add-ons.cfg"
    fi
    cp "$place/add-ons.cfg" "$work/held"
    runTool pkg:P3Dv5 STATUS "$sunsetArgument" 'Sunset Valley'
    expect "STATUS" 0 "$status"
    [[ $(sed -n 2p "$work/out" | tr -d '\r') == *"ACTIVE=false	$(spelled "$place/add-ons.cfg")" ]] || fail "not the list answered for: $out"
    runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
    expect "ADD again" 0 "$status"
    runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Another Title'
    expect "ADD of another title" 98 "$status"
    runTool sim:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
    expect "sim: ADD" 98 "$status"
    cmp -s "$work/scenery" "$p3d5/scenery.cfg" || fail "scenery.cfg changed"
    cmp -s "$work/held" "$place/add-ons.cfg" || fail "the list holding it changed"
    if [ "$place" != "$p3d5" ]; then
      cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "listed a second time in ProgramData's list"
    fi
    runTool pkg:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
    expect "REMOVE" 0 "$status"
    grep -q 'Sunset Valley' "$place/add-ons.cfg" && fail "REMOVE left it in $place"
    runTool pkg:P3Dv5 STATUS "$sunsetArgument" 'Sunset Valley'
    expect "STATUS after REMOVE" 2 "$status"
  done
  expect "backups" "add-ons_beforeinstall.cfg add-ons_beforeinstall.local.cfg scenery_beforeinstall.cfg" "$(ls "$sunset" | xargs)"
  expect "the local list's backup" "${held}x" "$(cat "$sunset/add-ons_beforeinstall.local.cfg"; printf x)"

  current="$tool: a product in two lists is cut from both"
  printf '%s' "$held" >"$roaming/add-ons.cfg"
  printf '%s' "$held" >"$local/add-ons.cfg"
  runTool pkg:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  expect "REMOVE" 0 "$status"
  expect "roaming list" "x" "$(cat "$roaming/add-ons.cfg"; printf x)"
  expect "local list" "x" "$(cat "$local/add-ons.cfg"; printf x)"
  cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "ProgramData's list changed"
  rm -f "$roaming/add-ons.cfg" "$local/add-ons.cfg" "$sunset"/*

  # Folders the simulator discovers packages in: the two in Documents and an active
  # [DiscoveryPath.N]; an inactive one discovers nothing.
  documents="$drive_c/users/$winuser/Documents"
  mkdir -p "$drive_c/Discovered/Field" "$drive_c/Asleep/Field" \
    "$documents/Prepar3D v5 Add-ons/Field" "$documents/Prepar3D v5 Files/add-ons/Field"
  printf '[DiscoveryPath.0]\r\nPATH=C:\\Discovered\r\nACTIVE=true\r\n[DiscoveryPath.1]\r\nPATH=C:\\Asleep\r\nACTIVE=FALSE\r\n' >"$roaming/add-ons.cfg"
  cp "$p3d5/add-ons.cfg" "$work/list"
  cp "$p3d5/scenery.cfg" "$work/scenery"
  for place in "$documents/Prepar3D v5 Add-ons" "$documents/Prepar3D v5 Files/add-ons" "$drive_c/Discovered"; do
    current="$tool: a product folder in the discovery folder $place"
    field=$(spelled "$place/Field")
    runTool pkg:P3Dv5 ADD "$field" Field
    expect "ADD" 0 "$status"
    [[ $err == *"discovers every folder that holds an add-on.xml"*"may ask its user"* ]] || fail "not told: $err"
    [ -e "$place/Field/add-on.xml" ] || fail "no add-on.xml"
    cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "listed although discovered"
    runTool pkg:P3Dv5 STATUS "$field" Field
    expect "STATUS" 0 "$status"
    [[ $(sed -n 2p "$work/out" | tr -d '\r') == *"	"*"${place##*/}" ]] || fail "not the discovery folder: $(cat -A "$work/out")"
    runTool sim:P3Dv5 ADD "$field" Field
    expect "sim: ADD" 98 "$status"
    cmp -s "$work/scenery" "$p3d5/scenery.cfg" || fail "scenery.cfg changed"
    runTool pkg:P3Dv5 REMOVE "$field" Field
    expect "REMOVE" 0 "$status"
    [ -e "$place/Field/add-on.xml" ] && fail "the tool's add-on.xml stayed"
    printf '<?xml version="1.0"?>\r\n<SimBase.Document Type="AddOnXml" version="4,0" id="own"></SimBase.Document>\r\n' >"$place/Field/add-on.xml"
    runTool pkg:P3Dv5 REMOVE "$field" Field
    expect "REMOVE of the author's" 1 "$status"
    [[ $err == *"goes with its add-on.xml (an installer's file)"* ]] || fail "not told: $err"
    [ -e "$place/Field/add-on.xml" ] || fail "the author's add-on.xml was deleted"
    rm -f "$place/Field"/*
  done
  current="$tool: an inactive discovery path discovers nothing"
  field=$(spelled "$drive_c/Asleep/Field")
  runTool pkg:P3Dv5 ADD "$field" Field
  expect "ADD" 0 "$status"
  grep -q 'TITLE=Field' "$p3d5/add-ons.cfg" || fail "not listed"
  runTool pkg:P3Dv5 REMOVE "$field" Field
  expect "REMOVE" 0 "$status"
  cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "add-ons.cfg is not as before"
  rm -rf "$drive_c/Discovered" "$drive_c/Asleep" "$documents/Prepar3D v5 Add-ons" \
    "$documents/Prepar3D v5 Files" "$roaming/add-ons.cfg" "$drive_c/Asleep/Field"

  current="$tool: refusals of the form"
  cp "$p3d5/add-ons.cfg" "$work/list"
  runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley' 'BELOW=Base'
  expect "status" 1 "$status"
  [[ $err == *"give LAYER=<n>"* ]] || fail "no reason: $err"
  runTool pkg:P3Dv3 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 1 "$status"
  [[ $err == *"pkg: takes pkg:P3Dv4, pkg:P3Dv5, pkg:P3Dv6"* ]] || fail "the names are not listed: $err"
  runTool pkg:P3Dv6 ADD "$sunsetArgument" 'Sunset Valley'
  expect "status" 1 "$status"
  [[ $out == *"pkg:P3Dv6${crlf}${crlf}Sorry, but I Can't find your 'Scenery.cfg' file"* ]] ||
    fail "no missing-library notice: $out"
  cmp -s "$work/list" "$p3d5/add-ons.cfg" || fail "add-ons.cfg changed"

  current="$tool: installers at the same moment"
  rm -f "$p3d5/add-ons.cfg"
  pids=()
  for n in 1 2 3 4 5 6; do
    mkdir -p "$drive_c/Addons/Racer $n"
    argument=$(spelled "$drive_c/Addons/Racer $n")
    if [[ $tool == wine:* ]]; then
      timeout 300 "$wine64" "${tool#wine:}" pkg:P3Dv5 ADD "$argument" "Racer $n" </dev/null >/dev/null 2>&1 &
    else
      timeout 300 "$tool" pkg:P3Dv5 ADD "$argument" "Racer $n" </dev/null >/dev/null 2>&1 &
    fi
    pids+=($!)
  done
  # The same product into both files at once: one of them registers it, the other says 98.
  sunsetStatuses=""
  if [[ $tool == wine:* ]]; then
    timeout 300 "$wine64" "${tool#wine:}" sim:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley' </dev/null >/dev/null 2>&1 &
  else
    timeout 300 "$tool" sim:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley' </dev/null >/dev/null 2>&1 &
  fi
  simPid=$!
  rm -f "$sunset/add-on.xml"
  runTool pkg:P3Dv5 ADD "$sunsetArgument" 'Sunset Valley'
  sunsetStatuses="$status"
  wait "$simPid"
  sunsetStatuses="$sunsetStatuses $?"
  for pid in "${pids[@]}"; do
    wait "$pid" || fail "a run ended with $?"
  done
  case "$sunsetStatuses" in
    "0 98") grep -q 'Sunset Valley' "$p3d5/scenery.cfg" && fail "registered in both files" ;;
    "98 0") grep -q 'Sunset Valley' "$p3d5/add-ons.cfg" && fail "registered in both files" ;;
    *) fail "pkg: and sim: ADD of one product ended with $sunsetStatuses" ;;
  esac
  found=$(packages | cut -f2 | grep -v 'Sunset Valley' | sort | xargs)
  expect "racers, numbered from 0 without a gap" "Racer 1 Racer 2 Racer 3 Racer 4 Racer 5 Racer 6" "$found"
  runTool sim:P3Dv5 REMOVE "$sunsetArgument" 'Sunset Valley'
  printf '%s' "$library" >"$p3d5/scenery.cfg"

  current="$tool: LIST as before"
  runTool LIST
  expect "status" 0 "$status"
  expect "simulators listed" "P3Dv5" "$(printf '%s' "$out" | cut -f1 | tr -d '\r')"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
