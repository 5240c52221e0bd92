; Installer and uninstaller of a scenery product, "Sunset Valley", that registers the product in
; the FSX scenery library with sceneryreg.exe and takes it out again: the steps of installer.nsi,
; for Inno Setup 6. The project's tests build and run installer.nsi under wine; Inno Setup does not
; run there, so this script is kept in step with that one by hand.
;
; Build:  iscc installer.iss
;   Beside this script: sceneryreg.exe, and a folder "Sunset Valley" that holds the product's
;   "scenery" and "texture" subfolders. Another library folder: iscc /DLibrary="..." installer.iss
; Run:    SunsetValleySetup.exe, or unattended:
;   SunsetValleySetup.exe /VERYSILENT /SUPPRESSMSGBOXES [/DIR="C:\Other\Folder"] [/LOG="setup.log"]
;   (without /SUPPRESSMSGBOXES the messages below still wait for a click). The log holds the
;   status of each run of sceneryreg. The uninstaller: unins000.exe in the install folder.

#define Title "Sunset Valley"
; The folder that holds the simulator's scenery.cfg; the README's "Where the library is" has the
; folder of each simulator.
#ifndef Library
  #define Library "{commonappdata}\Microsoft\FSX"
#endif

[Setup]
AppName={#Title}
AppVersion=1.0
; The product folder: the scenery area the simulator loads. It receives the backup
; scenery_beforeinstall.cfg as well.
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

[Code]
{ Runs sceneryreg.exe from the product folder; its exit status: 0, 1, 98, or -1 when it could not
  be started. Through cmd with its input from NUL and the window hidden, so that a failure notice
  never waits for a key that nobody can press (a hidden console window is still a console). }
function RunSceneryReg(const Keyword: String): Integer;
var
  Params: String;
  ResultCode: Integer;
begin
  Params := '/C ""' + ExpandConstant('{app}\sceneryreg.exe') + '" "' +
            ExpandConstant('{#Library}') + '" ' + Keyword + ' "' + ExpandConstant('{app}') +
            '" "{#Title}" <NUL"';
  if Exec(ExpandConstant('{cmd}'), Params, '', SW_HIDE, ewWaitUntilTerminated, ResultCode) then
    Result := ResultCode
  else
    Result := -1;
  Log(Format('sceneryreg %s: status %d', [Keyword, Result]));
end;

procedure CurStepChanged(CurStep: TSetupStep);
var
  Status: Integer;
begin
  { Registered once the files are in place. A failure leaves the product installed: the user can
    add the folder in the simulator's Scenery Library by hand. }
  if CurStep = ssPostInstall then
  begin
    Status := RunSceneryReg('ADD');
    case Status of
      0: Log('{#Title} is in the scenery library.');
      98: SuppressibleMsgBox('Another product, perhaps an older installation of this one, ' +
            'already uses the name or the folder of {#Title}.'#13#10 +
            'Your scenery library has not been changed: remove the other entry in the ' +
            'simulator''s Scenery Library and install again, or add ' + ExpandConstant('{app}') +
            ' there by hand.', mbInformation, MB_OK, IDOK);
    else
      SuppressibleMsgBox('{#Title} could not be added to the scenery library (status ' +
        IntToStr(Status) + '): is the simulator running?'#13#10 +
        'Please add ' + ExpandConstant('{app}') + ' in the simulator''s Scenery Library.',
        mbError, MB_OK, IDOK);
    end;
  end;
end;

procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
var
  Status: Integer;
begin
  { Before the files go, while sceneryreg.exe is still there. }
  if CurUninstallStep = usUninstall then
  begin
    Status := RunSceneryReg('REMOVE');
    { 98: the section that holds this folder is cut all the same; nothing more can be done. }
    if (Status = 0) or (Status = 98) then
      { The library no longer lists the product, and the backup holds an old state of it. It is
        no file of the installer's, so it goes by name, or the folder would stay. }
      DeleteFile(ExpandConstant('{app}\scenery_beforeinstall.cfg'))
    else
      { The library may still list the product: keep the backup, and with it the folder. }
      SuppressibleMsgBox('Please remove {#Title} from the simulator''s Scenery Library.'#13#10 +
        'The library as it was before the installation stays in ' +
        ExpandConstant('{app}\scenery_beforeinstall.cfg') + ', if that file is there.',
        mbInformation, MB_OK, IDOK);
  end;
end;
