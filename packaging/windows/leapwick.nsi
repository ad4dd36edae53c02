; The Windows installer of Leapwick, built by make-installer beside this file:
;
;   makensis -DVERSION=1.0.0 -DFILES=files.nsh -DUNFILES=unfiles.nsh
;            -DSIZE_KB=12345 -DOUTFILE=Leapwick-1.0.0-setup.exe [-DICON=leapwick.ico] leapwick.nsi
;
; FILES and UNFILES are written by make-installer from the package folder: the
; one installs each of its files, the other removes exactly those again, so
; the uninstaller takes away what the installer put there and nothing else
; (a file a player put in the folder stays, and so does the folder then).
;
; The game reads its pictures from imgs\ in its working directory, so the
; Start-menu shortcut starts it in the installation folder.
;
; Two ways to install, as current Windows installers offer:
;   just for me (the default): no administrator rights asked for; into
;     %LOCALAPPDATA%\Programs\Leapwick, with the user's own Start-menu entry
;     and Add/Remove Programs entry (HKCU);
;   for everyone: into Program Files, the Start menu of all users and HKLM;
;     the installer starts itself again with administrator rights (Windows
;     asks) when it was not started with them.
; The finish page's "Play now" starts the game with the user's own rights in
; both cases: when the installer runs elevated, through Explorer, which runs
; as the user who is logged in.
;
; When the run with administrator rights does not happen (the user refuses
; Windows' prompt, or it cannot be started) or ends without finishing, the
; installer says so and installs nothing itself: the interactive one in a
; message, back on the page of the two ways; a silent one with its exit status
; (see ElevatedRun below).
;
; Silent use, as the tests do it:
;   setup.exe /S [/CurrentUser | /AllUsers] [/D=C:\Some Folder]
;     (/CurrentUser wins when both are given)
;   "<folder>\uninstall.exe" /S      (the folder's uninstaller knows which way it was installed)

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION | FILES | UNFILES | SIZE_KB | OUTFILE
  !error "make-installer passes VERSION, FILES, UNFILES, SIZE_KB and OUTFILE"
!endif

!define NAME "Leapwick"
!define PUBLISHER "Leapwick developers"
!define EXE "leapwick.exe"
!define UNINSTALLER "uninstall.exe"
; The list of programs of Settings > Apps (Add/Remove Programs), and the game's entry in it.
!define PROGRAMS_LIST "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${PROGRAMS_LIST}\${NAME}"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"

Name "${NAME}"
OutFile "${OUTFILE}"
; No InstallDir: .onInit picks the folder of the chosen way unless /D= gave one.
BrandingText "${NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

Var AllUsers       ; 1: for everyone; 0: just for me
Var ChosenDir      ; 1 when /D= named the folder
Var HadPrograms    ; 1 when %LOCALAPPDATA%\Programs was there before this install
Var HadList        ; 1 when the user's list of programs (HKCU ...\Uninstall) was
Var RadioMe
Var RadioAll
Var Elevated       ; 1 in the run started again with administrator rights (/Elevated)

!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Play ${NAME} now"
!define MUI_FINISHPAGE_RUN_FUNCTION PlayNow
!insertmacro MUI_PAGE_WELCOME
Page custom WhoPage WhoPageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Whether this process has administrator rights now (an elevated token):
; "Admin" when it has. Wine reports every user as an administrator, so the
; tests build an installer that takes ACCOUNT_TYPE_FOR_TESTS as the answer
; instead, to walk the way of a user without them (make-installer
; --account-type-for-tests).
!macro IsAdmin out
  !ifdef ACCOUNT_TYPE_FOR_TESTS
    StrCpy ${out} "${ACCOUNT_TYPE_FOR_TESTS}"
  !else
    UserInfo::GetAccountType
    Pop ${out}
  !endif
!macroend

; The folders, Start menu and registry of the chosen way.
!macro UseMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  SetRegView 64
!macroend

; The tests' stand-ins for Windows' answer (make-installer
; --elevation-for-tests), kept out of the shipped installer like
; ACCOUNT_TYPE_FOR_TESTS: "refused", the user refuses the prompt (the run with
; administrator rights is never started); "fails", that run starts and ends at
; once with status 2, having done nothing.
!ifdef ELEVATION_FOR_TESTS
  !if "${ELEVATION_FOR_TESTS}" == "refused"
    !define ELEVATION_REFUSED_FOR_TESTS
  !else if "${ELEVATION_FOR_TESTS}" == "fails"
    !define ELEVATED_RUN_FAILS_FOR_TESTS
  !else
    !error "ELEVATION_FOR_TESTS is refused or fails"
  !endif
!endif

; $Elevated from the command line: 1 in a run this script started with
; administrator rights. Such a run goes on whatever it was given and never
; starts another.
!macro ReadElevated
  !ifdef __UNINSTALL__
    ${un.GetParameters} $R0
    ClearErrors
    ${un.GetOptions} $R0 "/Elevated" $R1
  !else
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/Elevated" $R1
  !endif
  StrCpy $Elevated 0
  ${IfNot} ${Errors}
    StrCpy $Elevated 1
    !ifdef ELEVATED_RUN_FAILS_FOR_TESTS
      SetErrorLevel 2
      Quit
    !endif
  ${EndIf}
!macroend

; Starts this program again with administrator rights (Windows asks the
; user), with the same switches and /Elevated, and waits for that run to end.
; NSIS takes its own switches off the command line before the script sees it,
; so they are given again, last and unquoted as NSIS wants them: an
; installer's /D=, the folder (named or chosen); an uninstaller's _?=, the
; folder it uninstalls. (An uninstaller runs from a copy of itself in the
; temporary folder, started with _?=; $EXEPATH is that copy, which without _?=
; would take its own folder for the install and remove nothing.)
; Out: $R8, Windows' error when the run could not be started (1223,
; ERROR_CANCELLED, when the user refused), empty when it ran; $R9, the exit
; status of the run (0 when it did the work).
; The installer's window is hidden meanwhile (the run shows its own), and
; shown again when nothing was done.
!macro ElevatedRunFunction un
Function ${un}ElevatedRun
  Push $0
  Push $1
  Push $2
  ${${un}GetParameters} $1
  !if "${un}" == "un."
    ; It starts in the output folder, which must not be the one it removes.
    SetOutPath "$TEMP"
    StrCpy $1 "/Elevated $1 _?=$INSTDIR"
  !else
    StrCpy $1 "/Elevated $1 /D=$INSTDIR"
  !endif
  StrCpy $R9 ""
  !ifdef ELEVATION_REFUSED_FOR_TESTS
    StrCpy $R8 1223
  !else
    StrCpy $R8 ""
    StrCpy $2 "$EXEPATH"
    ; SHELLEXECUTEINFOW as 64-bit Windows lays it out (the System plug-in packs
    ; its structures, so the padding is written out): the mask asks for the
    ; process (SEE_MASK_NOCLOSEPROCESS), tells no error itself (FLAG_NO_UI) and
    ; returns once it is started (NOASYNC).
    System::Call '*(i 112, i 0x540, p $HWNDPARENT, w "runas", w r2, w r1, p 0, i 1, i 0, p 0, p 0, p 0, p 0, i 0, i 0, p 0, p 0) p .r0'
    System::Call 'shell32::ShellExecuteExW(p r0) i .r2 ?e'
    Pop $R8
    ${If} $2 == 0
      ${If} $R8 == 0
        StrCpy $R8 1
      ${EndIf}
    ${Else}
      StrCpy $R8 ""
      System::Call '*$0(&v104, p .r2)'
      HideWindow
      System::Call 'kernel32::WaitForSingleObject(p r2, i -1)'
      System::Call 'kernel32::GetExitCodeProcess(p r2, *i 0 R9)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    System::Free $0
  !endif
  ${If} $HWNDPARENT != 0
  ${AndIf} $R8$R9 != "0"
    BringToFront
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro ElevatedRunFunction ""
!insertmacro ElevatedRunFunction "un."

; What a run that needed administrator rights says when it did not get them,
; or when its run with them did not finish; empty when that run did the work.
; $R8 and $R9 as ElevatedRun leaves them; what was not done is in what.
!macro NotDone what out
  ${If} $R8 == 1223
    StrCpy ${out} "${NAME} was not ${what}: administrator rights were not given."
  ${ElseIf} $R8 != ""
    StrCpy ${out} "${NAME} was not ${what}: it could not be started with administrator rights (Windows error $R8)."
  ${ElseIf} $R9 != 0
    StrCpy ${out} "${NAME} was not ${what}: its run with administrator rights ended without finishing (status $R9)."
  ${Else}
    StrCpy ${out} ""
  ${EndIf}
!macroend

; The end of a run that started another with administrator rights: with that
; run's status, or Windows' error when there was none (a silent installer's
; caller reads it; 1223 when the user refused).
!macro EndAfterElevatedRun
  ${If} $R8 != ""
    SetErrorLevel $R8
  ${Else}
    SetErrorLevel $R9
  ${EndIf}
  Quit
!macroend

Function .onInit
  !insertmacro ReadElevated
  ${GetParameters} $R0
  StrCpy $AllUsers 0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ; Administrator rights are asked for only to install for everyone, whatever
  ; else the first run was given.
  ${If} $Elevated == 1
    StrCpy $AllUsers 1
  ${EndIf}
  StrCpy $ChosenDir 0
  ${If} $INSTDIR != ""
    StrCpy $ChosenDir 1
  ${EndIf}
  Call SetMode
  ${If} $AllUsers == 1
  ${AndIf} ${Silent}
  ${AndIf} $Elevated == 0
    !insertmacro IsAdmin $R0
    ${If} $R0 != "Admin"
      Call ElevatedRun
      !insertmacro EndAfterElevatedRun
    ${EndIf}
  ${EndIf}
FunctionEnd

Function SetMode
  !insertmacro UseMode
  ${If} $ChosenDir == 0
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${NAME}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function WhoPage
  ; A run with administrator rights was started for everyone.
  ${If} $Elevated == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Choose who plays" "Install ${NAME} for you alone, or for everyone who uses this computer."
  nsDialogs::Create 1018
  Pop $R0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "Just for &me (no administrator rights needed)"
  Pop $RadioMe
  ${NSD_CreateRadioButton} 0 30u 100% 12u "For &everyone who uses this computer (administrator rights needed)"
  Pop $RadioAll
  ${If} $AllUsers == 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function WhoPageLeave
  ${NSD_GetState} $RadioAll $R0
  ${If} $R0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call SetMode
  !insertmacro IsAdmin $R0
  ${If} $AllUsers == 1
  ${AndIf} $R0 != "Admin"
    Call ElevatedRun
    ; Cancelled in that run: the player ended the install there.
    ${If} $R8 == ""
    ${AndIf} $R9 == 1
      !insertmacro EndAfterElevatedRun
    ${EndIf}
    !insertmacro NotDone "installed for everyone" $R0
    ${If} $R0 == ""
      !insertmacro EndAfterElevatedRun
    ${EndIf}
    ; Back on this page, where "Just for me" needs no rights.
    MessageBox MB_OK|MB_ICONEXCLAMATION "$R0$\r$\n$\r$\nInstall it just for you, which needs no administrator rights, or try again."
    Abort
  ${EndIf}
FunctionEnd

; The game with the user's own rights: an installer run elevated starts it
; through Explorer, which runs as the logged-in user.
Function PlayNow
  SetOutPath "$INSTDIR"
  !insertmacro IsAdmin $R0
  ${If} $AllUsers == 1
  ${AndIf} $R0 == "Admin"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
  ${Else}
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro ReadElevated
  ; Installed for everyone when the machine's Add/Remove Programs entry
  ; names the folder this uninstaller lies in.
  SetRegView 64
  StrCpy $AllUsers 0
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    StrCpy $AllUsers 1
    !insertmacro IsAdmin $R0
    ${If} $Elevated == 0
    ${AndIf} $R0 != "Admin"
      Call un.ElevatedRun
      !insertmacro NotDone "uninstalled" $R0
      ${If} $R0 != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "$R0" /SD IDOK
      ${EndIf}
      !insertmacro EndAfterElevatedRun
    ${EndIf}
  ${EndIf}
  !insertmacro UseMode
FunctionEnd

!macro Entry root
  WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE}$\",0"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${root} "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr ${root} "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD ${root} "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD ${root} "${UNINSTALL_KEY}" "NoRepair" 1
!macroend

; What a just-for-me install may make that other programs share: the user's
; programs folder and list of programs. The install records in its own entry
; which of them it made, and the uninstaller removes only those (and only
; when nothing else is in them). An earlier install's record stands: one
; installed over keeps what the first made.
!define MADE_PROGRAMS "MadeProgramsFolder"
!define MADE_LIST "MadeProgramList"

Function NoteWhatIsThere
  StrCpy $HadPrograms 0
  ${If} ${FileExists} "$LOCALAPPDATA\Programs\*.*"
    StrCpy $HadPrograms 1
  ${EndIf}
  StrCpy $HadList 1
  ClearErrors
  EnumRegKey $R0 HKCU "${PROGRAMS_LIST}" 0
  ${If} ${Errors}
    StrCpy $HadList 0
  ${EndIf}
  ReadRegDWORD $R0 HKCU "${UNINSTALL_KEY}" "${MADE_PROGRAMS}"
  ${If} $R0 == 1
    StrCpy $HadPrograms 0
  ${EndIf}
  ReadRegDWORD $R0 HKCU "${UNINSTALL_KEY}" "${MADE_LIST}"
  ${If} $R0 == 1
    StrCpy $HadList 0
  ${EndIf}
FunctionEnd

Function RecordWhatWasMade
  ${If} $HadPrograms == 0
  ${AndIf} ${FileExists} "$LOCALAPPDATA\Programs\*.*"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "${MADE_PROGRAMS}" 1
  ${EndIf}
  ${If} $HadList == 0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "${MADE_LIST}" 1
  ${EndIf}
FunctionEnd

Section "Leapwick"
  ${If} $AllUsers == 0
    Call NoteWhatIsThere
  ${EndIf}
  SetOutPath "$INSTDIR"
  !include "${FILES}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The working directory of a shortcut is the output path when it is made:
  ; the game finds imgs\ there.
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; What Settings > Apps (Add/Remove Programs) shows and runs: the machine's
  ; list for everyone, the user's own otherwise.
  ${If} $AllUsers == 1
    !insertmacro Entry HKLM
  ${Else}
    !insertmacro Entry HKCU
    Call RecordWhatWasMade
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  !include "${UNFILES}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever else is in the folder is not ours to remove.
  RMDir "$INSTDIR"
  ${If} $AllUsers == 1
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    ReadRegDWORD $R0 HKCU "${UNINSTALL_KEY}" "${MADE_PROGRAMS}"
    ReadRegDWORD $R1 HKCU "${UNINSTALL_KEY}" "${MADE_LIST}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; The user's list of programs, when the install made it and nothing else is in it.
    ${If} $R1 == 1
      DeleteRegKey /ifempty HKCU "${PROGRAMS_LIST}"
    ${EndIf}
    ; %LOCALAPPDATA%\Programs, when the install made it and nothing else is there.
    ${If} $R0 == 1
      RMDir "$LOCALAPPDATA\Programs"
    ${EndIf}
  ${EndIf}
SectionEnd
