#!/usr/bin/env bash
# The Windows installer under Wine, in a prefix of its own made fresh for the
# run (no program, no runtime, no earlier install): runs installer_check.exe
# (tests/windows/installer_check.cpp) against it.
#   installer.sh <installer.exe> <installer_check.exe> <prefix folder>
# Needs a display (DISPLAY) for the program's boxes.
set -euo pipefail
installer=$(realpath "$1")
check=$(realpath "$2")
prefix=$(realpath -m "$3")
rm -rf "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# As in scripts/test-windows.sh: the prefix is made without a display, and
# the first program that needs one starts Wine's desktop on $DISPLAY.
DISPLAY="" wineboot --init >/dev/null 2>&1
wineserver -w
status=0
# A new prefix says it is Windows 7, which the installer refuses, doing nothing.
refused=0
wine "$installer" /S || refused=$?
if [[ $refused -ne 2 || -n "$(find "$prefix/drive_c/users" -path '*Programs/certificate-printer*' -print -quit)" ]]; then
  echo "the installer did not refuse Windows 7 (exit $refused)"
  status=1
fi
wine winecfg -v win10
CP_INSTALLER=$(winepath -w "$installer") wine "$check" || status=$?
wineserver -k >/dev/null 2>&1 || true
exit $status
