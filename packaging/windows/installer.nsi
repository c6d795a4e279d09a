; The Windows edition's installer: the programs under Program Files,
; Start-menu entries for the window, its demo and the guide, an uninstaller and an
; entry in the system's list of installed programs, and, when chosen (off by
; default), the service that collects each reader put in its cradle, and, when
; chosen (off by default), FTDI adapters' latency timer lowered to 2 ms. /S
; installs and uninstalls silently; /SERVICE with /S chooses the service too,
; /LATENCY=2 the latency timer.
; Before a file is touched, the service is stopped and every program of the
; package that runs is asked to stop (never killed); a file that cannot be
; written or removed fails the run with its text and a non-zero exit code.
;   makensis -DVERSION=1.0.0 -DSOURCE=<stage> -DICON=<program.ico> -DSTOPPER=<quar-zt-stop.exe> -DOUTFILE=<setup.exe> installer.nsi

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
!define SERVICE "quar-zt-watch"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\${SERVICE}"
; Each FTDI adapter Windows has set up: FTDIBUS\<ids and serial>\<instance>,
; its driver's settings under "Device Parameters".
!define FTDI_KEY "SYSTEM\CurrentControlSet\Enum\FTDIBUS"
!define LATENCY_MS 2
; How long the service and the running programs get to stop, in seconds.
!define STOP_SECONDS 60

; Exit codes beside NSIS's own 1 (cancelled) and 2 (aborted).
!define EXIT_STILL_RUNNING 3
!define EXIT_FILE 4
!define EXIT_SERVICE 5
!define EXIT_LATENCY 6

; The run stops here: said in a box unless silent, in the exit code always.
; A silent run has no box: its reason is added to a log in the temporary
; folder of whoever ran it, for the administrator.
!macro Fail CODE TEXT
  SetErrorLevel ${CODE}
  DetailPrint "${TEXT}"
  ${If} ${Silent}
    ClearErrors
    FileOpen $9 "$TEMP\QUAR ZT setup.log" a
    ${IfNot} ${Errors}
      FileSeek $9 0 END
      FileWrite $9 "${TEXT}$\r$\n"
      FileClose $9
    ${EndIf}
  ${EndIf}
  MessageBox MB_ICONSTOP|MB_OK "${TEXT}" /SD IDOK
  Abort "${TEXT}"
!macroend

; The service stopped and every program of the package asked to stop,
; waited for; what does not stop fails the run before a file is touched.
!macro StopPackage
  InitPluginsDir
  File "/oname=$PLUGINSDIR\quar-zt-stop.exe" "${STOPPER}"
  nsExec::ExecToStack '"$PLUGINSDIR\quar-zt-stop.exe" ${SERVICE} "$INSTDIR" ${STOP_SECONDS}'
  Pop $0
  Pop $1
  ${If} $0 != 0
    !insertmacro Fail ${EXIT_STILL_RUNNING} "${PRODUCT} is still running and nothing was changed: $1"
  ${EndIf}
!macroend

; sc or net, its failure fatal.
!macro Run WHAT COMMAND
  nsExec::ExecToStack '${COMMAND}'
  Pop $0
  Pop $1
  ${If} $0 != 0
    !insertmacro Fail ${EXIT_SERVICE} "${WHAT} failed ($0): $1"
  ${EndIf}
!macroend

; One file or folder of the package removed, or the uninstall fails naming it.
!macro Remove PATH
  ClearErrors
  Delete "${PATH}"
  ${If} ${Errors}
    !insertmacro Fail ${EXIT_FILE} "${PATH} could not be removed; ${PRODUCT} is not wholly uninstalled. Close what uses it and uninstall again."
  ${EndIf}
!macroend
!macro RemoveFolder PATH
  ${If} ${FileExists} "${PATH}\*.*"
    ClearErrors
    RMDir /r "${PATH}"
    ${If} ${Errors}
      !insertmacro Fail ${EXIT_FILE} "${PATH} could not be removed; ${PRODUCT} is not wholly uninstalled. Close what uses it and uninstall again."
    ${EndIf}
  ${EndIf}
!macroend

Var ServiceWas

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
  !insertmacro StopPackage
  SetOutPath "$INSTDIR"
  ClearErrors
  File /r "${SOURCE}\*.*"
  ${If} ${Errors}
    !insertmacro Fail ${EXIT_FILE} "A file of ${PRODUCT} could not be written into $INSTDIR, so the programs there are not all of one version. Close what uses it and install again."
  ${EndIf}
  ClearErrors
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    !insertmacro Fail ${EXIT_FILE} "$INSTDIR\uninstall.exe could not be written. Close what uses it and install again."
  ${EndIf}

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

  ; Earlier versions started the watch at logon; the service takes its place.
  SetShellVarContext current
  Delete "$SMSTARTUP\QUAR ZT watch.lnk"
  SetShellVarContext all
SectionEnd

; Always on, for every account: the service collects each reader put in its
; cradle into ProgramData\QUAR ZT\readers, with the options of service.ini
; beside it (USB adapters by default; the administrator adds COM ports). The
; folder is for SYSTEM, which the service runs as, and Administrators only:
; the records say who was where, and the password file lies beside them.
Section /o "Collect readers as they are docked (a service)" SecService
  SetShellVarContext all
  CreateDirectory "$APPDATA\QUAR ZT\readers"
  !insertmacro Run "Restricting $APPDATA\QUAR ZT to SYSTEM and Administrators" \
    '"$SYSDIR\icacls.exe" "$APPDATA\QUAR ZT" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F'
  ${IfNot} ${FileExists} "$APPDATA\QUAR ZT\service.ini"
    ClearErrors
    FileOpen $2 "$APPDATA\QUAR ZT\service.ini" w
    FileWrite $2 "; The options of the watch that the service ${SERVICE} runs, one a line:$\r$\n"
    FileWrite $2 "; --port COM3 for a reader on a built-in COM port, one line each.$\r$\n"
    FileWrite $2 "; Read at each start: net stop ${SERVICE}, then net start ${SERVICE}.$\r$\n"
    FileWrite $2 "--all$\r$\n--clear$\r$\n--set-clock$\r$\n"
    FileClose $2
    ${If} ${Errors}
      !insertmacro Fail ${EXIT_FILE} "$APPDATA\QUAR ZT\service.ini could not be written."
    ${EndIf}
  ${EndIf}
  ; An upgrade keeps the service as the administrator left it (its start
  ; type, its account) and moves it only with the folder.
  ReadRegStr $R1 HKLM "${SERVICE_KEY}" "ImagePath"
  ${If} $ServiceWas == 1
    ${If} $R1 != '"$INSTDIR\quar-zt-cli.exe" --service'
      !insertmacro Run "Moving the service ${SERVICE} to $INSTDIR" \
        '"$SYSDIR\sc.exe" config ${SERVICE} binPath= "\"$INSTDIR\quar-zt-cli.exe\" --service"'
    ${EndIf}
  ${Else}
    !insertmacro Run "Creating the service ${SERVICE}" \
      '"$SYSDIR\sc.exe" create ${SERVICE} binPath= "\"$INSTDIR\quar-zt-cli.exe\" --service" start= auto DisplayName= "QUAR ZT reader collection"'
    nsExec::ExecToStack '"$SYSDIR\sc.exe" description ${SERVICE} "Collects, checks and clears each reader put in its cradle into $APPDATA\QUAR ZT\readers."'
    Pop $0
    Pop $1
  ${EndIf}
  !insertmacro Run "Starting the service ${SERVICE}" '"$SYSDIR\net.exe" start ${SERVICE}'
SectionEnd

; The service unchosen in an upgrade goes; its folder and records stay.
Section "-Service removal"
  ${If} $ServiceWas == 1
  ${AndIfNot} ${SectionIsSelected} ${SecService}
    !insertmacro Run "Removing the service ${SERVICE}" '"$SYSDIR\sc.exe" delete ${SERVICE}'
  ${EndIf}
SectionEnd

; An administrator's choice, off by default. The FTDI driver holds what an
; adapter receives for up to its latency timer (16 ms unless set), which
; every reply waits for; 2 ms makes an exchange nearly the line's own time.
; Only LatencyTimer values above 2 are written, one per adapter, said in the
; details; a lower one is left as it is. The driver reads it when the
; adapter is plugged in, so one plugged in now takes it at its next plug-in
; or restart. Windows keeps the settings of adapters once plugged in too:
; the registry cannot tell which are present, so all are set.
Section /o "Set FTDI adapters' latency timer to 2 ms (administrators)" SecLatency
  StrCpy $R6 0
  StrCpy $R7 0
  StrCpy $0 0
  ${Do}
    EnumRegKey $1 HKLM "${FTDI_KEY}" $0
    ${If} $1 == ""
      ${ExitDo}
    ${EndIf}
    StrCpy $2 0
    ${Do}
      EnumRegKey $3 HKLM "${FTDI_KEY}\$1" $2
      ${If} $3 == ""
        ${ExitDo}
      ${EndIf}
      StrCpy $4 "${FTDI_KEY}\$1\$3\Device Parameters"
      ClearErrors
      ReadRegDWORD $5 HKLM "$4" "LatencyTimer"
      ${IfNot} ${Errors}
        IntOp $R7 $R7 + 1
        ${If} $5 U> ${LATENCY_MS}
          ClearErrors
          WriteRegDWORD HKLM "$4" "LatencyTimer" ${LATENCY_MS}
          ${If} ${Errors}
            !insertmacro Fail ${EXIT_LATENCY} "The latency timer of the FTDI adapter $1 could not be set to ${LATENCY_MS} ms (it stays $5 ms): set it in Device Manager, the port's Properties, Port Settings, Advanced."
          ${EndIf}
          IntOp $R6 $R6 + 1
          DetailPrint "FTDI adapter $1: latency timer $5 ms, now ${LATENCY_MS} ms"
        ${Else}
          DetailPrint "FTDI adapter $1: latency timer $5 ms, left as it is"
        ${EndIf}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    IntOp $0 $0 + 1
  ${Loop}
  ${If} $R7 == 0
    DetailPrint "No FTDI adapter is set up on this PC: no latency timer changed."
  ${Else}
    DetailPrint "Latency timer set to ${LATENCY_MS} ms on $R6 of $R7 FTDI adapters; each takes it when plugged in again."
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The window, the demo, the command line and the user guide."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecLatency} "Each FTDI USB serial adapter set up on this PC hands over what it receives after 2 ms instead of 16: replies come sooner. Lower values are kept. Takes effect when the adapter is plugged in again."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecService} "A service, whoever is logged on: each reader put in its cradle is collected, checked and cleared into ProgramData\QUAR ZT\readers."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; After the sections: it selects one.
Function .onInit
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SERVICE" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecService}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/LATENCY=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "${LATENCY_MS}"
      !insertmacro SelectSection ${SecLatency}
    ${Else}
      SetErrorLevel 2
      MessageBox MB_ICONSTOP|MB_OK "/LATENCY= takes ${LATENCY_MS} (milliseconds), not '$R1'; nothing was installed." /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  ; An upgrade keeps the service it finds.
  StrCpy $ServiceWas 0
  ClearErrors
  ReadRegStr $R1 HKLM "${SERVICE_KEY}" "ImagePath"
  ${IfNot} ${Errors}
    StrCpy $ServiceWas 1
    !insertmacro SelectSection ${SecService}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  !insertmacro StopPackage
  ClearErrors
  ReadRegStr $R1 HKLM "${SERVICE_KEY}" "ImagePath"
  ${IfNot} ${Errors}
    !insertmacro Run "Removing the service ${SERVICE}" '"$SYSDIR\sc.exe" delete ${SERVICE}'
  ${EndIf}
  ; What the installer put there, and nothing else of the folder's.
  !insertmacro Remove "$INSTDIR\quar-zt.exe"
  !insertmacro Remove "$INSTDIR\quar-zt-demo.exe"
  !insertmacro Remove "$INSTDIR\quar-zt-cli.exe"
  !insertmacro Remove "$INSTDIR\*.dll"
  !insertmacro Remove "$INSTDIR\qt.conf"
  !insertmacro Remove "$INSTDIR\README.html"
  !insertmacro Remove "$INSTDIR\LICENSE"
  !insertmacro RemoveFolder "$INSTDIR\platforms"
  !insertmacro RemoveFolder "$INSTDIR\styles"
  !insertmacro RemoveFolder "$INSTDIR\sqldrivers"
  !insertmacro RemoveFolder "$INSTDIR\docs"
  ; Run in place (_?=), the uninstaller cannot remove itself or its folder.
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir /r "$SMPROGRAMS\QUAR ZT"
  ; The collected records and the password file stay: they are the site's.
  !insertmacro Remove "$APPDATA\QUAR ZT\service.ini"
  !insertmacro Remove "$APPDATA\QUAR ZT\service.log"
  RMDir "$APPDATA\QUAR ZT"
  SetShellVarContext current
  Delete "$SMSTARTUP\QUAR ZT watch.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
SectionEnd
