#!/usr/bin/env bash
# The program without a display: exit status 1 and exactly one line on
# standard error, starting with the local date and time.
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"
env -u DISPLAY -u WAYLAND_DISPLAY "$work/$(basename "$program")" >"$work/out" 2>"$work/err"
status=$?
fail() { echo "FAIL: $*"; echo "--- stderr:"; cat "$work/err"; exit 1; }
[[ $status -eq 1 ]] || fail "exit status $status, expected 1"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "expected one line on standard error"
grep -Eq '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .+' "$work/err" || fail "line does not start with the date and time"
[[ ! -s "$work/out" ]] || fail "unexpected standard output"
[[ ! -e "$work/data" ]] || fail "a failed start created the data folder"
echo "ok: $(cat "$work/err")"
