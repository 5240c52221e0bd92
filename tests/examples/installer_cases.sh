# Sourced by the tests of the installer examples, after tests/scratch_prefix.sh: the scratch
# simulator libraries made from examples/scenery.cfg, the checks of a library, a product folder and
# the outcomes an installer recorded, and the cases that the NSIS and the Inno Setup installers
# both go through (runInstallerCases).
#
# Needs $here, $tool, what scratch_prefix.sh gives ($work, fail), and $installerLoader: the wine
# loader that runs the installers and wine's cmd (NSIS's setup is 64-bit: $wine64; Inno Setup's is
# 32-bit: `wine`).
# Gives: $examples, winPath, runWine, runCommandLine, $original, $conflicting, $simulator
# (a library folder), putLibrary, withSection, packageSection, withPackage, p3dFolder, expectFile,
# expectPackages, $work/files (the product's files as an author has them beside the script),
# $statusLog, expectOutcome, listFolder, expectFolder, expectLibraries.

examples=$(realpath "$here/../../examples")

# The path as Windows programs under wine see it: on drive Z:, with backslashes.
winPath() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

runWine() { timeout 120 "$installerLoader" "$@" </dev/null; }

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

# packageSection VARIABLE NUMBER TITLE FOLDER: a [Package.N] section of add-ons.cfg as ADD writes
# it, with the empty line after it, into VARIABLE.
packageSection() {
  printf -v "$1" '[Package.%s]\r\nPATH=%s\r\nTITLE=%s\r\nACTIVE=true\r\nREQUIRED=false\r\n\r\n' "$2" "$4" "$3"
}

# withPackage FOLDER LIST NUMBER: the package list LIST after a successful ADD of a product in the
# folder as package NUMBER, in $addedList; the add-on.xml that ADD writes for it, in $addOnXml.
withPackage() {
  local path section
  path=$(winPath "$1")
  packageSection section "$3" "Sunset Valley" "$path"
  addedList=$2$section
  addOnXml="<?xml version=\"1.0\" encoding=\"UTF-8\"?>${crlf}<SimBase.Document Type=\"AddOnXml\" version=\"4,0\" id=\"add-on\">${crlf}    <AddOn.Name>Sunset Valley</AddOn.Name>${crlf}    <AddOn.Description>Sunset Valley</AddOn.Description>${crlf}    <AddOn.Component>${crlf}        <Category>Scenery</Category>${crlf}        <Path>$path</Path>${crlf}        <Name>Sunset Valley</Name>${crlf}    </AddOn.Component>${crlf}</SimBase.Document>${crlf}"
}

# p3dFolder P3DvN: the folder of that Prepar3D's scenery.cfg and add-ons.cfg.
p3dFolder() { printf '%s' "$programData/Lockheed Martin/Prepar3D v${1#P3Dv}"; }

# expectPackages P3DvN BYTES: that Prepar3D's add-ons.cfg holds BYTES; "": there is none.
expectPackages() {
  local list
  list="$(p3dFolder "$1")/add-ons.cfg"
  if [ -z "$2" ]; then
    [ ! -e "$list" ] || fail "$1 got an add-ons.cfg"
  else
    expectFile "$list" "$2" "the $1 package list"
  fi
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

# expectFolder FOLDER ENTRIES...: the folder holds exactly these entries, as listFolder names them.
expectFolder() {
  local folder=$1 expected seen
  shift
  expected=$(printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')
  seen=$(listFolder "$folder")
  [ "$seen" = "$expected" ] || fail "the product folder holds: $seen"$'\n'"expected: $expected"
}

# expectLibraries FOLDER LINES: the libraries the installer listed for its uninstaller, in
# UTF-16LE (NSIS) or UTF-8 (Inno Setup), either with or without a byte order mark.
expectLibraries() {
  local file="$1/scenery_libraries.txt" seen head
  head=$(head -c 2 "$file" 2>/dev/null | od -An -tx1 | tr -d ' ')
  if [ "$head" = "fffe" ]; then
    seen=$(iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r')
  elif [ "${head:2:2}" = "00" ]; then
    seen=$(iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r')
  else
    seen=$(sed '1s/^\xef\xbb\xbf//' "$file" 2>/dev/null | tr -d '\r')
  fi
  [ "$seen" = "$2" ] || fail "the installer listed the libraries \"$seen\", expected \"$2\""
}

# p3d5LogName WAY: how the installer's log names Prepar3D v5 taken by WAY (pkg or sim).
p3d5LogName() { if [ "$1" = pkg ]; then echo pkg:P3Dv5; else echo P3Dv5; fi; }

# otherWayCase NAME WAY EARLIER STATUS: the installer that registers in Prepar3D v5 by WAY (pkg
# by default, sim with NO_PACKAGES), over what an earlier installation into the same folder left
# there: EARLIER sim (the product in scenery.cfg), pkg (the product's package and its add-on.xml)
# or other (the product folder in scenery.cfg under another title). ADD ends with 98; STATUS is
# what the installer's STATUS the other way then ends with: 0, the product stays registered the
# earlier way; 98, the conflict stands. Runs within runInstallerCases, with its fixtures.
otherWayCase() {
  local name=$1 way=$2 earlier=$3 seen=$4 other outcome listed
  local sceneryBefore=$p3dOriginal listBefore=$twoPackages
  if [ "$way" = pkg ]; then setup=$listBuild; other=sim; else setup=$noPackagesBuild; other=pkg; fi
  current="$name install, Prepar3D v5 registered by $earlier before ($way:)"
  product="$work/Addons/$name/Sunset Valley $way over $earlier"
  mkdir -p "$p3d5" "$product"
  case $earlier in
    sim) withSection "$product" "$p3dOriginal" 9; sceneryBefore=$added ;;
    pkg)
      withPackage "$product" "$twoPackages" 2
      listBefore=$addedList
      printf '%s' "$addOnXml" >"$product/add-on.xml" ;;
    other)
      sceneryBefore="$p3dOriginal${crlf}[Area.009]${crlf}Title=Sunset Valley Classic${crlf}Local=$(winPath "$product")${crlf}Layer=9${crlf}Active=TRUE${crlf}" ;;
  esac
  printf '%s' "$sceneryBefore" >"$p3d5/scenery.cfg"
  printf '%s' "$listBefore" >"$p3d5/add-ons.cfg"
  if [ "$seen" = 0 ]; then outcome=registered; listed=$other; else outcome=conflict; listed=$way; fi
  install "$product"
  expectOutcome "LIST 0 found"$'\n'"$(p3d5LogName $way) ADD 98 conflict"$'\n'"$(p3d5LogName $other) STATUS $seen $outcome"
  expectFile "$p3d5/scenery.cfg" "$sceneryBefore" "the P3Dv5 library"
  expectFile "$p3d5/add-ons.cfg" "$listBefore" "the P3Dv5 package list"
  expectLibraries "$product" "$listed:P3Dv5"
  local -a files=(./scenery ./scenery/SunsetValley.bgl ./scenery_libraries.txt ./sceneryreg.exe
                  ./texture ./texture/SunsetValley.dds $uninstallerFiles)
  # No backup of the file the ADD that ended with 98 was for: the installer deletes it, as the
  # product is not registered there (the tool makes one for scenery.cfg, none for add-ons.cfg).
  [ "$earlier" = pkg ] && files+=(./add-on.xml)
  expectFolder "$product" "${files[@]}"

  current="$name uninstall, Prepar3D v5 registered by $earlier before ($way:)"
  uninstall "$product"
  expectOutcome "$(p3d5LogName $listed) REMOVE 0 removed"
  case $earlier in
    sim)
      expectFile "$p3d5/scenery.cfg" "$p3dOriginal$crlf$crlf" "the P3Dv5 library"
      expectFile "$p3d5/add-ons.cfg" "$listBefore" "the P3Dv5 package list" ;;
    pkg)
      expectFile "$p3d5/scenery.cfg" "$sceneryBefore" "the P3Dv5 library"
      expectFile "$p3d5/add-ons.cfg" "$twoPackages" "the P3Dv5 package list" ;;
    other)
      expectFile "$p3d5/scenery.cfg" "$sceneryBefore" "the P3Dv5 library"
      expectFile "$p3d5/add-ons.cfg" "$listBefore" "the P3Dv5 package list" ;;
  esac
  [ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"
  rm -rf "$p3d5"
}

# runInstallerCases NAME: the cases of an installer example, silent. The test gives
#   install FOLDER      runs $setup silently into the folder
#   uninstall FOLDER    runs the folder's uninstaller silently and waits for it
#   $libraryBuild       the installer built for the one library $simulator
#   $listBuild          the installer built for the simulators LIST finds (FSX FSX-SE P3Dv4 P3Dv5
#                       P3Dv6, the example's), Prepar3D v4 to v6 as add-on packages
#   $noPackagesBuild    the same built with NO_PACKAGES: Prepar3D v4 to v6 in scenery.cfg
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

  # Built without a library: each simulator that LIST finds and the product works with. FSX takes
  # the product in scenery.cfg; Prepar3D v4 to v6 as an add-on package, or in scenery.cfg as well
  # when the installer is built with NO_PACKAGES; Prepar3D v3 is found, but the product does not
  # work with it.
  local fsx="$programData/Microsoft/FSX"
  local fsxSe="$programData/Microsoft/FSX-SE"
  local p3d3="$programData/Lockheed Martin/Prepar3D v3"
  local p3d5="$programData/Lockheed Martin/Prepar3D v5"
  # Prepar3D's library holds one section more than the sample, so the product goes one higher.
  local p3dOriginal="$original${crlf}[Area.008]${crlf}Title=Coastal Lights${crlf}Local=Addon Scenery\Coastal Lights${crlf}Layer=8${crlf}Active=TRUE${crlf}"
  local onePackage twoPackages second
  packageSection onePackage 0 "Coastal Lights" 'C:\Addons\Coastal Lights'
  packageSection second 1 "Harbour Cranes" 'D:\Scenery\Harbour Cranes'
  twoPackages=$onePackage$second
  # Each Prepar3D's add-ons.cfg before the installation (none for v4: ADD makes it), and the
  # number its package for the product takes.
  local -A packagesBefore=([P3Dv4]="" [P3Dv5]="$twoPackages" [P3Dv6]="$onePackage")
  local -A packageNumber=([P3Dv4]=0 [P3Dv5]=2 [P3Dv6]=1)
  local way version folder log removeLog libraries handAdded
  local -a files

  for way in pkg sim; do
    if [ $way = pkg ]; then setup=$listBuild; else setup=$noPackagesBuild; fi
    current="$name install, FSX, Prepar3D v4 to v6 ($way:) and v3 found"
    product="$work/Addons/$name/Sunset Valley 4 $way"
    mkdir -p "$fsx" "$p3d3"
    printf '%s' "$original" >"$fsx/scenery.cfg"
    printf '%s' "$p3dOriginal" >"$p3d3/scenery.cfg"
    log="LIST 0 found"$'\n'"FSX ADD 0 registered"
    removeLog="FSX REMOVE 0 removed"
    libraries="sim:FSX"
    files=(./scenery ./scenery/SunsetValley.bgl ./scenery_beforeinstall.FSX.cfg ./scenery_libraries.txt
           ./sceneryreg.exe ./texture ./texture/SunsetValley.dds $uninstallerFiles)
    [ $way = pkg ] && files+=(./add-on.xml)
    for version in P3Dv4 P3Dv5 P3Dv6; do
      folder=$(p3dFolder $version)
      mkdir -p "$folder"
      printf '%s' "$p3dOriginal" >"$folder/scenery.cfg"
      [ -z "${packagesBefore[$version]}" ] || printf '%s' "${packagesBefore[$version]}" >"$folder/add-ons.cfg"
      if [ $way = pkg ]; then
        log+=$'\n'"pkg:$version ADD 0 registered"
        removeLog+=$'\n'"pkg:$version REMOVE 0 removed"
        files+=("./add-ons_beforeinstall.$version.cfg")
      else
        log+=$'\n'"$version ADD 0 registered"
        removeLog+=$'\n'"$version REMOVE 0 removed"
        files+=("./scenery_beforeinstall.$version.cfg")
      fi
      libraries+=$'\n'"$way:$version"
    done
    install "$product"
    expectOutcome "$log"
    withSection "$product"
    expectFile "$fsx/scenery.cfg" "$added" "the FSX library"
    expectFile "$product/scenery_beforeinstall.FSX.cfg" "$original" "the FSX backup"
    expectFile "$p3d3/scenery.cfg" "$p3dOriginal" "the P3Dv3 library"
    [ -e "$p3d3/add-ons.cfg" ] && fail "Prepar3D v3 got an add-ons.cfg"
    for version in P3Dv4 P3Dv5 P3Dv6; do
      folder=$(p3dFolder $version)
      if [ $way = pkg ]; then
        withPackage "$product" "${packagesBefore[$version]}" "${packageNumber[$version]}"
        expectFile "$folder/add-ons.cfg" "$addedList" "the $version package list"
        expectFile "$folder/scenery.cfg" "$p3dOriginal" "the $version library"
        # Each package list's own backup: the tool would back up only the first.
        expectFile "$product/add-ons_beforeinstall.$version.cfg" "${packagesBefore[$version]}" "the $version backup"
      else
        withSection "$product" "$p3dOriginal" 9
        expectFile "$folder/scenery.cfg" "$added" "the $version library"
        expectPackages $version "${packagesBefore[$version]}"
        expectFile "$product/scenery_beforeinstall.$version.cfg" "$p3dOriginal" "the $version backup"
      fi
    done
    if [ $way = pkg ]; then
      expectFile "$product/add-on.xml" "$addOnXml" "add-on.xml"
    fi
    expectLibraries "$product" "$libraries"
    expectFolder "$product" "${files[@]}"

    # A simulator that came after the installation, whose library lists the product already
    # (added by hand, say): the uninstaller takes the product out only where the installer put
    # it, each package list as it was before, and add-on.xml with the last package.
    current="$name uninstall, from the simulators registered in ($way:)"
    mkdir -p "$fsxSe"
    withSection "$product"
    handAdded=$added
    printf '%s' "$handAdded" >"$fsxSe/scenery.cfg"
    uninstall "$product"
    expectOutcome "$removeLog"
    expectFile "$fsx/scenery.cfg" "$original$crlf$crlf" "the FSX library"
    expectFile "$fsxSe/scenery.cfg" "$handAdded" "the FSX-SE library"
    for version in P3Dv4 P3Dv5 P3Dv6; do
      folder=$(p3dFolder $version)
      if [ $way = pkg ]; then
        expectFile "$folder/add-ons.cfg" "${packagesBefore[$version]}" "the $version package list"
        expectFile "$folder/scenery.cfg" "$p3dOriginal" "the $version library"
      else
        expectFile "$folder/scenery.cfg" "$p3dOriginal$crlf$crlf" "the $version library"
        expectPackages $version "${packagesBefore[$version]}"
      fi
    done
    [ ! -e "$product" ] || fail "the product folder is left, holding: $(listFolder "$product")"
    rm -rf "$fsx" "$fsxSe" "$(p3dFolder P3Dv4)" "$(p3dFolder P3Dv5)" "$(p3dFolder P3Dv6)"
  done

  # An earlier installation into the same folder registered the product in Prepar3D v5 the other
  # way, so ADD ends with 98: the installer asks STATUS there, and where the earlier registration
  # is this product's it stays, and the uninstaller removes it from there; where it is another's,
  # the conflict stands and the library listed is the one tried.
  otherWayCase "$name" pkg sim 0
  otherWayCase "$name" sim pkg 0
  otherWayCase "$name" pkg other 98

  current="$name install, only a simulator the product does not work with found"
  setup=$listBuild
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
