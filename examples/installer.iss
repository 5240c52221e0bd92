; Installer and uninstaller of a scenery product, "Sunset Valley", that registers the product in
; the scenery library of each simulator on the machine with sceneryreg.exe and takes it out again:
; the steps of installer.nsi, for Inno Setup 6. The project's tests build and run installer.nsi
; under wine; Inno Setup does not run there, so this script is kept in step with that one by hand.
;
; Which libraries:
;   - By default, every simulator that "sceneryreg.exe LIST" finds (FSX, P3Dv5, ...): the product
;     is added to each as sim:<name>, so that the tool itself finds the folder.
;   - With Library defined, that one library only, a folder or a sim:<name>:
;     iscc /DLibrary="{commonappdata}\Lockheed Martin\Prepar3D v4" installer.iss
;     (or /DLibrary=sim:P3Dv4, or a #define Library below).
;   Either way the installer keeps the libraries it ran ADD on in scenery_libraries.txt in the
;   product folder, and the uninstaller runs REMOVE on exactly those. The registration is a task
;   of its own, so the user can leave it out.
;   Each library's backup: the tool writes scenery_beforeinstall.cfg only when the product folder
;   has none, so with several libraries only the first would get one. Each sim:<name> library's
;   backup is therefore kept as scenery_beforeinstall.<name>.cfg, and put back under the tool's
;   name for each of its runs. A Library folder's backup keeps the tool's name.
;
; Build:  iscc installer.iss
;   Beside this script: sceneryreg.exe, and a folder "Sunset Valley" that holds the product's
;   "scenery" and "texture" subfolders.
; Run:    SunsetValleySetup.exe, or unattended:
;   SunsetValleySetup.exe /VERYSILENT /SUPPRESSMSGBOXES [/DIR="C:\Other\Folder"] [/LOG="setup.log"]
;   (without /SUPPRESSMSGBOXES the messages below still wait for a click). The log holds the
;   status of each run of sceneryreg. The uninstaller: unins000.exe in the install folder.

#define Title "Sunset Valley"
; One library only: the folder that holds the simulator's scenery.cfg (the README's "Where the
; library is" has the folder of each simulator), or sim:<name>.
;#define Library "{commonappdata}\Microsoft\FSX"

[Setup]
AppName={#Title}
AppVersion=1.0
; The product folder: the scenery area the simulator loads. It receives the backups as well.
DefaultDirName={autopf}\{#Title}
DisableProgramGroupPage=yes
OutputDir=.
OutputBaseFilename=SunsetValleySetup
; scenery.cfg under ProgramData can only be written with administrator rights.
PrivilegesRequired=admin
; sceneryreg.exe is a 64-bit program (Inno Setup before 6.3: write x64 for x64compatible).
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible

[Tasks]
#ifdef Library
Name: "register"; Description: "Add to the Scenery Library"
#else
Name: "register"; Description: "Add to the Scenery Library of each simulator found"
#endif

[Files]
Source: "sceneryreg.exe"; DestDir: "{app}"
Source: "Sunset Valley\scenery\*"; DestDir: "{app}\scenery"; Flags: recursesubdirs
Source: "Sunset Valley\texture\*"; DestDir: "{app}\texture"; Flags: recursesubdirs

[Code]
const
  Backup = 'scenery_beforeinstall.cfg';
  { The libraries the installer ran ADD on, one a line, for the uninstaller. }
  LibrariesFile = 'scenery_libraries.txt';

{ Runs the command line through cmd with its input from NUL and the window hidden, so that a
  failure notice never waits for a key that nobody can press (a hidden console window is still a
  console); Tail follows the command line, a redirection of its output, say. Its exit status, or
  -1 when it could not be started. }
function RunHidden(const CommandLine, Tail: String): Integer;
var
  ResultCode: Integer;
begin
  if Exec(ExpandConstant('{cmd}'), '/C "' + CommandLine + ' <NUL' + Tail + '"', '', SW_HIDE,
          ewWaitUntilTerminated, ResultCode) then
    Result := ResultCode
  else
    Result := -1;
end;

{ Runs sceneryreg.exe from the product folder on the library (a folder or sim:<name>); its exit
  status: 0, 1, 98, or -1 when it could not be started. }
function RunSceneryReg(const Library, Keyword: String): Integer;
begin
  Result := RunHidden('"' + ExpandConstant('{app}\sceneryreg.exe') + '" "' + Library + '" ' +
                      Keyword + ' "' + ExpandConstant('{app}') + '" "{#Title}"', '');
  Log(Format('sceneryreg "%s" %s: status %d', [Library, Keyword, Result]));
end;

function IsSimulatorName(const Library: String): Boolean;
begin
  Result := CompareText(Copy(Library, 1, 4), 'sim:') = 0;
end;

{ The name the library's backup is kept under in the product folder. }
function KeptBackup(const Library: String): String;
begin
  if IsSimulatorName(Library) then
    Result := 'scenery_beforeinstall.' + Copy(Library, 5, MaxInt) + '.cfg'
  else
    Result := Backup;
end;

{ The words that name the library in messages. }
function LibraryWords(const Library: String): String;
begin
  if IsSimulatorName(Library) then
    Result := 'the ' + Copy(Library, 5, MaxInt) + ' scenery library'
  else
    Result := 'the scenery library';
end;

{ Puts the library's kept backup under the tool's name before a run, so that the run finds it and
  writes none. }
procedure LendBackup(const Library: String);
begin
  if (KeptBackup(Library) <> Backup) and
     FileExists(ExpandConstant('{app}\') + KeptBackup(Library)) then
    RenameFile(ExpandConstant('{app}\') + KeptBackup(Library), ExpandConstant('{app}\') + Backup);
end;

{ Keeps the backup that the run found or wrote under the library's own name. }
procedure KeepBackup(const Library: String);
begin
  if (KeptBackup(Library) <> Backup) and FileExists(ExpandConstant('{app}\') + Backup) then
    RenameFile(ExpandConstant('{app}\') + Backup, ExpandConstant('{app}\') + KeptBackup(Library));
end;

{ Adds the product to the library. A failure leaves the product installed: the user can add the
  folder in the simulator's Scenery Library by hand. }
procedure RegisterIn(const Library: String);
var
  Status: Integer;
begin
  LendBackup(Library);
  Status := RunSceneryReg(Library, 'ADD');
  KeepBackup(Library);
  case Status of
    0: Log('{#Title} is in ' + LibraryWords(Library) + '.');
    98: SuppressibleMsgBox('In ' + LibraryWords(Library) + ', another product, perhaps an ' +
          'older installation of this one, already uses the name or the folder of {#Title}.'#13#10 +
          'That library has not been changed: remove the other entry in the simulator''s ' +
          'Scenery Library and install again, or add ' + ExpandConstant('{app}') +
          ' there by hand.', mbInformation, MB_OK, IDOK);
  else
    SuppressibleMsgBox('{#Title} could not be added to ' + LibraryWords(Library) + ' (status ' +
      IntToStr(Status) + '): is the simulator running?'#13#10 +
      'Please add ' + ExpandConstant('{app}') + ' in the simulator''s Scenery Library.',
      mbError, MB_OK, IDOK);
  end;
end;

{ The libraries to register in: the one given at build time, or sim:<name> for each simulator
  that LIST finds. LIST prints one line a simulator, its name, a tab and its library folder, and
  ends with 1 when it finds none. By name rather than by the folder printed: the tool finds the
  folder in the system's own spelling, while the printed one passed through the ANSI code page. }
function LibrariesToRegisterIn(): TArrayOfString;
#ifndef Library
var
  Listed: TArrayOfString;
  ListFile: String;
  Status, I, Tab, Count: Integer;
#endif
begin
#ifdef Library
  SetArrayLength(Result, 1);
  Result[0] := ExpandConstant('{#Library}');
#else
  SetArrayLength(Result, 0);
  ListFile := ExpandConstant('{tmp}\simulators.txt');
  Status := RunHidden('"' + ExpandConstant('{app}\sceneryreg.exe') + '" LIST',
                      ' >"' + ListFile + '"');
  Log(Format('sceneryreg LIST: status %d', [Status]));
  if Status = -1 then
    SuppressibleMsgBox('sceneryreg.exe could not be started.'#13#10 + 'Please add ' +
      ExpandConstant('{app}') + ' in your simulator''s Scenery Library.', mbError, MB_OK, IDOK)
  else if (Status <> 0) or not LoadStringsFromFile(ListFile, Listed) then
    SuppressibleMsgBox('No simulator''s scenery library was found on this computer.'#13#10 +
      'Please add ' + ExpandConstant('{app}') + ' in your simulator''s Scenery Library.',
      mbInformation, MB_OK, IDOK)
  else
  begin
    Count := 0;
    for I := 0 to GetArrayLength(Listed) - 1 do
    begin
      Tab := Pos(#9, Listed[I]);
      if Tab > 1 then
      begin
        Log(Copy(Listed[I], 1, Tab - 1) + ': ' + Copy(Listed[I], Tab + 1, MaxInt));
        SetArrayLength(Result, Count + 1);
        Result[Count] := 'sim:' + Copy(Listed[I], 1, Tab - 1);
        Count := Count + 1;
      end;
    end;
  end;
#endif
end;

procedure CurStepChanged(CurStep: TSetupStep);
var
  Libraries: TArrayOfString;
  I: Integer;
begin
  { Registered once the files are in place. An installation over an earlier one lists the
    libraries of this one. }
  if CurStep = ssPostInstall then
  begin
    DeleteFile(ExpandConstant('{app}\' + LibrariesFile));
    if WizardIsTaskSelected('register') then
    begin
      Libraries := LibrariesToRegisterIn();
      { Listed whatever the status: where the tool failed, the user is asked to add the folder by
        hand, and the uninstaller takes that entry out too (REMOVE of a product not there changes
        nothing). }
      for I := 0 to GetArrayLength(Libraries) - 1 do
        RegisterIn(Libraries[I]);
      if GetArrayLength(Libraries) > 0 then
        SaveStringsToUTF8File(ExpandConstant('{app}\' + LibrariesFile), Libraries, False);
    end;
  end;
end;

{ Takes the product out of the library. The library's backup goes after a REMOVE that ended with
  0 or 98 and stays otherwise. }
procedure RemoveFrom(const Library: String);
var
  Status: Integer;
begin
  LendBackup(Library);
  Status := RunSceneryReg(Library, 'REMOVE');
  { 98: the section that holds this folder is cut all the same; nothing more can be done. }
  if (Status = 0) or (Status = 98) then
    { The library no longer lists the product, and the backup holds an old state of it. It is
      no file of the installer's, so it goes by name, or the folder would stay. }
    DeleteFile(ExpandConstant('{app}\') + Backup)
  else
  begin
    KeepBackup(Library);
    { The library may still list the product: keep the backup, and with it the folder. }
    SuppressibleMsgBox('Please remove {#Title} from ' + LibraryWords(Library) +
      ' in the simulator''s Scenery Library.'#13#10 +
      'That library as it was before the installation stays in ' +
      ExpandConstant('{app}\') + KeptBackup(Library) + ', if that file is there.',
      mbInformation, MB_OK, IDOK);
  end;
end;

procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
var
  Libraries: TArrayOfString;
  I: Integer;
begin
  { Before the files go, while sceneryreg.exe is still there; only from the libraries the
    installer ran ADD on. }
  if CurUninstallStep = usUninstall then
  begin
    if LoadStringsFromFile(ExpandConstant('{app}\' + LibrariesFile), Libraries) then
      for I := 0 to GetArrayLength(Libraries) - 1 do
        if Libraries[I] <> '' then
          RemoveFrom(Libraries[I]);
    DeleteFile(ExpandConstant('{app}\' + LibrariesFile));
  end;
end;
