#!/usr/bin/env bash
# The installer examples in examples/, built and run as an installer author would, under wine, on
# scratch simulator folders made from examples/scenery.cfg: the NSIS installer and its uninstaller
# silently, and the batch file through cmd. Each case checks the library, the product folder and
# the status that reached the script: 0, 98 (another product holds the title), 1 (no library) and,
# for the uninstaller, a tool that could not be started; the batch file's STATUS (0 registered,
# 2 not); and the installer built without LIBRARY, which registers in every simulator that LIST
# finds and whose uninstaller removes from exactly those.
#
#   examples_test.sh TOOL.exe      the Windows build of the tool
#
# It runs in a wine prefix of its own, made for the run and removed after it: the simulators' known
# folders (C:\ProgramData) are the prefix's, so the libraries LIST finds are the test's alone, and
# nothing it writes reaches another prefix. Every wine run is bounded, so an example that hangs
# fails the test instead of stopping it.
set -u

here=$(cd "$(dirname "$0")" && pwd)
examples=$(realpath "$here/../../examples")
[ $# -eq 1 ] || { echo "usage: $0 TOOL.exe" >&2; exit 2; }
tool=$(realpath "$1")

source "$here/../scratch_prefix.sh" examples

# The path as Windows programs under wine see it: on drive Z:, with backslashes.
winPath() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

runWine() { timeout 120 wine "$@" </dev/null; }

# C:\ProgramData of the scratch prefix, where FSX and Prepar3D v3 to v6 keep their libraries.
programData="$WINEPREFIX/drive_c/ProgramData"
[ -d "$programData" ] || { echo "FAIL: the scratch prefix has no $programData"; exit 1; }

# runCommandLine PROGRAM ARGUMENTS: the program started with exactly this command line, through a
# batch file, as an installer's own process start would give it: "_?=" and "/D=" must take the
# rest of the line unquoted. Handed to "cmd /c" directly, the line would meet cmd's rule for a /c
# string that begins with a quote, which looks for a file named by the quoted text and, where it
# finds none it can run, may take the whole line for a program's name ("Can't recognize").
runCommandLine() {
  printf '@"%s" %s\r\n' "$1" "$2" >"$work/run.bat"
  runWine cmd /c "$(winPath "$work/run.bat")"
}

crlf=$'\r\n'
original=$(cat "$examples/scenery.cfg"; echo x)
original=${original%x}
# "Sunset Valley" registered already, from another folder: ADD ends with 98.
conflicting="$original${crlf}[Area.008]${crlf}Title=Sunset Valley${crlf}Local=D:\\Old\\Sunset Valley${crlf}Layer=8${crlf}Active=TRUE${crlf}"
simulator="$work/Flight Simulator"
library="$simulator/scenery.cfg"
mkdir -p "$simulator"

putLibrary() { printf '%s' "$1" >"$library"; }

# expectFile PATH BYTES WHAT
expectFile() {
  if [ ! -f "$1" ]; then
    fail "$3 is missing"
  elif [ "$(cat "$1"; echo x)" != "${2}x" ]; then
    fail "$3 is not as expected:"$'\n'"$(diff <(printf '%s' "$2" | tr -d '\r') <(tr -d '\r' <"$1"))"
  fi
}

# withSection FOLDER [LIBRARY NUMBER]: the library (the sample one when not given) after a
# successful ADD of a product in the folder, one section appended as area and layer NUMBER (8 when
# not given), in $added.
withSection() {
  local base=${2-$original} number=${3:-8}
  added="$base${crlf}[Area.$(printf '%03d' "$number")]${crlf}Title=Sunset Valley${crlf}local=$(winPath "$1")${crlf}Active=TRUE${crlf}Layer=$number${crlf}${crlf}"
}

# ---- the batch file, through wine's cmd ----------------------------------------------------------

batchProduct="$work/batch/Sunset Valley"
mkdir -p "$batchProduct"
cp "$examples/register.bat" "$batchProduct/"
cp "$tool" "$batchProduct/sceneryreg.exe"

# runBatch STATUS MESSAGE ARGUMENTS...: runs register.bat from the product folder, as a person in
# it would, and checks its exit status and the line it printed.
runBatch() {
  local expected=$1 message=$2
  shift 2
  local output status
  output=$(cd "$batchProduct" && runWine cmd /c register.bat "$@" 2>&1)
  status=$?
  [ "$status" = "$expected" ] || fail "exit status $status, expected $expected; it printed: $output"
  printf '%s' "$output" | tr -d '\r' | grep -qxF -- "$message" ||
    fail "no line \"$message\"; it printed: $output"
}

current="batch ADD"
putLibrary "$original"
runBatch 0 "Sunset Valley is in the scenery library." ADD "$(winPath "$simulator")"
withSection "$batchProduct"
expectFile "$library" "$added" "the library"
expectFile "$batchProduct/scenery_beforeinstall.cfg" "$original" "the backup"

current="batch STATUS, registered"
runBatch 0 "Sunset Valley is registered: [Area.008] Layer=8 Active=TRUE" STATUS "$(winPath "$simulator")"
expectFile "$library" "$added" "the library"

current="batch REMOVE"
runBatch 0 "Sunset Valley is out of the scenery library." REMOVE "$(winPath "$simulator")"
expectFile "$library" "$original$crlf$crlf" "the library"

current="batch STATUS, not registered"
runBatch 2 "Sunset Valley is not registered." STATUS "$(winPath "$simulator")"
expectFile "$library" "$original$crlf$crlf" "the library"

current="batch ADD, title held by another product"
putLibrary "$conflicting"
runBatch 98 "Another product uses the title or the folder of Sunset Valley: the scenery library was not changed." \
  ADD "$(winPath "$simulator")"
expectFile "$library" "$conflicting" "the library"

current="batch STATUS, title held by another product"
runBatch 98 "Another product uses the title or the folder of Sunset Valley: ADD would not change the scenery library." \
  STATUS "$(winPath "$simulator")"
expectFile "$library" "$conflicting" "the library"

current="batch ADD, no library"
runBatch 1 "Sunset Valley could not be added to the scenery library (status 1)." ADD "$(winPath "$work/nowhere")"

current="batch STATUS, no library"
runBatch 1 "Whether Sunset Valley is registered could not be told (status 1)." STATUS "$(winPath "$work/nowhere")"

# The simulator's library by its name, found in the scratch prefix.
current="batch ADD and STATUS by simulator name"
fsx="$programData/Microsoft/FSX"
mkdir -p "$fsx"
printf '%s' "$original" >"$fsx/scenery.cfg"
runBatch 0 "Sunset Valley is in the scenery library." ADD sim:FSX
runBatch 0 "Sunset Valley is registered: [Area.008] Layer=8 Active=TRUE" STATUS sim:fsx
withSection "$batchProduct"
expectFile "$fsx/scenery.cfg" "$added" "the FSX library"
rm -rf "$fsx"

# ---- the NSIS installer and uninstaller, silent -----------------------------------------------------

if ! command -v makensis >/dev/null; then
  echo "SKIP: makensis is not installed (scripts/setup installs it); the batch cases ran"
  [ $failures -eq 0 ] && exit 77
  echo "$failures failure(s)"
  exit 1
fi

# The product's files as an author has them beside the script.
mkdir -p "$work/files/scenery" "$work/files/texture"
printf 'scenery' >"$work/files/scenery/SunsetValley.bgl"
printf 'texture' >"$work/files/texture/SunsetValley.dds"

statusLog="$work/status.log"
# buildInstaller SETUP.exe [DEFINES...]: the NSIS example built as SETUP.exe; a warning fails it.
buildInstaller() {
  local setup=$1
  shift
  current="makensis $*"
  if ! makensis -V2 -WX "$@" -DSTATUS_LOG="$(winPath "$statusLog")" -DSCENERYREG="$tool" \
      -DPRODUCT_FILES="$work/files" -DOUTFILE="$setup" "$examples/installer.nsi"; then
    fail "the NSIS example does not build"
    echo "$failures failure(s)"
    exit 1
  fi
}
# One library, given at build time; and every simulator that LIST finds.
buildInstaller "$work/LibrarySetup.exe" -DLIBRARY="$(winPath "$simulator")"
buildInstaller "$work/ListSetup.exe"
setup="$work/LibrarySetup.exe"

# The outcomes the script recorded for its runs of sceneryreg, one a line.
expectOutcome() {
  local seen
  seen=$(tr -d '\r' 2>/dev/null <"$statusLog")
  [ "$seen" = "$1" ] || fail "the script recorded \"$seen\", expected \"$1\""
}

# install FOLDER: the installer $setup, silent, into the folder (/D= takes the rest of the command
# line).
install() {
  rm -f "$statusLog"
  runCommandLine "$(winPath "$setup")" "/S /D=$(winPath "$1")"
  local status=$?
  [ $status -eq 0 ] || fail "the installer ended with status $status"
}

# uninstall FOLDER: the folder's uninstaller, silent. Run from a copy, with _?= naming the folder,
# it works in place and is waited for, as NSIS does itself when it runs an uninstaller.
uninstall() {
  rm -f "$statusLog"
  cp "$1/uninstall.exe" "$work/uninstall.exe" || { fail "no uninstaller"; return; }
  runCommandLine "$(winPath "$work/uninstall.exe")" "/S _?=$(winPath "$1")"
  local status=$?
  [ $status -eq 0 ] || fail "the uninstaller ended with status $status"
  rm -f "$work/uninstall.exe"
}

listFolder() { (cd "$1" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }

# expectLibraries FOLDER LINES: the libraries the installer listed for its uninstaller.
expectLibraries() {
  local seen
  seen=$(iconv -f UTF-16LE -t UTF-8 "$1/scenery_libraries.txt" 2>/dev/null | tr -d '\r')
  [ "$seen" = "$2" ] || fail "the installer listed the libraries \"$seen\", expected \"$2\""
}

current="NSIS install"
product="$work/Addons/Sunset Valley"
putLibrary "$original"
install "$product"
expectOutcome "ADD 0 registered"
withSection "$product"
expectFile "$library" "$added" "the library"
expectFile "$product/scenery_beforeinstall.cfg" "$original" "the backup"
installed=$(listFolder "$product")
[ "$installed" = "./scenery ./scenery/SunsetValley.bgl ./scenery_beforeinstall.cfg ./scenery_libraries.txt ./sceneryreg.exe ./texture ./texture/SunsetValley.dds ./uninstall.exe " ] ||
  fail "the product folder holds: $installed"
expectLibraries "$product" "$(winPath "$simulator")"

current="NSIS uninstall"
uninstall "$product"
expectOutcome "REMOVE 0 removed"
expectFile "$library" "$original$crlf$crlf" "the library"
[ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

current="NSIS install, title held by another product"
product="$work/Addons/Sunset Valley 2"
putLibrary "$conflicting"
install "$product"
expectOutcome "ADD 98 conflict"
expectFile "$library" "$conflicting" "the library"
expectFile "$product/scenery_beforeinstall.cfg" "$conflicting" "the backup"

current="NSIS uninstall, no library"
rm "$library"
uninstall "$product"
expectOutcome "REMOVE 1 failed"
left=$(listFolder "$product")
[ "$left" = "./scenery_beforeinstall.cfg " ] || fail "the product folder holds: $left"

current="NSIS install, no library"
product="$work/Addons/Sunset Valley 3"
install "$product"
expectOutcome "ADD 1 failed"
[ -f "$product/scenery/SunsetValley.bgl" ] || fail "the product is not installed"
[ ! -e "$product/scenery_beforeinstall.cfg" ] || fail "a backup was made"

current="NSIS uninstall, sceneryreg.exe gone"
rm -f "$product/sceneryreg.exe"
uninstall "$product"
expectOutcome "REMOVE error not-started"
[ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

# ---- the NSIS installer built without LIBRARY: every simulator that LIST finds -------------------

setup="$work/ListSetup.exe"
fsx="$programData/Microsoft/FSX"
fsxSe="$programData/Microsoft/FSX-SE"
p3d5="$programData/Lockheed Martin/Prepar3D v5"
# Prepar3D's library holds one section more than the sample, so the product goes one higher.
p3dOriginal="$original${crlf}[Area.008]${crlf}Title=Coastal Lights${crlf}Local=Addon Scenery\Coastal Lights${crlf}Layer=8${crlf}Active=TRUE${crlf}"
mkdir -p "$fsx" "$p3d5"
printf '%s' "$original" >"$fsx/scenery.cfg"
printf '%s' "$p3dOriginal" >"$p3d5/scenery.cfg"

current="NSIS install, two simulators found"
product="$work/Addons/Sunset Valley 4"
install "$product"
expectOutcome "LIST 0 found"$'\n'"FSX ADD 0 registered"$'\n'"P3Dv5 ADD 0 registered"
withSection "$product"
expectFile "$fsx/scenery.cfg" "$added" "the FSX library"
withSection "$product" "$p3dOriginal" 9
expectFile "$p3d5/scenery.cfg" "$added" "the P3Dv5 library"
# Each library's own backup: the tool would back up only the first.
expectFile "$product/scenery_beforeinstall.FSX.cfg" "$original" "the FSX backup"
expectFile "$product/scenery_beforeinstall.P3Dv5.cfg" "$p3dOriginal" "the P3Dv5 backup"
expectLibraries "$product" "sim:FSX"$'\n'"sim:P3Dv5"
installed=$(listFolder "$product")
[ "$installed" = "./scenery ./scenery/SunsetValley.bgl ./scenery_beforeinstall.FSX.cfg ./scenery_beforeinstall.P3Dv5.cfg ./scenery_libraries.txt ./sceneryreg.exe ./texture ./texture/SunsetValley.dds ./uninstall.exe " ] ||
  fail "the product folder holds: $installed"

# A simulator that came after the installation, whose library lists the product already (added by
# hand, say): the uninstaller takes the product out only where the installer put it.
current="NSIS uninstall, from the simulators registered in"
mkdir -p "$fsxSe"
withSection "$product"
handAdded=$added
printf '%s' "$handAdded" >"$fsxSe/scenery.cfg"
uninstall "$product"
expectOutcome "FSX REMOVE 0 removed"$'\n'"P3Dv5 REMOVE 0 removed"
expectFile "$fsx/scenery.cfg" "$original$crlf$crlf" "the FSX library"
expectFile "$p3d5/scenery.cfg" "$p3dOriginal$crlf$crlf" "the P3Dv5 library"
expectFile "$fsxSe/scenery.cfg" "$handAdded" "the FSX-SE library"
[ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

current="NSIS install, no simulator found"
rm -rf "$fsx" "$fsxSe" "$p3d5"
product="$work/Addons/Sunset Valley 5"
install "$product"
expectOutcome "LIST 1 none"
installed=$(listFolder "$product")
[ "$installed" = "./scenery ./scenery/SunsetValley.bgl ./sceneryreg.exe ./texture ./texture/SunsetValley.dds ./uninstall.exe " ] ||
  fail "the product folder holds: $installed"

current="NSIS uninstall, registered nowhere"
uninstall "$product"
expectOutcome ""
[ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all example cases passed"
