#!/usr/bin/env bash
# Checks a cross-built Windows executable: it imports only DLLs that Windows
# itself ships (the C++ run time and winpthread are linked in), and it carries
# the program's resources: icon group 3 with six images, a version record and
# the manifest with the settings the program relies on.
#   check-windows-binary.sh program.exe
set -euo pipefail
exe=$1
objdump=x86_64-w64-mingw32-objdump
status=0
problem() { echo "$exe: $*"; status=1; }

# DLLs of Windows 10 and later; anything else would have to ship beside the program.
system_dlls="kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 comctl32 comdlg32 shlwapi
             winhttp ws2_32 msvcrt version uxtheme dwmapi shcore bcrypt crypt32 secur32 userenv
             winspool.drv"  # the print spooler's client: the printers the system lists, by name
headers=$($objdump -p "$exe")
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sed 's/\.dll$//' | sort -u)
for dll in $dlls; do
  name=$dll
  [[ $dll == *.* ]] || name=$dll.dll
  [[ " $(echo $system_dlls) " == *" $dll "* ]] || problem "imports $name, which Windows does not ship"
done
echo "imports: $(echo $dlls)"

grep -q 'Resource Directory \[' <<<"$headers" || problem "no resource directory"
listing=$(wrestool -l "$exe")
grep -q -- '--type=14 --name=3 ' <<<"$listing" || problem "no icon group 3"
icons=$(grep -c -- '--type=3 ' <<<"$listing" || true)
[[ $icons -eq 6 ]] || problem "$icons icon images, not 6"
grep -q -- '--type=16 ' <<<"$listing" || problem "no version record"
grep -q -- '--type=24 --name=1 ' <<<"$listing" || problem "no application manifest"

manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
for want in 'level="asInvoker"' 'uiAccess="false"' '>PerMonitorV2, System<' '>true</dpiAware>' \
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>UTF-8</activeCodePage>' \
            '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
  grep -qF -- "$want" <<<"$manifest" || problem "manifest lacks $want"
done
# Windows 10 and 11 only: no older system is named as supported (7, 8, 8.1).
for older in '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
             '{1f676c76-80e1-4239-95bb-83d0f6d0da78}'; do
  if grep -qF -- "$older" <<<"$manifest"; then problem "manifest names an older Windows ($older)"; fi
done
[[ $status -eq 0 ]] && echo "resources: icon group 3 with $icons images, version record, manifest"
exit $status
