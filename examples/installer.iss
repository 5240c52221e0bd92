; Installer and uninstaller of a scenery product, "Sunset Valley", that registers the product in
; the scenery library of each simulator on the machine with sceneryreg.exe and takes it out again:
; the steps of installer.nsi, for Inno Setup 6. The project's tests build it with the Inno Setup
; 6.3 compiler and run the installer and the uninstaller silently under wine, as they do
; installer.nsi, where the machine runs 32-bit programs.
;
; Which libraries:
;   - By default, each simulator that the product works with (Simulators below: FSX, FSX-SE,
;     P3Dv4, P3Dv5 and P3Dv6 in this example) and that "sceneryreg.exe LIST" finds on the machine:
;     the product is added to each by the simulator's name, so that the tool itself finds the
;     folder. Prepar3D v4 to v6 take it as an add-on package, the way their SDK recommends
;     (pkg:<name>: the tool writes add-on.xml into the product folder and lists the folder in
;     add-ons.cfg), the others in their scenery.cfg (sim:<name>); with NoPackages defined,
;     Prepar3D v4 to v6 take it in scenery.cfg too. A simulator the product does not work with
;     is never touched, even when it is found.
;   - With Library defined, that one library only, a folder, a sim:<name> or a pkg:<name>:
;     iscc /DLibrary="{commonappdata}\Lockheed Martin\Prepar3D v4" installer.iss
;     (or /DLibrary=sim:P3Dv4, /DLibrary=pkg:P3Dv4, or a #define Library below).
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
;   same name, and goes with it. A Library folder's backup keeps the
;   tool's name. The add-on.xml in the product folder is the tool's: its REMOVE deletes the one
;   its ADD wrote once that simulator's add-ons.cfg no longer names the folder, so the uninstaller
;   never deletes it itself.
;
; Build:  iscc installer.iss
;   Beside this script: sceneryreg.exe, and a folder "Sunset Valley" that holds the product's
;   "scenery" and "texture" subfolders.
; Run:    SunsetValleySetup.exe, or unattended:
;   SunsetValleySetup.exe /VERYSILENT /SUPPRESSMSGBOXES [/DIR="C:\Other\Folder"] [/LOG="setup.log"]
;   (without /SUPPRESSMSGBOXES the messages below still wait for a click). The log holds the
;   status of each run of sceneryreg. The uninstaller: unins000.exe in the install folder.
; Optional: /DStatusLog=<file> appends one line for each run of sceneryreg, the simulator's name
;   for a sim:<name> library (pkg:<name> for a package), the keyword, the status and what the
;   script made of it ("ADD 0 registered", "FSX ADD 0 registered", "pkg:P3Dv5 ADD 98 conflict",
;   "LIST 1 none"), for a deployment tool or a test that reads the outcome of a silent run.

#ifndef Title
  #define Title "Sunset Valley"
#endif
; One library only: the folder that holds the simulator's scenery.cfg (the README's "Where the
; library is" has the folder of each simulator), sim:<name> or pkg:<name>.
;#define Library "{commonappdata}\Microsoft\FSX"
; Prepar3D v4 to v6 in their scenery.cfg, as the other simulators, rather than as add-on packages.
;#define NoPackages
; The simulators the product works with, by the names that LIST prints and sim:<name> takes
; (FS9, FSX, FSX-SE, P3Dv1 to P3Dv6), separated by blanks.
#ifndef Simulators
  #define Simulators "FSX FSX-SE P3Dv4 P3Dv5 P3Dv6"
#endif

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

[Files]
Source: "sceneryreg.exe"; DestDir: "{app}"
Source: "Sunset Valley\scenery\*"; DestDir: "{app}\scenery"; Flags: recursesubdirs
Source: "Sunset Valley\texture\*"; DestDir: "{app}\texture"; Flags: recursesubdirs

[UninstallDelete]
; The product folder goes once it is empty. The uninstaller removes only folders that its own
; installation made, so a product folder that was there before (an earlier installation's) would
; stay behind, empty; dirifempty removes it, and keeps it while anything is left in it.
Type: dirifempty; Name: "{app}"

[Code]
const
  Backup = 'scenery_beforeinstall.cfg';
  PackageBackup = 'add-ons_beforeinstall.cfg';
  { The libraries the installer ran ADD on, one a line, for the uninstaller. }
  LibrariesFile = 'scenery_libraries.txt';
  Simulators = '{#Simulators}';
  { The simulators that take the product as an add-on package (pkg:<name>) unless NoPackages is
    defined. }
  PackageSimulators = 'P3Dv4 P3Dv5 P3Dv6';

var
  { The page with one checkbox for each library offered, in the order of Offered. }
  LibrariesPage: TInputOptionWizardPage;
  { The libraries offered: sim:<name> or pkg:<name>, or the Library given. }
  Offered: TArrayOfString;
  { LIST's status: 0, 1, or -1 when the tool could not be started. }
  ListStatus: Integer;

{ One line for the status log given at build time, if any. }
procedure RecordOutcome(const Line: String);
begin
#ifdef StatusLog
  SaveStringToFile('{#StatusLog}', Line + #13#10, True);
#endif
end;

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

{ Runs sceneryreg.exe from the product folder on the library (a folder, sim:<name> or
  pkg:<name>); its exit status: 0, 1, 2 (STATUS), 98, or -1 when it could not be started. }
function RunSceneryReg(const Library, Keyword: String): Integer;
begin
  { cmd would start and tell that it finds no such program. }
  if not FileExists(ExpandConstant('{app}\sceneryreg.exe')) then
    Result := -1
  else
    Result := RunHidden('"' + ExpandConstant('{app}\sceneryreg.exe') + '" "' + Library + '" ' +
                        Keyword + ' "' + ExpandConstant('{app}') + '" "{#Title}"', '');
  Log(Format('sceneryreg "%s" %s: status %d', [Library, Keyword, Result]));
end;

{ 'sim:' for a sim:<name> library, 'pkg:' for a pkg:<name> one, '' for a folder. }
function LibraryKind(const Library: String): String;
begin
  Result := Lowercase(Copy(Library, 1, 4));
  if (Result <> 'sim:') and (Result <> 'pkg:') then
    Result := '';
end;

{ The simulator's name of a sim:<name> or pkg:<name> library. }
function SimulatorOf(const Library: String): String;
begin
  Result := Copy(Library, 5, MaxInt);
end;

function IsPackageSimulator(const Name: String): Boolean;
begin
  Result := Pos(' ' + Uppercase(Name) + ' ', ' ' + Uppercase(PackageSimulators) + ' ') > 0;
end;

{ The same Prepar3D v4 to v6 the other way (sim:<name> for pkg:<name> and back), or '' for any
  other library. }
function OtherWay(const Library: String): String;
begin
  Result := '';
  if IsPackageSimulator(SimulatorOf(Library)) then
  begin
    if LibraryKind(Library) = 'pkg:' then
      Result := 'sim:' + SimulatorOf(Library)
    else if LibraryKind(Library) = 'sim:' then
      Result := 'pkg:' + SimulatorOf(Library);
  end;
end;

{ The name the tool gives the library's backup. }
function ToolBackup(const Library: String): String;
begin
  if LibraryKind(Library) = 'pkg:' then
    Result := PackageBackup
  else
    Result := Backup;
end;

{ The name the library's backup is kept under in the product folder. }
function KeptBackup(const Library: String): String;
begin
  if LibraryKind(Library) = 'sim:' then
    Result := 'scenery_beforeinstall.' + SimulatorOf(Library) + '.cfg'
  else if LibraryKind(Library) = 'pkg:' then
    Result := 'add-ons_beforeinstall.' + SimulatorOf(Library) + '.cfg'
  else
    Result := Backup;
end;

{ The words that name the library in messages. }
function LibraryWords(const Library: String): String;
begin
  if LibraryKind(Library) = 'sim:' then
    Result := 'the ' + SimulatorOf(Library) + ' scenery library'
  else if LibraryKind(Library) = 'pkg:' then
    Result := 'the ' + SimulatorOf(Library) + ' add-on packages'
  else
    Result := 'the scenery library';
end;

{ Where the user takes the product out of the library by hand. }
function WhereByHand(const Library: String): String;
begin
  if LibraryKind(Library) = 'pkg:' then
    Result := 'in add-ons.cfg in the simulator''s folder under ProgramData'
  else
    Result := 'in the simulator''s Scenery Library';
end;

{ The simulator's name and a blank before the log's line for a sim:<name> library, the library
  and a blank for a pkg:<name> one. }
function LogPrefix(const Library: String): String;
begin
  if LibraryKind(Library) = 'sim:' then
    Result := SimulatorOf(Library) + ' '
  else if LibraryKind(Library) = 'pkg:' then
    Result := Library + ' '
  else
    Result := '';
end;

{ The simulators the product works with, as a list to read. }
function SimulatorsText(): String;
var
  Text: String;
begin
  Text := Simulators;
  StringChangeEx(Text, ' ', ', ', True);
  Result := Text;
end;

{ The backup of a pending NewScenery.cfg (FS2004) beside the scenery.cfg backup Name, which
  the tool names and the installer keeps alike; '' for a package list's backup. }
function PendingBackup(const Name: String): String;
begin
  if Pos('scenery_beforeinstall', Name) = 1 then
    Result := 'new' + Name
  else
    Result := '';
end;

{ Renames the backup From, and its pending library's backup, to To in the product folder. }
procedure MoveBackups(const From, To: String);
begin
  if (From <> To) and FileExists(ExpandConstant('{app}\') + From) then
    RenameFile(ExpandConstant('{app}\') + From, ExpandConstant('{app}\') + To);
  if (From <> To) and (PendingBackup(From) <> '') and
     FileExists(ExpandConstant('{app}\') + PendingBackup(From)) then
    RenameFile(ExpandConstant('{app}\') + PendingBackup(From),
               ExpandConstant('{app}\') + PendingBackup(To));
end;

{ Deletes the backup Name and its pending library's backup from the product folder; with a
  package list's, the backups of the user's own lists, which a REMOVE makes where it cut the
  product. }
procedure DeleteBackups(const Name: String);
begin
  DeleteFile(ExpandConstant('{app}\') + Name);
  if PendingBackup(Name) <> '' then
    DeleteFile(ExpandConstant('{app}\') + PendingBackup(Name))
  else begin
    DeleteFile(ExpandConstant('{app}\add-ons_beforeinstall.roaming.cfg'));
    DeleteFile(ExpandConstant('{app}\add-ons_beforeinstall.local.cfg'));
  end;
end;

{ Puts the library's kept backups under the tool's names before a run, so that the run finds
  them and writes none. }
procedure LendBackup(const Library: String);
begin
  MoveBackups(KeptBackup(Library), ToolBackup(Library));
end;

{ Keeps the backups that the run found or wrote under the library's own names. }
procedure KeepBackup(const Library: String);
begin
  MoveBackups(ToolBackup(Library), KeptBackup(Library));
end;

{ After ADD on the Prepar3D v4 to v6 library Library ended with 98: whether the same simulator
  holds the product the other way, in Other, as an earlier installation left it. If STATUS says
  so, the product stays registered so, and the backup that the ADD may have kept goes: that ADD
  changed nothing, and the product is not registered that way. }
function RegisteredTheOtherWay(const Library, Other: String): Boolean;
var
  Status: Integer;
  Seen: String;
begin
  Status := RunSceneryReg(Other, 'STATUS');
  Result := Status = 0;
  if Result then
  begin
    RecordOutcome(LogPrefix(Other) + 'STATUS 0 registered');
    DeleteBackups(KeptBackup(Library));
    Log('{#Title} stays in ' + LibraryWords(Other) + ', where an earlier installation put it.');
  end
  else
  begin
    if Status = -1 then
      Seen := 'error'
    else
      Seen := IntToStr(Status);
    RecordOutcome(LogPrefix(Other) + 'STATUS ' + Seen + ' conflict');
  end;
end;

{ Adds the product to the library and gives the library that the uninstaller is to remove it
  from: this one, or the same simulator the other way where an earlier installation registered
  the product so. A failure leaves the product installed: the user can add the folder in the
  simulator's Scenery Library by hand. }
function RegisterIn(const Library: String): String;
var
  Status: Integer;
begin
  Result := Library;
  LendBackup(Library);
  Status := RunSceneryReg(Library, 'ADD');
  KeepBackup(Library);
  case Status of
    -1: RecordOutcome(LogPrefix(Library) + 'ADD error not-started');
    0: RecordOutcome(LogPrefix(Library) + 'ADD 0 registered');
    98: RecordOutcome(LogPrefix(Library) + 'ADD 98 conflict');
  else
    RecordOutcome(LogPrefix(Library) + 'ADD ' + IntToStr(Status) + ' failed');
  end;
  if (Status = 98) and (OtherWay(Library) <> '') then
    if RegisteredTheOtherWay(Library, OtherWay(Library)) then
    begin
      Result := OtherWay(Library);
      Exit;
    end;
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

{ The libraries to offer, in Offered: the Library given, or for each simulator that LIST finds
  and the product works with, pkg:<name> for Prepar3D v4 to v6 (sim:<name> with NoPackages) and
  sim:<name> for the others; Labels gets what the page shows for each. The tool runs
  from the installer's temporary folder, before anything is installed. LIST prints one line a
  simulator, its name, a tab and its library folder, and ends with 1 when it finds none. By name
  rather than by the folder printed: the tool finds the folder in the system's own spelling, while
  the printed one passed through the ANSI code page. }
procedure FindLibraries(var Labels: TArrayOfString);
#ifndef Library
var
  Listed: TArrayOfString;
  ListFile, Name, Way, Folder: String;
  I, Tab, Count: Integer;
#endif
begin
#ifdef Library
  SetArrayLength(Offered, 1);
  Offered[0] := ExpandConstant('{#Library}');
  SetArrayLength(Labels, 1);
  Labels[0] := Offered[0];
#else
  SetArrayLength(Offered, 0);
  SetArrayLength(Labels, 0);
  ExtractTemporaryFile('sceneryreg.exe');
  ListFile := ExpandConstant('{tmp}\simulators.txt');
  ListStatus := RunHidden('"' + ExpandConstant('{tmp}\sceneryreg.exe') + '" LIST',
                          ' >"' + ListFile + '"');
  Log(Format('sceneryreg LIST: status %d', [ListStatus]));
  if (ListStatus = 0) and LoadStringsFromFile(ListFile, Listed) then
  begin
    Count := 0;
    for I := 0 to GetArrayLength(Listed) - 1 do
    begin
      Tab := Pos(#9, Listed[I]);
      Name := Copy(Listed[I], 1, Tab - 1);
      { A whole word of Simulators: FSX is not FSX-SE. }
      if (Tab > 1) and (Pos(' ' + Uppercase(Name) + ' ', ' ' + Uppercase(Simulators) + ' ') > 0) then
      begin
        Way := 'sim:';
#ifndef NoPackages
        if IsPackageSimulator(Name) then
          Way := 'pkg:';
#endif
        Folder := Copy(Listed[I], Tab + 1, MaxInt);
        SetArrayLength(Offered, Count + 1);
        SetArrayLength(Labels, Count + 1);
        Offered[Count] := Way + Name;
        if Way = 'pkg:' then
          Labels[Count] := Name + ' (add-on package):  ' + Folder
        else
          Labels[Count] := Name + ':  ' + Folder;
        Count := Count + 1;
      end;
    end;
  end;
#endif
end;

{ The page "Scenery Library", after the choice of the folder: one checkbox for each library
  offered, all ticked. Silent, the installer takes them as they are. }
procedure InitializeWizard();
var
  Labels: TArrayOfString;
  Description: String;
  I: Integer;
begin
  FindLibraries(Labels);
#ifdef Library
  Description := '{#Title} is added to the Scenery Library ticked below:';
#else
  if GetArrayLength(Offered) = 0 then
    Description := 'No Scenery Library of a simulator that {#Title} works with (' +
      SimulatorsText() + ') was found on this computer.'#13#10#13#10 +
      'The files are installed all the same: add the product folder in your simulator''s ' +
      'Scenery Library by hand.'
  else
    Description := '{#Title} works with ' + SimulatorsText() + '. It is added to the Scenery ' +
      'Library of each simulator ticked below:';
#endif
  LibrariesPage := CreateInputOptionPage(wpSelectDir, 'Scenery Library',
    'Which simulators should {#Title} be added to?', Description, False, False);
  for I := 0 to GetArrayLength(Labels) - 1 do
  begin
    LibrariesPage.Add(Labels[I]);
    LibrariesPage.Values[I] := True;
  end;
end;

procedure CurStepChanged(CurStep: TSetupStep);
var
  Registered: TArrayOfString;
  I, Count: Integer;
begin
  { Registered once the files are in place, in the libraries chosen. An installation over an
    earlier one lists the libraries of this one. }
  if CurStep = ssPostInstall then
  begin
    DeleteFile(ExpandConstant('{app}\' + LibrariesFile));
#ifndef Library
    if ListStatus = -1 then
    begin
      RecordOutcome('LIST error not-started');
      SuppressibleMsgBox('sceneryreg.exe could not be started.'#13#10 + 'Please add ' +
        ExpandConstant('{app}') + ' in your simulator''s Scenery Library.', mbError, MB_OK, IDOK);
    end
    else if GetArrayLength(Offered) = 0 then
    begin
      RecordOutcome('LIST ' + IntToStr(ListStatus) + ' none');
      SuppressibleMsgBox('No Scenery Library of a simulator that {#Title} works with (' +
        SimulatorsText() + ') was found on this computer.'#13#10 + 'Please add ' +
        ExpandConstant('{app}') + ' in your simulator''s Scenery Library.', mbInformation,
        MB_OK, IDOK);
    end
    else
      RecordOutcome('LIST ' + IntToStr(ListStatus) + ' found');
#endif
    Count := 0;
    for I := 0 to GetArrayLength(Offered) - 1 do
      if LibrariesPage.Values[I] then
      begin
        { Listed whatever the status: where the tool failed, the user is asked to add the folder
          by hand, and the uninstaller takes that entry out too (REMOVE of a product not there
          changes nothing). }
        SetArrayLength(Registered, Count + 1);
        Registered[Count] := RegisterIn(Offered[I]);
        Count := Count + 1;
      end;
    if Count > 0 then
      SaveStringsToUTF8File(ExpandConstant('{app}\' + LibrariesFile), Registered, False);
  end;
end;

{ Takes the product out of the library. The library's backup goes after a REMOVE that ended with
  0 or 98 and stays otherwise. A package's add-on.xml is left to the tool: its REMOVE deletes the
  one its ADD wrote, and an author's own is a file of the installer's. }
procedure RemoveFrom(const Library: String);
var
  Status: Integer;
begin
  LendBackup(Library);
  Status := RunSceneryReg(Library, 'REMOVE');
  case Status of
    -1: RecordOutcome(LogPrefix(Library) + 'REMOVE error not-started');
    0: RecordOutcome(LogPrefix(Library) + 'REMOVE 0 removed');
    98: RecordOutcome(LogPrefix(Library) + 'REMOVE 98 conflict');
  else
    RecordOutcome(LogPrefix(Library) + 'REMOVE ' + IntToStr(Status) + ' failed');
  end;
  { 98: the section that holds this folder is cut all the same; nothing more can be done. }
  if (Status = 0) or (Status = 98) then
    { The library no longer lists the product, and the backup holds an old state of it. It is
      no file of the installer's, so it goes by name, or the folder would stay. }
    DeleteBackups(ToolBackup(Library))
  else
  begin
    KeepBackup(Library);
    { The library may still list the product: keep the backup, and with it the folder. }
    SuppressibleMsgBox('Please remove {#Title} from ' + LibraryWords(Library) + ' ' +
      WhereByHand(Library) + '.'#13#10 +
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
