#!/bin/sh
# The keys of the registry-walk test, written from outside the program with
# Wine's own reg, as an installer would leave them; "delete" removes them.
#   runtime_keys.sh <wine> add|delete
set -eu
wine=$1
root='HKCU\Software\CertificatePrinterTests\RegAdd'
"$wine" reg delete "$root" /f >/dev/null 2>&1 || true
[ "$2" = delete ] && exit 0
# installed: an empty "pv" first, then a version.
"$wine" reg add "$root\\installed\\1" /v pv /t REG_SZ /d "" /f
"$wine" reg add "$root\\installed\\2" /v pv /t REG_SZ /d 120.0.2210.91 /f
# absent: an empty "pv", a number, a key without "pv".
"$wine" reg add "$root\\absent\\1" /v pv /t REG_SZ /d "" /f
"$wine" reg add "$root\\absent\\2" /v pv /t REG_DWORD /d 104 /f
"$wine" reg add "$root\\absent\\3" /f
