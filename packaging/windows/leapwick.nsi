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
; Silent use, as the tests do it:
;   setup.exe /S [/CurrentUser | /AllUsers] [/D=C:\Some Folder]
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
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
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

; Started again with administrator rights (Windows asks the user), with the
; same switches and /AllUsers; this one ends when that one has. Only once: a
; run that was started so goes on, whatever it was given. NSIS takes its own
; switches off the command line before the script sees it, so they are given
; again, last and unquoted as NSIS wants them: an installer's /D= when the
; folder was named; an uninstaller's _?=, the folder it uninstalls. (An
; uninstaller runs from a copy of itself in the temporary folder, started with
; _?=; $EXEPATH is that copy, which without _?= would take its own folder for
; the install and remove nothing.)
!macro Elevate
  Push $0
  Push $1
  !ifdef __UNINSTALL__
    ${un.GetParameters} $1
    ClearErrors
    ${un.GetOptions} $1 "/Elevated" $0
  !else
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/Elevated" $0
  !endif
  ${If} ${Errors}
    !insertmacro IsAdmin $0
    ${If} $0 != "Admin"
      !ifdef __UNINSTALL__
        ; It starts in the output folder, which must not be the one it removes.
        SetOutPath "$TEMP"
        ExecShellWait "runas" "$EXEPATH" "/AllUsers /Elevated $1 _?=$INSTDIR"
      !else
        ${If} $ChosenDir == 1
          ExecShellWait "runas" "$EXEPATH" "/AllUsers /Elevated $1 /D=$INSTDIR"
        ${Else}
          ExecShellWait "runas" "$EXEPATH" "/AllUsers /Elevated $1"
        ${EndIf}
      !endif
      ; The elevated run did the work (Windows gives its status to no one
      ; here); this one ends without the "aborted" status (2) of a Quit.
      SetErrorLevel 0
      Quit
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
!macroend

Function .onInit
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
  StrCpy $ChosenDir 0
  ${If} $INSTDIR != ""
    StrCpy $ChosenDir 1
  ${EndIf}
  ${If} $AllUsers == 1
  ${AndIf} ${Silent}
    !insertmacro Elevate
  ${EndIf}
  Call SetMode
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
  ; An elevated second run was already told.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/Elevated" $R1
  ${IfNot} ${Errors}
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
    !insertmacro Elevate
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call SetMode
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
  ; Installed for everyone when the machine's Add/Remove Programs entry
  ; names the folder this uninstaller lies in.
  SetRegView 64
  StrCpy $AllUsers 0
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    StrCpy $AllUsers 1
    !insertmacro Elevate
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
!define PROGRAMS_LIST "Software\Microsoft\Windows\CurrentVersion\Uninstall"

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
