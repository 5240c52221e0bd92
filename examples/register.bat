@echo off
rem Registers Sunset Valley in a simulator's scenery library, or takes it out again.
rem
rem   register.bat [ADD^|REMOVE] [library folder]
rem
rem ADD when no keyword is given, the FSX library when no folder is given. This file lies in the
rem product folder (the one with the "scenery" and "texture" subfolders), beside sceneryreg.exe.
rem The exit status is sceneryreg's: 0 done, 98 another product uses the title or the folder,
rem anything else failed (9009: sceneryreg.exe could not be started).
setlocal
set "TITLE=Sunset Valley"
set "KEYWORD=%~1"
if not defined KEYWORD set "KEYWORD=ADD"
set "LIBRARY=%~2"
if not defined LIBRARY set "LIBRARY=%ProgramData%\Microsoft\FSX"
rem The product folder without its trailing backslash, which would end a quoted argument in a quote.
set "PRODUCT=%~dp0"
set "PRODUCT=%PRODUCT:~0,-1%"

rem <NUL: never wait for a key, even in a hidden window.
"%~dp0sceneryreg.exe" "%LIBRARY%" %KEYWORD% "%PRODUCT%" "%TITLE%" <NUL
set STATUS=%ERRORLEVEL%

if /i "%KEYWORD%"=="REMOVE" goto removed
if %STATUS% EQU 0 (
  echo %TITLE% is in the scenery library.
) else if %STATUS% EQU 98 (
  echo Another product uses the title or the folder of %TITLE%: the scenery library was not changed.
) else (
  echo %TITLE% could not be added to the scenery library ^(status %STATUS%^).
  echo Please add "%PRODUCT%" in the simulator's Scenery Library.
)
exit /b %STATUS%

:removed
rem 98: the section that holds this folder is cut all the same; nothing more can be done.
if %STATUS% EQU 0 (
  echo %TITLE% is out of the scenery library.
) else if %STATUS% EQU 98 (
  echo %TITLE% is out of the scenery library; another entry used its title or folder.
) else (
  echo %TITLE% could not be taken out of the scenery library ^(status %STATUS%^).
  echo Please remove it in the simulator's Scenery Library.
)
exit /b %STATUS%
