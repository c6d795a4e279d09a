; The Windows edition's installer: the programs under Program Files,
; Start-menu entries for the window, its demo and the guide, an uninstaller and an
; entry in the system's list of installed programs, and, when chosen (off by
; default), a start at logon of the watch that collects each reader put in
; its cradle. /S installs and uninstalls silently; /WATCH with /S chooses the
; watch too.
;   makensis -DVERSION=1.0.0 -DSOURCE=<stage> -DICON=<program.ico> -DOUTFILE=<setup.exe> installer.nsi

Unicode true
; 64-bit: the programs are, and a 32-bit stub does nothing under 64-bit Wine.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define PRODUCT "QUAR ZT utility"
!define PUBLISHER "QUAR ZT developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QUAR ZT"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\QUAR ZT"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\QUAR ZT"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
; The program's own name at the foot of every page, not the installer tool's.
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function un.onInit
  SetRegView 64
FunctionEnd

Section "QUAR ZT utility" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\QUAR ZT"
  CreateShortcut "$SMPROGRAMS\QUAR ZT\QUAR ZT.lnk" "$INSTDIR\quar-zt.exe"
  CreateShortcut "$SMPROGRAMS\QUAR ZT\QUAR ZT demo (simulated readers).lnk" "$INSTDIR\quar-zt-demo.exe"
  CreateShortcut "$SMPROGRAMS\QUAR ZT\QUAR ZT user guide.lnk" "$INSTDIR\docs\USER_GUIDE.html"
  CreateShortcut "$SMPROGRAMS\QUAR ZT\Uninstall QUAR ZT.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quar-zt.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size Installed apps shows, in KiB: the folder as installed.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; A failed collection's entry in the Application log, its text from the
  ; command line's own message table.
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\quar-zt-cli.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
SectionEnd

; For the user who installs: a reader put in its cradle is collected, checked
; and cleared, its clock set, into Documents\QUAR ZT readers. Minimised, so
; the console stays out of the way but its events can be looked at.
Section /o "Collect readers when they are docked (starts at logon)" SecWatch
  SetShellVarContext current
  CreateDirectory "$DOCUMENTS\QUAR ZT readers"
  ; A new profile may not have it yet, and a shortcut makes no folder.
  CreateDirectory "$SMSTARTUP"
  CreateShortcut "$SMSTARTUP\QUAR ZT watch.lnk" "$INSTDIR\quar-zt-cli.exe" \
    'watch --all --clear --set-clock --out "$DOCUMENTS\QUAR ZT readers"' \
    "$INSTDIR\quar-zt-cli.exe" 0 SW_SHOWMINIMIZED "" \
    "Collects each reader when it is put in its cradle"
  SetShellVarContext all
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The window, the demo, the command line and the user guide."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecWatch} "At every logon, start quar-zt-cli watch: each reader put in its cradle is collected, checked and cleared into Documents\QUAR ZT readers."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; After the sections: it selects one.
Function .onInit
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/WATCH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecWatch}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ; What the installer put there, and nothing else of the folder's.
  Delete "$INSTDIR\quar-zt.exe"
  Delete "$INSTDIR\quar-zt-demo.exe"
  Delete "$INSTDIR\quar-zt-cli.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\README.html"
  Delete "$INSTDIR\LICENSE"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\docs"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir /r "$SMPROGRAMS\QUAR ZT"
  ; The collected files in Documents stay: they are the user's.
  SetShellVarContext current
  Delete "$SMSTARTUP\QUAR ZT watch.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
SectionEnd
