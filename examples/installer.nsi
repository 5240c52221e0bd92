; Installer and uninstaller of a scenery product, "Sunset Valley", that registers the product in
; the FSX scenery library with sceneryreg.exe and takes it out again.
;
; Build:  makensis installer.nsi
;   Beside this script: sceneryreg.exe, and a folder "Sunset Valley" that holds the product's
;   "scenery" and "texture" subfolders. Each !define below can be given on the command line
;   instead, for example: makensis -DLIBRARY="$COMMONPROGRAMDATA\Lockheed Martin\Prepar3D v4" installer.nsi
; Run:    SunsetValleySetup.exe, or unattended: SunsetValleySetup.exe /S [/D=C:\Other\Folder]
;   (/D= comes last and is not quoted, even with blanks in it).
;   The uninstaller: "<install folder>\uninstall.exe" [/S].

Unicode true
; sceneryreg.exe is a 64-bit program, so the installer is one too. makensis needs the
; amd64-unicode stubs for this line (Debian's nsis package has them); without them, delete it:
; the check in .onInit keeps the 32-bit installer to 64-bit Windows.
Target amd64-unicode

!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef TITLE
  !define TITLE "Sunset Valley"
!endif
; The folder that holds the simulator's scenery.cfg; the README's "Where the library is" has
; the folder of each simulator.
!ifndef LIBRARY
  !define LIBRARY "$COMMONPROGRAMDATA\Microsoft\FSX"
!endif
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
; Optional: -DSTATUS_LOG=<file> appends one line for each run of sceneryreg, the keyword, the
; status and what the script made of it ("ADD 0 registered"), for a deployment tool or a test
; that reads the outcome of a silent run.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${TITLE}"

Name "${TITLE}"
OutFile "${OUTFILE}"
; The product folder: the scenery area the simulator loads. It receives the backup
; scenery_beforeinstall.cfg as well.
InstallDir "$PROGRAMFILES64\${TITLE}"
; scenery.cfg under ProgramData can only be written with administrator rights.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Runs sceneryreg.exe from the product folder and leaves its exit status in $0: 0, 1, 98, or
; "error" when it could not be started (nsExec never sets the error flag). nsExec runs it hidden
; with its standard input redirected, so a failure notice never waits for a key, and
; ExecToLog puts its messages into the details log.
!macro RunSceneryReg KEYWORD
  DetailPrint "sceneryreg.exe ${KEYWORD} $\"${TITLE}$\""
  nsExec::ExecToLog '"$INSTDIR\sceneryreg.exe" "${LIBRARY}" ${KEYWORD} "$INSTDIR" "${TITLE}"'
  Pop $0
!macroend

!macro RecordOutcome KEYWORD OUTCOME
  !ifdef STATUS_LOG
    FileOpen $9 "${STATUS_LOG}" a
    FileSeek $9 0 END
    FileWrite $9 "${KEYWORD} $0 ${OUTCOME}$\r$\n"
    FileClose $9
  !endif
!macroend

; A message in the details log and, unless the run is silent, in a box.
!macro Tell ICON TEXT
  DetailPrint "${TEXT}"
  MessageBox ${ICON} "${TEXT}" /SD IDOK
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${TITLE} needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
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

  ; Registered once the files are in place. A failure leaves the product installed: the user
  ; can add the folder in the simulator's Scenery Library by hand.
  !insertmacro RunSceneryReg ADD
  ${If} $0 == "error"
    !insertmacro RecordOutcome ADD not-started
    !insertmacro Tell MB_ICONEXCLAMATION "sceneryreg.exe could not be started.$\r$\nPlease add $INSTDIR in the simulator's Scenery Library."
  ${ElseIf} $0 == 0
    !insertmacro RecordOutcome ADD registered
    DetailPrint "${TITLE} is in the scenery library."
  ${ElseIf} $0 == 98
    !insertmacro RecordOutcome ADD conflict
    !insertmacro Tell MB_ICONINFORMATION "Another product, perhaps an older installation of this one, already uses the name or the folder of ${TITLE}.$\r$\nYour scenery library has not been changed: remove the other entry in the simulator's Scenery Library and install again, or add $INSTDIR there by hand."
  ${Else}
    !insertmacro RecordOutcome ADD failed
    !insertmacro Tell MB_ICONEXCLAMATION "${TITLE} could not be added to the scenery library (status $0): is the simulator running?$\r$\nPlease add $INSTDIR in the simulator's Scenery Library."
  ${EndIf}
SectionEnd

Section "Uninstall"
  ; Before the files go, while sceneryreg.exe is still there.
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
    ; no file of the installer's, so it goes by name, or the folder would stay.
    Delete "$INSTDIR\scenery_beforeinstall.cfg"
  ${Else}
    ${If} $0 == "error"
      !insertmacro RecordOutcome REMOVE not-started
    ${Else}
      !insertmacro RecordOutcome REMOVE failed
    ${EndIf}
    ; The library may still list the product: keep the backup, and with it the folder.
    !insertmacro Tell MB_ICONINFORMATION "Please remove ${TITLE} from the simulator's Scenery Library.$\r$\nThe library as it was before the installation stays in $INSTDIR\scenery_beforeinstall.cfg, if that file is there."
  ${EndIf}

  Delete "$INSTDIR\sceneryreg.exe"
  RMDir /r "$INSTDIR\scenery"
  RMDir /r "$INSTDIR\texture"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
