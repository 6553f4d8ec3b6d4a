#!/bin/sh
# Checks of the built kelva.exe from the build machine: its headers (objdump) and how it
# starts under Wine, which has no WebView2 Runtime.
# usage: kelva_exe_test.sh headers|no-loader|no-runtime KELVA_EXE LOADER_DLL
set -u
mode=$1 exe=$2 loader=$3
fail() { echo "FAIL: $*"; exit 1; }

if [ "$mode" = headers ]; then
  dump=$(x86_64-w64-mingw32-objdump -p "$exe") || fail "objdump could not read $exe"
  echo "$dump" | grep -Eq 'Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)' ||
    fail "not a windowed program"
  echo "$dump" | grep -q 'Resource Directory \[.rsrc\]' || fail "no resources"
  echo "$dump" | grep -q 'Magic[[:space:]]*020b' || fail "not a 64-bit (PE32+) program"
  # Statically linked: only system DLLs are imported.
  dlls=$(echo "$dump" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case $dll in
      advapi32.dll | iphlpapi.dll | kernel32.dll | msvcrt.dll | ole32.dll | shcore.dll | shell32.dll | shlwapi.dll | user32.dll | ws2_32.dll | normaliz.dll) ;;
      *) fail "imports $dll" ;;
    esac
  done
  echo "ok: windowed x86-64 program with resources, importing $dlls"
  exit 0
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/kelva.exe"
[ "$mode" = no-runtime ] && cp "$loader" "$dir/WebView2Loader.dll"
case $mode in
  no-loader) expected="Kelva: ошибка инициализации WebView2: cannot load " ;;
  no-runtime) expected="Kelva: ошибка инициализации WebView2: the WebView2 Runtime is not installed" ;;
  *) fail "unknown mode $mode" ;;
esac
start() {
  (cd "$dir" && wine kelva.exe 2>"$dir/stderr.txt")
  code=$?
}
start
# Wine now and then refuses a window, with no error, while its desktop process starts or winds
# down. That is Wine's failure, not the start-up being checked, so it gets one more try.
if grep -qF "cannot create the message window" "$dir/stderr.txt"; then
  echo "Wine refused the message window; starting again"
  start
fi
[ $code -eq 1 ] || fail "exit code $code, expected 1"
grep -qF "$expected" "$dir/stderr.txt" || fail "standard error: $(cat "$dir/stderr.txt")"
# The fatal start-up error comes before the first log line.
[ ! -e "$dir/kelva-client.log" ] || fail "a log was written"
echo "ok: $(grep -F "$expected" "$dir/stderr.txt")"
