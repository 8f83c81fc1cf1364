#!/usr/bin/env bash
# The portable archive, made by CPack from this build: one folder with the
# executable and the README; unpacked and run with a scratch HOME, it keeps its
# data in data/ beside the executable and nothing in the operator's folder.
#   archive_test.sh CPACK_CONFIG APP_ID RUN_SHIPPED_COMMAND...
set -uo pipefail
config=$1 app_id=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

cpack --config "$config" -B "$work/cpack" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
archives=("$work"/cpack/*.tar.gz)
[[ ${#archives[@]} -eq 1 && -f ${archives[0]} ]] || { echo "FAIL expected one .tar.gz"; ls "$work/cpack"; exit 1; }
archive=${archives[0]}
top=$(basename "$archive" .tar.gz)
expected=$(printf '%s\n' "-rw-r--r-- $top/README.txt" "-rwxr-xr-x $top/certificate-printer")
listed=$(tar -tvzf "$archive" | awk '{print $1, $6}' | sort -k2)
if [[ "$listed" == "$expected" ]]; then
  echo "ok   archive holds $top/ with the executable and README.txt"
else
  echo "FAIL archive contents:"; echo "$listed"; failed=1
fi

mkdir -p "$work/unpacked" "$work/home"
tar -xzf "$archive" -C "$work/unpacked"
"$@" --program "$work/unpacked/$top/certificate-printer" --tree "$work/unpacked" --home "$work/home" \
  --data "$work/unpacked/$top/data" || failed=1
if [[ -e "$work/home/.local/share/$app_id" ]]; then
  echo "FAIL the portable program made $work/home/.local/share/$app_id"; failed=1
else
  echo "ok   nothing in the operator's data folder"
fi
exit $failed
