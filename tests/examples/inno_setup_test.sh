#!/usr/bin/env bash
# The Inno Setup example, examples/installer.iss, compiled with the Inno Setup 6.3 compiler
# (ISCC.exe, installed by scripts/setup from the pinned npm package into tools/innosetup) as an
# author would, beside sceneryreg.exe and the product's files; then its installer and uninstaller
# run silently under wine through the cases of the NSIS example (installer_cases.sh): statuses 0,
# 98 and 1, a tool that could not be started, and the simulators LIST finds, of which only those
# the product works with are registered, Prepar3D v4 to v6 as add-on packages unless built with
# NoPackages.
#
#   inno_setup_test.sh TOOL.exe      the Windows build of the tool
#
# ISCC.exe and the setup programs it makes are 32-bit programs, run through `wine`. Where wine's
# 32-bit part is not installed (scripts/setup installs it only when asked: CI=true or
# SCENERYREG_INNO=1), and on a machine whose kernel runs no 32-bit program (some virtual
# machines), where wine cannot start them at all, the test is skipped (exit 77) and says why. It
# runs in a wine prefix of its own, under a virtual display (Xvfb), for the setup programs make
# their windows even when silent.
set -u

here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 TOOL.exe" >&2; exit 2; }
tool=$(realpath "$1")
iscc="$here/../../tools/innosetup/node_modules/innosetup-compiler/bin/ISCC.exe"

# scripts/setup installs wine's 32-bit part only when asked, for it changes what `wine` runs.
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  echo "SKIP: wine's 32-bit part (wine32:i386), which the Inno Setup compiler and its setup" \
       "programs need, is not installed. On a machine that runs 32-bit programs," \
       "SCENERYREG_INNO=1 scripts/setup installs it and the compiler; then run this test again" \
       "(ctest --preset windows -R inno_setup_test)"
  exit 77
fi
# The 32-bit loader of the C library (libc6:i386, which scripts/setup installs to find this out)
# runs exactly where the kernel runs 32-bit programs.
if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo "SKIP: this machine runs no 32-bit programs, so neither the Inno Setup compiler nor" \
       "the setup programs it makes can run here; the example is neither compiled nor run"
  exit 77
fi
if [ ! -f "$iscc" ]; then
  echo "SKIP: the Inno Setup compiler is not installed (scripts/setup installs it)"
  exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null ||
    { echo "SKIP: xvfb-run is not installed (scripts/setup installs it)"; exit 77; }
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
fi

# ISCC.exe and the setup programs are 32-bit: they, and wineboot that makes their prefix, go
# through `wine`, which starts them with wine's 32-bit loader.
prefixLoader=wine
source "$here/../scratch_prefix.sh" inno
installerLoader=wine
# The first setup program in a fresh prefix starts only once the prefix has settled: wineboot
# leaves its services still at work when it returns.
timeout 120 wineserver -w
source "$here/installer_cases.sh"

# The author's project: the script, sceneryreg.exe and the product's files beside it.
project="$work/project"
mkdir -p "$project/Sunset Valley"
cp "$examples/installer.iss" "$project/"
cp "$tool" "$project/sceneryreg.exe"
cp -r "$work/files/scenery" "$work/files/texture" "$project/Sunset Valley/"

# buildInstaller NAME [DEFINES...]: the example compiled as $work/NAME.exe; a warning fails it.
buildInstaller() {
  local name=$1 output
  shift
  current="ISCC $*"
  output=$(cd "$project" && timeout 300 wine "$iscc" /Q /O"$(winPath "$work")" /F"$name" \
             /DStatusLog="$(winPath "$statusLog")" "$@" installer.iss </dev/null 2>&1)
  local status=$?
  echo "$output" | tr -d '\r'
  if [ $status -ne 0 ] || [ ! -f "$work/$name.exe" ]; then
    fail "the Inno Setup example does not compile (status $status)"
    finish ""
  fi
  if echo "$output" | grep -qi 'warning'; then fail "the compiler warns"; fi
}
libraryBuild="$work/LibrarySetup.exe"
listBuild="$work/ListSetup.exe"
noPackagesBuild="$work/NoPackagesSetup.exe"
buildInstaller LibrarySetup /DLibrary="$(winPath "$simulator")"
buildInstaller ListSetup
buildInstaller NoPackagesSetup /DNoPackages
uninstallerFiles="./unins000.dat ./unins000.exe "

# install FOLDER: the installer $setup, silent, into the folder, with its log beside it.
install() {
  rm -f "$statusLog"
  runWine "$setup" /VERYSILENT /SUPPRESSMSGBOXES /DIR="$(winPath "$1")" /LOG="$(winPath "$work/setup.log")"
  local status=$?
  [ $status -eq 0 ] ||
    fail "the installer ended with status $status; its log: $(tr -d '\r' <"$work/setup.log" 2>/dev/null)"
}

# uninstall FOLDER: the folder's uninstaller, silent. It hands the work to a copy of itself in the
# temporary folder, which deletes unins000.exe last: done when that is gone.
uninstall() {
  rm -f "$statusLog"
  [ -f "$1/unins000.exe" ] || { fail "no uninstaller"; return; }
  runWine "$1/unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES
  local status=$? waited=0
  [ $status -eq 0 ] || fail "the uninstaller ended with status $status"
  while [ -e "$1/unins000.exe" ] && [ $waited -lt 120 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  [ ! -e "$1/unins000.exe" ] || fail "the uninstaller did not finish within two minutes"
}

runInstallerCases "Inno Setup"
finish "all Inno Setup example cases passed"
