; The Windows installer: the programs' folder under Program Files, a Start-menu entry for the
; tester, an uninstaller that Apps & Features lists. Made by scripts/build-windows.sh, which
; defines VERSION, SOURCE (the programs' folder), OUTFILE and ICON.
Unicode true
!include "MUI2.nsh"

!define APP_NAME "Quillonex MODBUS RTU Communications Tester"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillonexModbusRtuTester"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillonex\MODBUS RTU Tester"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Quillonex"
    CreateShortcut "$SMPROGRAMS\Quillonex\MODBUS RTU Communications Tester.lnk" \
        "$INSTDIR\modbus-rtu-tester.exe"
    CreateShortcut "$SMPROGRAMS\Quillonex\Uninstall MODBUS RTU Tester.lnk" "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quillonex"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\modbus-rtu-tester.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The settings under HKEY_CURRENT_USER stay: they are the user's, as a reinstall expects them.
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Quillonex\MODBUS RTU Communications Tester.lnk"
    Delete "$SMPROGRAMS\Quillonex\Uninstall MODBUS RTU Tester.lnk"
    RMDir "$SMPROGRAMS\Quillonex"
    RMDir /r "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
