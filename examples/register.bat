@echo off
rem Registers Sunset Valley in a simulator's scenery library, takes it out again, or tells
rem whether it is registered.
rem
rem   register.bat [ADD^|REMOVE^|STATUS] [library folder]
rem
rem ADD when no keyword is given, the FSX library when no folder is given; sim:^<name^> in place of
rem the folder (sim:FSX, sim:P3Dv5) lets sceneryreg find that simulator's library. This file lies
rem in the product folder (the one with the "scenery" and "texture" subfolders), beside
rem sceneryreg.exe. The exit status is sceneryreg's: for ADD and REMOVE 0 done, 98 another product
rem uses the title or the folder, anything else failed (9009: sceneryreg.exe could not be
rem started); for STATUS 0 registered, 2 not registered, 98 another product uses the title or the
rem folder (ADD would change nothing), anything else it cannot be told.
setlocal
set "TITLE=Sunset Valley"
set "KEYWORD=%~1"
if not defined KEYWORD set "KEYWORD=ADD"
set "LIBRARY=%~2"
if not defined LIBRARY set "LIBRARY=%ProgramData%\Microsoft\FSX"
rem The product folder without its trailing backslash, which would end a quoted argument in a quote.
set "PRODUCT=%~dp0"
set "PRODUCT=%PRODUCT:~0,-1%"

if /i "%KEYWORD%"=="STATUS" goto status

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
rem The backups of Prepar3D's user package lists, which a REMOVE makes where it cut the product,
rem hold an old state of lists that no longer name it: they go, so that the folder can go too.
if %STATUS% EQU 0 del "%PRODUCT%\add-ons_beforeinstall.roaming.cfg" "%PRODUCT%\add-ons_beforeinstall.local.cfg" 2>NUL
if %STATUS% EQU 98 del "%PRODUCT%\add-ons_beforeinstall.roaming.cfg" "%PRODUCT%\add-ons_beforeinstall.local.cfg" 2>NUL
if %STATUS% EQU 0 (
  echo %TITLE% is out of the scenery library.
) else if %STATUS% EQU 98 (
  echo %TITLE% is out of the scenery library; another entry used its title or folder.
) else (
  echo %TITLE% could not be taken out of the scenery library ^(status %STATUS%^).
  echo Please remove it in the simulator's Scenery Library.
)
exit /b %STATUS%

:status
rem STATUS writes nothing. Its standard output goes to a file: after the "current Path is:" line,
rem a registered product's section, its layer and Active= value and the full path of the file
rem that answered, with tabs between them.
set "ANSWER=%TEMP%\sceneryreg-status-%RANDOM%.txt"
"%~dp0sceneryreg.exe" "%LIBRARY%" STATUS "%PRODUCT%" "%TITLE%" <NUL >"%ANSWER%"
set STATUS=%ERRORLEVEL%
set "SECTION="
set "ANSWERED="
for /f "usebackq skip=1 tokens=1-4 delims=	" %%a in ("%ANSWER%") do (
  set "SECTION=%%a %%b %%c"
  set "ANSWERED=%%d"
)
rem Outside any parentheses: a ")" in the path, as in "Program Files (x86)", ends no block.
if %STATUS% EQU 0 echo %TITLE% is registered: %SECTION% in %ANSWERED%
if %STATUS% EQU 0 (
  rem Told above.
) else if %STATUS% EQU 2 (
  echo %TITLE% is not registered.
) else if %STATUS% EQU 98 (
  echo Another product uses the title or the folder of %TITLE%: ADD would not change the scenery library.
) else (
  rem A notice that says why, if the tool showed one.
  for /f "usebackq skip=1 delims=" %%l in ("%ANSWER%") do echo %%l
  echo Whether %TITLE% is registered could not be told ^(status %STATUS%^).
)
del "%ANSWER%" 2>NUL
exit /b %STATUS%
