; Kelva for one user: installed below the user's local application data, no administrator
; rights. Built by CMake (installer/CMakeLists.txt), which defines VERSION, EXE, LOADER,
; ICON and OUTFILE.
;
; Silent install for roll-outs: kelva-setup.exe /S /BACKEND=<project folder with run.py>
;                               kelva-setup.exe /S /SERVER=<server address>
; Without either, an upgrade keeps the previous choice. Exit code 2: refused, with the reason
; in %TEMP%\kelva-setup.log (in a message box when not silent): a /BACKEND= that is no folder
; with run.py, a /SERVER= that is not one line of http:// or https:// with a host.
; 64-bit, like kelva.exe: it cannot start on a 32-bit Windows either.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Kelva"
!define PUBLISHER "kelva"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelva"
!define SETTINGS_KEY "Software\Kelva"
; Where the WebView2 Runtime's installer records its version ("pv"), per machine and per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The web view's data folder (the host names it after the application id).
!define DATA_FOLDER "$LOCALAPPDATA\com.kelva.desktop"
!define SERVER_TXT "server.txt"
; Windows ties a window to its shortcut, and shows its notifications, by this id; kelva.exe
; takes the same one.
!define APP_USER_MODEL_ID "com.kelva.desktop"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kelva"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNCOMPONENTSPAGE_NODESC

Var Backend  ; project folder, or empty
Var Server   ; server address, or empty
Var BackendRadio
Var BackendText
Var BackendBrowse
Var ServerRadio
Var ServerText

Page custom BackendPage BackendPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; Shows the message, or when silent writes it to %TEMP%\kelva-setup.log, and ends the
; installer with exit code 2.
!macro Refuse TEXT
  Push "${TEXT}"
  Call Refuse
!macroend
Function Refuse
  Exch $0
  ${If} ${Silent}
    FileOpen $1 "$TEMP\kelva-setup.log" w
    FileWriteUTF16LE /BOM $1 "$0$\r$\n"
    FileClose $1
  ${Else}
    MessageBox MB_ICONSTOP|MB_OK "$0"
  ${EndIf}
  SetErrorLevel 2
  Quit
FunctionEnd

Function .onInit
  Call CheckWebView2

  ; Only one of the two options, or none: then the previous install's choice stays.
  ${GetParameters} $R0
  Push "/BACKEND="
  Call OptionValue
  Pop $Backend
  Push "/SERVER="
  Call OptionValue
  Pop $Server
  ${If} $Backend != ""
  ${AndIf} $Server != ""
    !insertmacro Refuse "Укажите что-то одно: /BACKEND=папка или /SERVER=адрес."
  ${EndIf}
  ${If} $Backend == ""
  ${AndIf} $Server == ""
    ReadRegStr $Backend HKCU "${SETTINGS_KEY}" "Backend"
    ReadRegStr $Server HKCU "${SETTINGS_KEY}" "Server"
    ${If} ${Silent}
    ${AndIf} $Backend == ""
    ${AndIf} $Server == ""
      !insertmacro Refuse "Укажите /BACKEND=папка проекта с run.py или /SERVER=адрес сервера."
    ${EndIf}
  ${EndIf}
  ${If} ${Silent}
    Call CheckChoice
    Pop $0
    ${If} $0 != ""
      !insertmacro Refuse "$0"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The value of option NAME (pushed, e.g. "/SERVER=") in the command line $R0, or "".
; Addresses hold slashes, so the value runs to the end of its quotes ("/A=x y" or /A="x y"),
; else to the next " /" or the end. (FileFunc's GetOptions stops at any slash.)
Function OptionValue
  Exch $0  ; name
  Push $1  ; position
  Push $2
  Push $3  ; the closing quote, or ""
  StrLen $2 $0
  StrCpy $1 0
  ${Do}
    StrCpy $3 $R0 $2 $1
    ${If} $3 == ""
      StrCpy $0 ""
      Goto done
    ${EndIf}
    ${If} $3 == $0
      ${If} $1 == 0
        ${Break}
      ${EndIf}
      IntOp $3 $1 - 1
      StrCpy $3 $R0 1 $3
      ${If} $3 == " "
      ${OrIf} $3 == '"'
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  ; $3 is the character before the name, if any.
  ${If} $1 == 0
    StrCpy $3 ""
  ${EndIf}
  IntOp $1 $1 + $2
  StrCpy $0 $R0 "" $1  ; the rest after the name
  ${If} $3 != '"'
    StrCpy $3 ""
    StrCpy $2 $0 1
    ${If} $2 == '"'
      StrCpy $3 '"'
      StrCpy $0 $0 "" 1
    ${EndIf}
  ${EndIf}
  StrCpy $1 0
  ${Do}
    StrCpy $2 $0 1 $1
    ${If} $2 == ""
      ${Break}
    ${EndIf}
    ${If} $3 == '"'
      ${If} $2 == '"'
        ${Break}
      ${EndIf}
    ${Else}
      StrCpy $2 $0 2 $1
      ${If} $2 == " /"
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  StrCpy $0 $0 $1
  done:
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; A program that cannot start is not installed.
Function CheckWebView2
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  SetRegView default
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    !insertmacro Refuse "Для работы ${PRODUCT} нужна среда выполнения Microsoft Edge WebView2, а она на этом компьютере не установлена.$\r$\n$\r$\nВ Windows 11 она есть всегда, в Windows 10 приходит с обновлениями. Установите её с сайта Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703 (Evergreen Bootstrapper; права администратора не нужны), затем запустите эту установку снова.$\r$\n$\r$\nУстановка прервана, ничего не установлено."
  ${EndIf}
FunctionEnd

; Pushes an error text for the chosen backend or server, or "" when the choice is usable: a
; folder holding the file run.py, or one line with http:// or https:// and a host after it.
Function CheckChoice
  Push $0
  Push $1
  ${If} $Backend != ""
    Push $Backend
    Call HasLineBreak
    Pop $0
    ${If} $0 == 1
      StrCpy $0 "Путь к папке проекта должен быть одной строкой."
      Goto checked
    ${EndIf}
    ${IfNot} ${FileExists} "$Backend\run.py"
    ${OrIf} ${FileExists} "$Backend\run.py\*.*"
      StrCpy $0 "В папке $Backend нет run.py. Укажите папку проекта бэкенда (ту, где лежит run.py)."
      Goto checked
    ${EndIf}
  ${Else}
    Push $Server
    Call HasLineBreak
    Pop $0
    ${If} $0 == 1
      StrCpy $0 "Адрес сервера должен быть одной строкой."
      Goto checked
    ${EndIf}
    StrCpy $0 $Server 7
    StrCpy $1 $Server 8
    ${If} $0 == "http://"
      StrCpy $1 $Server 1 7
    ${ElseIf} $1 == "https://"
      StrCpy $1 $Server 1 8
    ${Else}
      StrCpy $0 "Адрес сервера должен начинаться с http:// или https:// (сейчас: $Server)."
      Goto checked
    ${EndIf}
    ; $1: the first character after the scheme, where the host begins.
    ${If} $1 == ""
    ${OrIf} $1 == "/"
    ${OrIf} $1 == "\"
    ${OrIf} $1 == "?"
    ${OrIf} $1 == "#"
    ${OrIf} $1 == ":"
    ${OrIf} $1 == "@"
      StrCpy $0 "В адресе сервера нет имени сервера (сейчас: $Server)."
      Goto checked
    ${EndIf}
  ${EndIf}
  StrCpy $0 ""
  checked:
  Pop $1
  Exch $0
FunctionEnd

; Pops a text; pushes 1 when it holds a line feed or a carriage return, else 0.
Function HasLineBreak
  Exch $0
  Push $1
  Push $2
  StrCpy $1 0
  ${Do}
    StrCpy $2 $0 1 $1
    ${If} $2 == ""
      StrCpy $0 0
      ${Break}
    ${EndIf}
    ${If} $2 == "$\n"
    ${OrIf} $2 == "$\r"
      StrCpy $0 1
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function BackendPage
  !insertmacro MUI_HEADER_TEXT "Где работает бэкенд" "Kelva запускает бэкенд на этом компьютере или подключается к серверу."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "На этом компьютере — папка проекта (та, где лежит run.py):"
  Pop $BackendRadio
  ${NSD_CreateText} 12u 16u -72u 13u "$Backend"
  Pop $BackendText
  ${NSD_CreateButton} -56u 15u 56u 15u "Обзор…"
  Pop $BackendBrowse
  ${NSD_OnClick} $BackendBrowse BrowseBackend
  ${NSD_CreateRadioButton} 0 44u 100% 12u "На сервере — адрес (например, https://kelva.example.ru):"
  Pop $ServerRadio
  ${NSD_CreateText} 12u 60u -12u 13u "$Server"
  Pop $ServerText
  ${If} $Server != ""
    ${NSD_Check} $ServerRadio
  ${Else}
    ${NSD_Check} $BackendRadio
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function BrowseBackend
  ${NSD_GetText} $BackendText $0
  nsDialogs::SelectFolderDialog "Папка проекта бэкенда (с run.py)" "$0"
  Pop $0
  ${If} $0 != "error"
    ${NSD_SetText} $BackendText $0
    ${NSD_Check} $BackendRadio
    ${NSD_Uncheck} $ServerRadio
  ${EndIf}
FunctionEnd

Function BackendPageLeave
  ${NSD_GetState} $ServerRadio $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Backend ""
    ${NSD_GetText} $ServerText $Server
  ${Else}
    StrCpy $Server ""
    ${NSD_GetText} $BackendText $Backend
  ${EndIf}
  Call CheckChoice
  Pop $0
  ${If} $0 != ""
    MessageBox MB_ICONEXCLAMATION|MB_OK "$0"
    Abort
  ${EndIf}
FunctionEnd

; server.txt is read as UTF-8; NSIS strings are UTF-16. The address reaches the calls as a
; register ($4), never pasted into their text, whose own quotes it could break.
Function WriteServerTxt
  FileOpen $0 "$INSTDIR\${SERVER_TXT}" w
  StrCpy $4 $Server
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r4, i -1, p 0, i 0, p 0, p 0) i .r1'
  System::Alloc $1
  Pop $2
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r4, i -1, p r2, i r1, p 0, p 0)'
  IntOp $1 $1 - 1
  System::Call 'kernel32::WriteFile(p r0, p r2, i r1, *i .r3, p 0)'
  System::Free $2
  FileWriteByte $0 10
  FileClose $0
FunctionEnd

; Gives the shortcut at $0 the program's AppUserModelID (through the link's property store).
Function SetShortcutAppId
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r9'
  ${If} $9 <> 0
    Return
  ${EndIf}
  ; IPersistFile: Load (STGM_READWRITE) … Save
  System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r9'
  ${If} $9 = 0
    System::Call '$2->5(w r0, i 2) i .r9'
    ${If} $9 = 0
      ; IPropertyStore: SetValue(PKEY_AppUserModel_ID, a VT_LPWSTR), Commit
      System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r9'
      ${If} $9 = 0
        System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
        System::Call '*(&w128 "${APP_USER_MODEL_ID}") p .r5'
        System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6'
        System::Call '$3->6(p r4, p r6) i .r9'
        System::Call '$3->7() i .r9'
        System::Call '$3->2()'
        System::Free $6
        System::Free $5
        System::Free $4
        System::Call '$2->6(w r0, i 1) i .r9'
      ${EndIf}
    ${EndIf}
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

Section "Kelva"
  ; Over a running copy the files cannot be replaced.
  FindWindow $0 "KelvaWindow"
  ${If} $0 != 0
    !insertmacro Refuse "Kelva запущена. Закройте её окно и запустите установку снова."
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=kelva.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; server.txt beside the executable switches to server mode, so local mode must not keep one.
  Delete "$INSTDIR\${SERVER_TXT}"
  ${If} $Server != ""
    Call WriteServerTxt
    WriteRegStr HKCU "${SETTINGS_KEY}" "Server" "$Server"
    DeleteRegValue HKCU "${SETTINGS_KEY}" "Backend"
  ${Else}
    WriteRegStr HKCU "${SETTINGS_KEY}" "Backend" "$Backend"
    DeleteRegValue HKCU "${SETTINGS_KEY}" "Server"
  ${EndIf}

  ; The shortcut starts in the project folder, where the shell finds run.py.
  ${If} $Backend != ""
    SetOutPath "$Backend"
  ${EndIf}
  CreateShortcut "$SMPROGRAMS\Kelva.lnk" "$INSTDIR\kelva.exe" "" "$INSTDIR\kelva.exe" 0
  StrCpy $0 "$SMPROGRAMS\Kelva.lnk"
  Call SetShortcutAppId
  SetOutPath "$INSTDIR"

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelva.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "un.Kelva"
  SectionIn RO
  Delete "$SMPROGRAMS\Kelva.lnk"
  Delete "$INSTDIR\kelva.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\${SERVER_TXT}"
  ; The shell's own log lives beside the executable.
  Delete "$INSTDIR\kelva-client.log"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

; Off unless ticked: the pages' stored data (local storage, cache) of this user.
Section /o "un.Удалить и данные веб-страницы Kelva (${DATA_FOLDER})"
  RMDir /r "${DATA_FOLDER}"
SectionEnd
