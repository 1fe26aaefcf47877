@echo off
rem TOSS.BAT: the tosser, then ZALVEX, for a DOSBox system whose drive C:
rem is the directory C:\DOSBOX\C. Both outputs of ZALVEX go to ZALVEX.OUT.
rem ... the tosser's run (in the DOS box) comes first ...
set ZALVEX_DRIVE_C=C:\DOSBOX\C
set FD=C:\FD
set RA=C:\RA
cd /d C:\DOSBOX\C\FD
C:\ZALVEX\zalvex.exe >>ZALVEX.OUT 2>&1
if errorlevel 254 echo ZALVEX ended with an error: see the end of C:\DOSBOX\C\FD\ZALVEX.OUT
if errorlevel 254 echo To see it: powershell -command "Get-Content C:\DOSBOX\C\FD\ZALVEX.OUT -Tail 30"
