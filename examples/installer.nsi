; Installer and uninstaller of a scenery product, "Sunset Valley", that registers the product in
; the scenery library of each simulator on the machine with sceneryreg.exe and takes it out again.
;
; Which libraries:
;   - By default, each simulator that the product works with (SIMULATORS below: FSX, FSX-SE,
;     P3Dv4, P3Dv5 and P3Dv6 in this example) and that "sceneryreg.exe LIST" finds on the machine:
;     the product is added to each by the simulator's name, so that the tool itself finds the
;     folder. Prepar3D v4 to v6 take it as an add-on package, the way their SDK recommends
;     (pkg:<name>: the tool writes add-on.xml into the product folder and lists the folder in
;     add-ons.cfg), the others in their scenery.cfg (sim:<name>); with NO_PACKAGES defined,
;     Prepar3D v4 to v6 take it in scenery.cfg too. A simulator the product does not work with
;     is never touched, even when it is found.
;   - With LIBRARY defined, that one library only, a folder, a sim:<name> or a pkg:<name>:
;     makensis -DLIBRARY="$COMMONPROGRAMDATA\Lockheed Martin\Prepar3D v4" installer.nsi
;     (or -DLIBRARY=sim:P3Dv4, -DLIBRARY=pkg:P3Dv4, or a !define LIBRARY below).
;   A product is registered once in each simulator: the tool ends an ADD with 98 when the same
;   Prepar3D holds the product folder the other way (in scenery.cfg, or as a package). The
;   installer then asks the tool (STATUS) whether the other way holds this product, as an
;   earlier installation left it: if so, the product stays registered so, and the uninstaller
;   removes it from there; if not, the user is told of the conflict as for any other 98.
;   The page "Scenery Library" shows one checkbox for each of those libraries, all ticked, and
;   says so when it found none; run silently, the installer takes them all. Where none is found,
;   the files are installed all the same. The installer keeps the libraries it ran ADD on in
;   scenery_libraries.txt in the product folder, and the uninstaller runs REMOVE on exactly those.
;   Each library's backup: the tool writes scenery_beforeinstall.cfg (add-ons_beforeinstall.cfg
;   for a package) only when the product folder has none, so with several libraries only the
;   first would get one. Each sim:<name> library's backup is therefore kept as
;   scenery_beforeinstall.<name>.cfg, each pkg:<name> one's as add-ons_beforeinstall.<name>.cfg,
;   and put back under the tool's name for each of its runs. The backup of FS2004's pending
;   NewScenery.cfg, newscenery_beforeinstall.cfg, is kept and put back alike, "new" before the
;   same name, and goes with it; so do add-ons_beforeinstall.roaming.cfg and .local.cfg, the
;   backups of the user's own package lists. A LIBRARY folder's backup keeps the
;   tool's name. The add-on.xml in the product folder is the tool's: its REMOVE deletes the one
;   its ADD wrote once that simulator's add-ons.cfg no longer names the folder, so the uninstaller
;   never deletes it itself.
;
; Build:  makensis installer.nsi
;   Beside this script: sceneryreg.exe, and a folder "Sunset Valley" that holds the product's
;   "scenery" and "texture" subfolders. Each !define below can be given on the command line.
; Run:    SunsetValleySetup.exe, or unattended: SunsetValleySetup.exe /S [/D=C:\Other\Folder]
;   (/D= comes last and is not quoted, even with blanks in it).
;   The uninstaller: "<install folder>\uninstall.exe" [/S].

Unicode true
; sceneryreg.exe is a 64-bit program, so the installer is one too. makensis needs the
; amd64-unicode stubs for this line (Debian's nsis package has them); without them, delete it:
; the check in .onInit keeps the 32-bit installer to 64-bit Windows.
Target amd64-unicode

!include "LogicLib.nsh"
!include "nsDialogs.nsh"
!include "StrFunc.nsh"
!include "x64.nsh"
${StrTok}

!ifndef TITLE
  !define TITLE "Sunset Valley"
!endif
; One library only: the folder that holds the simulator's scenery.cfg (the README's "Where the
; library is" has the folder of each simulator), sim:<name> or pkg:<name>.
;!define LIBRARY "$COMMONPROGRAMDATA\Microsoft\FSX"
; Prepar3D v4 to v6 in their scenery.cfg, as the other simulators, rather than as add-on packages.
;!define NO_PACKAGES
; The simulators that take the product as an add-on package (pkg:<name>) unless NO_PACKAGES is
; defined.
!define PACKAGE_SIMULATORS "P3Dv4 P3Dv5 P3Dv6"
; The simulators the product works with, by the names that LIST prints and sim:<name> takes
; (FS9, FSX, FSX-SE, P3Dv1 to P3Dv6), separated by blanks.
!ifndef SIMULATORS
  !define SIMULATORS "FSX FSX-SE P3Dv4 P3Dv5 P3Dv6"
!endif
!searchreplace SIMULATORS_TEXT "${SIMULATORS}" " " ", "
${StrStr}
; The product's files: a folder with the subfolders "scenery" and "texture".
!ifndef PRODUCT_FILES
  !define PRODUCT_FILES "Sunset Valley"
!endif
!ifndef SCENERYREG
  !define SCENERYREG "sceneryreg.exe"
!endif
!ifndef OUTFILE
  !define OUTFILE "SunsetValleySetup.exe"
!endif
; Optional: -DSTATUS_LOG=<file> appends one line for each run of sceneryreg, the simulator's name
; for a sim:<name> library (pkg:<name> for a package), the keyword, the status and what the script
; made of it ("ADD 0 registered", "FSX ADD 0 registered", "pkg:P3Dv5 ADD 98 conflict",
; "LIST 1 none"), for a deployment tool or a test that reads the outcome of a silent run.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${TITLE}"
; The libraries the installer ran ADD on, one a line (UTF-16LE), for the uninstaller.
!define LIBRARIES_FILE "scenery_libraries.txt"
!define BACKUP "scenery_beforeinstall.cfg"
!define PACKAGE_BACKUP "add-ons_beforeinstall.cfg"
; The backups of the user's %APPDATA% and %LOCALAPPDATA% package lists, which only a REMOVE
; that cuts the product from them makes; each REMOVE's go before the next run.
!define ROAMING_BACKUP "add-ons_beforeinstall.roaming.cfg"
!define LOCAL_BACKUP "add-ons_beforeinstall.local.cfg"

Name "${TITLE}"
OutFile "${OUTFILE}"
; The product folder: the scenery area the simulator loads. It receives the backups as well.
InstallDir "$PROGRAMFILES64\${TITLE}"
; scenery.cfg under ProgramData can only be written with administrator rights.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

; The libraries offered, each followed by "|": sim:<name> or pkg:<name>, or the LIBRARY given.
Var Libraries
; What the page shows for each of them, in the same order.
Var LibraryLabels
; The libraries to register in: those offered, less those the user unticked.
Var Chosen
; The page's checkboxes, each followed by "|", in the order of $Libraries.
Var Boxes
!ifndef LIBRARY
  ; LIST's status: 0, 1, or "error" when the tool could not be started.
  Var ListStatus
!endif

Page custom LibrariesPage LibrariesPageLeave
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Runs sceneryreg.exe from the product folder on the library $R0 and leaves its exit status in
; $0: 0, 1, 98, or "error" when it could not be started (nsExec never sets the error flag).
; nsExec runs it hidden with its standard input redirected, so a failure notice never waits for a
; key, and ExecToLog puts its messages into the details log.
!macro RunSceneryReg KEYWORD
  DetailPrint "sceneryreg.exe $\"$R0$\" ${KEYWORD} $\"${TITLE}$\""
  nsExec::ExecToLog '"$INSTDIR\sceneryreg.exe" "$R0" ${KEYWORD} "$INSTDIR" "${TITLE}"'
  Pop $0
!macroend

; $R1 is the simulator's name and a blank, or "" for a library given as a folder.
!macro RecordOutcome KEYWORD OUTCOME
  !ifdef STATUS_LOG
    FileOpen $9 "${STATUS_LOG}" a
    FileSeek $9 0 END
    FileWrite $9 "$R1${KEYWORD} $0 ${OUTCOME}$\r$\n"
    FileClose $9
  !endif
!macroend

; A message in the details log and, unless the run is silent, in a box.
!macro Tell ICON TEXT
  DetailPrint "${TEXT}"
  MessageBox ${ICON} "${TEXT}" /SD IDOK
!macroend

; For the library $R0: $R1 the log's prefix ("FSX ", "pkg:P3Dv5 " or ""), $R2 the name its
; backup is kept under, $R3 the words that name it in messages, $R4 the name the tool gives its
; backup, $R5 where the user takes the product out by hand.
!macro DescribeLibraryFunction UN
  Function ${UN}DescribeLibrary
    StrCpy $R1 $R0 4
    StrCpy $R4 "${BACKUP}"
    StrCpy $R5 "in the simulator's Scenery Library"
    ${If} $R1 == "sim:"
      StrCpy $R1 $R0 "" 4
      StrCpy $R2 "scenery_beforeinstall.$R1.cfg"
      StrCpy $R3 "the $R1 scenery library"
      StrCpy $R1 "$R1 "
    ${ElseIf} $R1 == "pkg:"
      StrCpy $R1 $R0 "" 4
      StrCpy $R4 "${PACKAGE_BACKUP}"
      StrCpy $R2 "add-ons_beforeinstall.$R1.cfg"
      StrCpy $R3 "the $R1 add-on packages"
      StrCpy $R5 "in add-ons.cfg in the simulator's folder under ProgramData"
      StrCpy $R1 "$R0 "
    ${Else}
      StrCpy $R1 ""
      StrCpy $R2 "${BACKUP}"
      StrCpy $R3 "the scenery library"
    ${EndIf}
  FunctionEnd

  ; Puts the library's kept backup, and that of FS2004's pending NewScenery.cfg (the same name
  ; after "new"), under the tool's names before a run, so that the run finds them and writes none.
  Function ${UN}LendBackup
    ${If} $R2 != $R4
      ${If} ${FileExists} "$INSTDIR\$R2"
        Rename "$INSTDIR\$R2" "$INSTDIR\$R4"
      ${EndIf}
      ${If} ${FileExists} "$INSTDIR\new$R2"
        Rename "$INSTDIR\new$R2" "$INSTDIR\new$R4"
      ${EndIf}
    ${EndIf}
  FunctionEnd

  ; Keeps the backups that the run found or wrote under the library's own names.
  Function ${UN}KeepBackup
    ${If} $R2 != $R4
      ${If} ${FileExists} "$INSTDIR\$R4"
        Rename "$INSTDIR\$R4" "$INSTDIR\$R2"
      ${EndIf}
      ${If} ${FileExists} "$INSTDIR\new$R4"
        Rename "$INSTDIR\new$R4" "$INSTDIR\new$R2"
      ${EndIf}
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro DescribeLibraryFunction ""
!insertmacro DescribeLibraryFunction "un."

; The libraries to offer, in $Libraries and $LibraryLabels: the LIBRARY given, or each simulator
; that LIST finds and the product works with. The tool runs from the installer's own temporary
; folder, before anything is installed.
Function FindLibraries
  StrCpy $Libraries ""
  StrCpy $LibraryLabels ""
!ifdef LIBRARY
  StrCpy $Libraries "${LIBRARY}|"
  StrCpy $LibraryLabels "${LIBRARY}|"
!else
  InitPluginsDir
  File "/oname=$PLUGINSDIR\sceneryreg.exe" "${SCENERYREG}"
  ; LIST prints one line a simulator, its name, a tab and its library folder, and ends with 1
  ; when it finds none. nsExec hands back standard error in the same text, but no line of that
  ; holds a tab. The text is cut at NSIS_MAX_STRLEN (1024 characters in the usual build): room for
  ; every simulator the tool knows, in folders of usual length.
  nsExec::ExecToStack '"$PLUGINSDIR\sceneryreg.exe" LIST'
  Pop $ListStatus
  Pop $1
  ${If} $ListStatus == 0
    StrCpy $5 0
    ${Do}
      ${StrTok} $6 $1 "$\r$\n" $5 1
      ${If} $6 == ""
        ${ExitDo}
      ${EndIf}
      IntOp $5 $5 + 1
      ${StrTok} $7 $6 "$\t" 0 0
      ${StrTok} $8 $6 "$\t" 1 0
      ; A whole word of SIMULATORS: FSX is not FSX-SE.
      ${StrStr} $9 " ${SIMULATORS} " " $7 "
      ${If} $7 != ""
      ${AndIf} $8 != ""
      ${AndIf} $9 != ""
        ; By name rather than by the folder printed: the tool finds the folder in the system's
        ; own spelling, while the printed one passed through the ANSI code page.
!ifdef NO_PACKAGES
        StrCpy $9 ""
!else
        ${StrStr} $9 " ${PACKAGE_SIMULATORS} " " $7 "
!endif
        ${If} $9 == ""
          StrCpy $Libraries "$Librariessim:$7|"
          StrCpy $LibraryLabels "$LibraryLabels$7:  $8|"
        ${Else}
          StrCpy $Libraries "$Librariespkg:$7|"
          StrCpy $LibraryLabels "$LibraryLabels$7 (add-on package):  $8|"
        ${EndIf}
      ${EndIf}
    ${Loop}
  ${EndIf}
!endif
  StrCpy $Chosen $Libraries
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${TITLE} needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  Call FindLibraries
FunctionEnd

; One checkbox for each library offered, ticked while it is chosen.
Function LibrariesPage
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  StrCpy $Boxes ""
  ${If} $Libraries == ""
    ${NSD_CreateLabel} 0 0 100% 60u "No Scenery Library of a simulator that ${TITLE} works with (${SIMULATORS_TEXT}) was found on this computer.$\r$\n$\r$\nThe files are installed all the same: add the product folder in your simulator's Scenery Library by hand."
    Pop $0
  ${Else}
!ifdef LIBRARY
    ${NSD_CreateLabel} 0 0 100% 24u "${TITLE} is added to the Scenery Library ticked below:"
!else
    ${NSD_CreateLabel} 0 0 100% 24u "${TITLE} works with ${SIMULATORS_TEXT}. It is added to the Scenery Library of each simulator ticked below:"
!endif
    Pop $0
    StrCpy $5 0
    ${Do}
      ${StrTok} $6 $Libraries "|" $5 0
      ${If} $6 == ""
        ${ExitDo}
      ${EndIf}
      ${StrTok} $7 $LibraryLabels "|" $5 0
      IntOp $8 $5 * 14
      IntOp $8 $8 + 30
      ${NSD_CreateCheckbox} 0 $8u 100% 12u "$7"
      Pop $0
      ${StrStr} $9 "|$Chosen" "|$6|"
      ${If} $9 != ""
        ${NSD_Check} $0
      ${EndIf}
      StrCpy $Boxes "$Boxes$0|"
      IntOp $5 $5 + 1
    ${Loop}
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function LibrariesPageLeave
  StrCpy $Chosen ""
  StrCpy $5 0
  ${Do}
    ${StrTok} $6 $Libraries "|" $5 0
    ${If} $6 == ""
      ${ExitDo}
    ${EndIf}
    ${StrTok} $0 $Boxes "|" $5 0
    ${NSD_GetState} $0 $1
    ${If} $1 == ${BST_CHECKED}
      StrCpy $Chosen "$Chosen$6|"
    ${EndIf}
    IntOp $5 $5 + 1
  ${Loop}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; After ADD on the Prepar3D v4 to v6 library $R0 (sim:<name> or pkg:<name>) ended with 98:
; whether the same simulator holds the product the other way, as an earlier installation left
; it. If STATUS says so, $0 is 0 and $R0 (with its description) is that library, so that the
; uninstaller removes the product from there, and the backup that the ADD may have kept goes:
; that ADD changed nothing, and the product is not registered that way. Otherwise $0 is 98 and
; $R0 as it was.
Function RegisteredTheOtherWay
  StrCpy $R6 $R0 4
  StrCpy $R7 $R0 "" 4
  ${StrStr} $R8 " ${PACKAGE_SIMULATORS} " " $R7 "
  ${If} $R8 == ""
    Return
  ${ElseIf} $R6 == "pkg:"
    StrCpy $R6 "sim:$R7"
  ${ElseIf} $R6 == "sim:"
    StrCpy $R6 "pkg:$R7"
  ${Else}
    Return
  ${EndIf}
  StrCpy $R7 $R0
  StrCpy $R8 $R2
  StrCpy $R0 $R6
  Call DescribeLibrary
  !insertmacro RunSceneryReg STATUS
  ${If} $0 == 0
    !insertmacro RecordOutcome STATUS registered
    Delete "$INSTDIR\$R8"
    Delete "$INSTDIR\new$R8"
    Delete "$INSTDIR\${ROAMING_BACKUP}"
    Delete "$INSTDIR\${LOCAL_BACKUP}"
    DetailPrint "${TITLE} stays in $R3, where an earlier installation put it."
  ${Else}
    !insertmacro RecordOutcome STATUS conflict
    StrCpy $R0 $R7
    Call DescribeLibrary
    StrCpy $0 98
  ${EndIf}
FunctionEnd

; Adds the product to the library $R0 (a folder, sim:<name> or pkg:<name>) and lists the library
; for the uninstaller, whatever the status: where the tool failed, the user is asked to add the
; folder by hand, and the uninstaller takes that entry out too (REMOVE of a product not there
; changes nothing).
Function RegisterIn
  Call DescribeLibrary
  Call LendBackup
  !insertmacro RunSceneryReg ADD
  Call KeepBackup
  ${If} $0 == "error"
    !insertmacro RecordOutcome ADD not-started
    !insertmacro Tell MB_ICONEXCLAMATION "sceneryreg.exe could not be started.$\r$\nPlease add $INSTDIR in the simulator's Scenery Library."
  ${ElseIf} $0 == 0
    !insertmacro RecordOutcome ADD registered
    DetailPrint "${TITLE} is in $R3."
  ${ElseIf} $0 == 98
    !insertmacro RecordOutcome ADD conflict
    Call RegisteredTheOtherWay
    ${If} $0 == 98
      !insertmacro Tell MB_ICONINFORMATION "In $R3, another product, perhaps an older installation of this one, already uses the name or the folder of ${TITLE}.$\r$\nThat library has not been changed: remove the other entry in the simulator's Scenery Library and install again, or add $INSTDIR there by hand."
    ${EndIf}
  ${Else}
    !insertmacro RecordOutcome ADD failed
    !insertmacro Tell MB_ICONEXCLAMATION "${TITLE} could not be added to $R3 (status $0): is the simulator running?$\r$\nPlease add $INSTDIR in the simulator's Scenery Library."
  ${EndIf}
  FileOpen $9 "$INSTDIR\${LIBRARIES_FILE}" a
  FileSeek $9 0 END
  FileWriteUTF16LE $9 "$R0$\r$\n"
  FileClose $9
FunctionEnd

Section "-Files"
  SetOutPath "$INSTDIR"
  File "/oname=sceneryreg.exe" "${SCENERYREG}"
  File /r "${PRODUCT_FILES}\scenery"
  File /r "${PRODUCT_FILES}\texture"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Registered once the files are in place, in the libraries chosen. A failure leaves the product
; installed: the user can add the folder in the simulator's Scenery Library by hand.
Section "-Register"
  ; An installation over an earlier one lists the libraries of this one.
  Delete "$INSTDIR\${LIBRARIES_FILE}"
!ifndef LIBRARY
  StrCpy $R1 ""
  StrCpy $0 $ListStatus
  ${If} $ListStatus == "error"
    !insertmacro RecordOutcome LIST not-started
    !insertmacro Tell MB_ICONEXCLAMATION "sceneryreg.exe could not be started.$\r$\nPlease add $INSTDIR in your simulator's Scenery Library."
  ${ElseIf} $Libraries == ""
    !insertmacro RecordOutcome LIST none
    !insertmacro Tell MB_ICONINFORMATION "No Scenery Library of a simulator that ${TITLE} works with (${SIMULATORS_TEXT}) was found on this computer.$\r$\nPlease add $INSTDIR in your simulator's Scenery Library."
  ${Else}
    !insertmacro RecordOutcome LIST found
  ${EndIf}
!endif
  StrCpy $5 0
  ${Do}
    ${StrTok} $R0 $Chosen "|" $5 0
    ${If} $R0 == ""
      ${ExitDo}
    ${EndIf}
    IntOp $5 $5 + 1
    Call RegisterIn
  ${Loop}
SectionEnd

; Takes the product out of the library $R0, before the files go, while sceneryreg.exe is still
; there. The library's backup goes after a REMOVE that ended with 0 or 98 and stays otherwise.
; A package's add-on.xml is left to the tool: its REMOVE deletes the one its ADD wrote, and an
; author's own is a file of the installer's.
Function un.RemoveFrom
  Call un.DescribeLibrary
  Call un.LendBackup
  !insertmacro RunSceneryReg REMOVE
  ${If} $0 == 0
  ${OrIf} $0 == 98
    ; 98: the section that holds this folder is cut all the same; nothing more can be done.
    ${If} $0 == 0
      !insertmacro RecordOutcome REMOVE removed
    ${Else}
      !insertmacro RecordOutcome REMOVE conflict
    ${EndIf}
    ; The library no longer lists the product, and the backup holds an old state of it. It is
    ; no file of the installer's, so it goes by name, or the folder would stay; so does the
    ; backup of FS2004's pending NewScenery.cfg, when the tool made one, and those of the
    ; user's own package lists, which a REMOVE of a package makes where it cut the product.
    Delete "$INSTDIR\$R4"
    Delete "$INSTDIR\new$R4"
    Delete "$INSTDIR\${ROAMING_BACKUP}"
    Delete "$INSTDIR\${LOCAL_BACKUP}"
  ${Else}
    Call un.KeepBackup
    ${If} $0 == "error"
      !insertmacro RecordOutcome REMOVE not-started
    ${Else}
      !insertmacro RecordOutcome REMOVE failed
    ${EndIf}
    ; The library may still list the product: keep the backup, and with it the folder.
    !insertmacro Tell MB_ICONINFORMATION "Please remove ${TITLE} from $R3 $R5.$\r$\nThat library as it was before the installation stays in $INSTDIR\$R2, if that file is there."
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ClearErrors
  FileOpen $4 "$INSTDIR\${LIBRARIES_FILE}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $4 $R0
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      ; Without its line end.
      ${Do}
        StrCpy $1 $R0 1 -1
        ${If} $1 != "$\r"
        ${AndIf} $1 != "$\n"
          ${ExitDo}
        ${EndIf}
        StrCpy $R0 $R0 -1
      ${Loop}
      ${If} $R0 != ""
        Call un.RemoveFrom
      ${EndIf}
    ${Loop}
    FileClose $4
  ${EndIf}
  Delete "$INSTDIR\${LIBRARIES_FILE}"

  Delete "$INSTDIR\sceneryreg.exe"
  RMDir /r "$INSTDIR\scenery"
  RMDir /r "$INSTDIR\texture"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
