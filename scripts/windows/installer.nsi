; The Windows edition's installer: the programs under Program Files,
; Start-menu entries for the window, its demo and the guide, an uninstaller and an
; entry in the system's list of installed programs. /S installs and
; uninstalls silently.
;   makensis -DVERSION=1.0.0 -DSOURCE=<stage> -DOUTFILE=<setup.exe> installer.nsi

Unicode true
; 64-bit: the programs are, and a 32-bit stub does nothing under 64-bit Wine.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "QUAR ZT utility"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QUAR ZT"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\QUAR ZT"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MIT licence"

!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "QUAR ZT developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quar-zt.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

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
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
