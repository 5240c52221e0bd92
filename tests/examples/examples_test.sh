#!/usr/bin/env bash
# The NSIS and batch examples in examples/, built and run as an installer author would, under wine,
# on scratch simulator folders made from examples/scenery.cfg: the NSIS installer and its
# uninstaller silently, and the batch file through cmd. Each case checks the library, the product
# folder and the status that reached the script: 0, 98 (another product holds the title), 1 (no
# library) and, for the uninstaller, a tool that could not be started; the batch file's STATUS (0
# registered, 2 not); and the installer built without LIBRARY, which registers in each simulator
# that LIST finds and the product works with, Prepar3D v4 to v6 as add-on packages (in scenery.cfg
# when built with NO_PACKAGES), and whose uninstaller removes from exactly those, each the way it
# was added (the cases in installer_cases.sh, which the Inno Setup example goes through too).
#
#   examples_test.sh TOOL.exe      the Windows build of the tool
#
# It runs in a wine prefix of its own, made for the run and removed after it: the simulators' known
# folders (C:\ProgramData) are the prefix's, so the libraries LIST finds are the test's alone, and
# nothing it writes reaches another prefix. Every wine run is bounded, so an example that hangs
# fails the test instead of stopping it.
set -u

here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 TOOL.exe" >&2; exit 2; }
tool=$(realpath "$1")

source "$here/../scratch_prefix.sh" examples
installerLoader=$wine64
source "$here/installer_cases.sh"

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
runBatch 0 "Sunset Valley is registered: [Area.008] Layer=8 Active=TRUE in $(winPath "$simulator")\\scenery.cfg" \
  STATUS "$(winPath "$simulator")"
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
runBatch 0 "Sunset Valley is registered: [Area.008] Layer=8 Active=TRUE in C:\\ProgramData\\Microsoft\\FSX\\scenery.cfg" \
  STATUS sim:fsx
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
# One library, given at build time; the simulators that LIST finds, Prepar3D v4 to v6 as add-on
# packages; and those again with NO_PACKAGES.
libraryBuild="$work/LibrarySetup.exe"
listBuild="$work/ListSetup.exe"
noPackagesBuild="$work/NoPackagesSetup.exe"
buildInstaller "$libraryBuild" -DLIBRARY="$(winPath "$simulator")"
buildInstaller "$listBuild"
buildInstaller "$noPackagesBuild" -DNO_PACKAGES
uninstallerFiles="./uninstall.exe "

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

runInstallerCases NSIS
finish "all example cases passed"
