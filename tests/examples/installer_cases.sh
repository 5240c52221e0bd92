# Sourced by the tests of the installer examples, after tests/scratch_prefix.sh: the scratch
# simulator libraries made from examples/scenery.cfg, the checks of a library, a product folder and
# the outcomes an installer recorded, and the cases that the NSIS and the Inno Setup installers
# both go through (runInstallerCases).
#
# Needs $here, $tool and what scratch_prefix.sh gives ($work, fail).
# Gives: $examples, winPath, runWine, runCommandLine, $original, $conflicting, $simulator
# (a library folder), putLibrary, withSection, expectFile, $work/files (the product's files as an
# author has them beside the script), $statusLog, expectOutcome, listFolder, expectLibraries.

examples=$(realpath "$here/../../examples")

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

# The product's files as an author has them beside the script.
mkdir -p "$work/files/scenery" "$work/files/texture"
printf 'scenery' >"$work/files/scenery/SunsetValley.bgl"
printf 'texture' >"$work/files/texture/SunsetValley.dds"

# The outcomes the installer recorded for its runs of sceneryreg, one a line.
statusLog="$work/status.log"
expectOutcome() {
  local seen
  seen=$(tr -d '\r' 2>/dev/null <"$statusLog")
  [ "$seen" = "$1" ] || fail "the script recorded \"$seen\", expected \"$1\""
}

listFolder() { (cd "$1" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }

# expectLibraries FOLDER LINES: the libraries the installer listed for its uninstaller, in
# UTF-16LE (NSIS) or UTF-8 (Inno Setup), either with a byte order mark.
expectLibraries() {
  local file="$1/scenery_libraries.txt" seen
  if [ "$(head -c 2 "$file" 2>/dev/null | od -An -tx1 | tr -d ' ')" = "fffe" ]; then
    seen=$(iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r')
  else
    seen=$(sed '1s/^\xef\xbb\xbf//' "$file" 2>/dev/null | tr -d '\r')
  fi
  [ "$seen" = "$2" ] || fail "the installer listed the libraries \"$seen\", expected \"$2\""
}

# runInstallerCases NAME: the cases of an installer example, silent. The test gives
#   install FOLDER      runs $setup silently into the folder
#   uninstall FOLDER    runs the folder's uninstaller silently and waits for it
#   $libraryBuild       the installer built for the one library $simulator
#   $listBuild          the installer built for the simulators LIST finds (FSX FSX-SE P3Dv4 P3Dv5
#                       P3Dv6, the example's)
#   $uninstallerFiles   what the uninstaller is in the product folder, as listFolder shows it
runInstallerCases() {
  local name=$1 product installed left
  setup=$libraryBuild

  current="$name install"
  product="$work/Addons/$name/Sunset Valley"
  putLibrary "$original"
  install "$product"
  expectOutcome "ADD 0 registered"
  withSection "$product"
  expectFile "$library" "$added" "the library"
  expectFile "$product/scenery_beforeinstall.cfg" "$original" "the backup"
  installed=$(listFolder "$product")
  [ "$installed" = "./scenery ./scenery/SunsetValley.bgl ./scenery_beforeinstall.cfg ./scenery_libraries.txt ./sceneryreg.exe ./texture ./texture/SunsetValley.dds $uninstallerFiles" ] ||
    fail "the product folder holds: $installed"
  expectLibraries "$product" "$(winPath "$simulator")"

  current="$name uninstall"
  uninstall "$product"
  expectOutcome "REMOVE 0 removed"
  expectFile "$library" "$original$crlf$crlf" "the library"
  [ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

  current="$name install, title held by another product"
  product="$work/Addons/$name/Sunset Valley 2"
  putLibrary "$conflicting"
  install "$product"
  expectOutcome "ADD 98 conflict"
  expectFile "$library" "$conflicting" "the library"
  expectFile "$product/scenery_beforeinstall.cfg" "$conflicting" "the backup"

  current="$name uninstall, no library"
  rm "$library"
  uninstall "$product"
  expectOutcome "REMOVE 1 failed"
  left=$(listFolder "$product")
  [ "$left" = "./scenery_beforeinstall.cfg " ] || fail "the product folder holds: $left"

  current="$name install, no library"
  product="$work/Addons/$name/Sunset Valley 3"
  install "$product"
  expectOutcome "ADD 1 failed"
  [ -f "$product/scenery/SunsetValley.bgl" ] || fail "the product is not installed"
  [ ! -e "$product/scenery_beforeinstall.cfg" ] || fail "a backup was made"

  current="$name uninstall, sceneryreg.exe gone"
  rm -f "$product/sceneryreg.exe"
  uninstall "$product"
  expectOutcome "REMOVE error not-started"
  [ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

  # Built without a library: each simulator that LIST finds and the product works with.
  setup=$listBuild
  local fsx="$programData/Microsoft/FSX"
  local fsxSe="$programData/Microsoft/FSX-SE"
  local p3d3="$programData/Lockheed Martin/Prepar3D v3"
  local p3d5="$programData/Lockheed Martin/Prepar3D v5"
  # Prepar3D's library holds one section more than the sample, so the product goes one higher.
  local p3dOriginal="$original${crlf}[Area.008]${crlf}Title=Coastal Lights${crlf}Local=Addon Scenery\Coastal Lights${crlf}Layer=8${crlf}Active=TRUE${crlf}"
  mkdir -p "$fsx" "$p3d3" "$p3d5"
  printf '%s' "$original" >"$fsx/scenery.cfg"
  printf '%s' "$p3dOriginal" >"$p3d3/scenery.cfg"
  printf '%s' "$p3dOriginal" >"$p3d5/scenery.cfg"

  current="$name install, two supported simulators and one other found"
  product="$work/Addons/$name/Sunset Valley 4"
  install "$product"
  expectOutcome "LIST 0 found"$'\n'"FSX ADD 0 registered"$'\n'"P3Dv5 ADD 0 registered"
  withSection "$product"
  expectFile "$fsx/scenery.cfg" "$added" "the FSX library"
  withSection "$product" "$p3dOriginal" 9
  expectFile "$p3d5/scenery.cfg" "$added" "the P3Dv5 library"
  # Prepar3D v3 is found, but the product does not work with it.
  expectFile "$p3d3/scenery.cfg" "$p3dOriginal" "the P3Dv3 library"
  # Each library's own backup: the tool would back up only the first.
  expectFile "$product/scenery_beforeinstall.FSX.cfg" "$original" "the FSX backup"
  expectFile "$product/scenery_beforeinstall.P3Dv5.cfg" "$p3dOriginal" "the P3Dv5 backup"
  expectLibraries "$product" "sim:FSX"$'\n'"sim:P3Dv5"
  installed=$(listFolder "$product")
  [ "$installed" = "./scenery ./scenery/SunsetValley.bgl ./scenery_beforeinstall.FSX.cfg ./scenery_beforeinstall.P3Dv5.cfg ./scenery_libraries.txt ./sceneryreg.exe ./texture ./texture/SunsetValley.dds $uninstallerFiles" ] ||
    fail "the product folder holds: $installed"

  # A simulator that came after the installation, whose library lists the product already (added
  # by hand, say): the uninstaller takes the product out only where the installer put it.
  current="$name uninstall, from the simulators registered in"
  mkdir -p "$fsxSe"
  withSection "$product"
  local handAdded=$added
  printf '%s' "$handAdded" >"$fsxSe/scenery.cfg"
  uninstall "$product"
  expectOutcome "FSX REMOVE 0 removed"$'\n'"P3Dv5 REMOVE 0 removed"
  expectFile "$fsx/scenery.cfg" "$original$crlf$crlf" "the FSX library"
  expectFile "$p3d5/scenery.cfg" "$p3dOriginal$crlf$crlf" "the P3Dv5 library"
  expectFile "$fsxSe/scenery.cfg" "$handAdded" "the FSX-SE library"
  [ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

  current="$name install, only a simulator the product does not work with found"
  rm -rf "$fsx" "$fsxSe" "$p3d5"
  product="$work/Addons/$name/Sunset Valley 5"
  install "$product"
  expectOutcome "LIST 0 none"
  expectFile "$p3d3/scenery.cfg" "$p3dOriginal" "the P3Dv3 library"
  installed=$(listFolder "$product")
  [ "$installed" = "./scenery ./scenery/SunsetValley.bgl ./sceneryreg.exe ./texture ./texture/SunsetValley.dds $uninstallerFiles" ] ||
    fail "the product folder holds: $installed"

  current="$name uninstall, registered nowhere"
  uninstall "$product"
  expectOutcome ""
  [ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"

  current="$name install, no simulator found"
  rm -rf "$p3d3"
  product="$work/Addons/$name/Sunset Valley 6"
  install "$product"
  expectOutcome "LIST 1 none"
  [ -f "$product/scenery/SunsetValley.bgl" ] || fail "the product is not installed"
  uninstall "$product"
  [ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"
}

# finish: the closing line and the exit status of the test.
finish() {
  if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
  exit 0
}
