#!/usr/bin/env bash
# The Debian package (lintian ran when it was built): what it holds, its
# desktop entry and metainfo validated, its dependencies, and the packaged
# executable run from an extracted root with a scratch HOME, keeping its data
# in the operator's data folder.
#   deb_test.sh OUT_DIR APP_ID RUN_SHIPPED_COMMAND...
set -uo pipefail
out=$1 app_id=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # what, command...
  local what=$1; shift
  if "$@" >"$work/log" 2>&1; then echo "ok   $what"; else echo "FAIL $what"; sed 's/^/     /' "$work/log"; failed=1; fi
}

debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL expected one .deb in $out"; exit 1; }
deb=${debs[0]}

dpkg-deb --contents "$deb" | awk '{print $1, $6}' | sed 's|\./|/|' >"$work/contents"
holds() {  # mode pattern, path
  grep -Eq "^$1 $2\$" "$work/contents" || { echo "missing $1 $2"; return 1; }
}
for entry in \
  "-rwxr-xr-x /usr/bin/certificate-printer" \
  "-rw-r--r-- /usr/share/applications/$app_id.desktop" \
  "-rw-r--r-- /usr/share/metainfo/$app_id.metainfo.xml" \
  "-rw-r--r-- /usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  "-rw-r--r-- /usr/share/doc/certificate-printer/copyright" \
  "-rw-r--r-- /usr/share/doc/certificate-printer/changelog.gz" \
  "-rw-r--r-- /usr/share/doc/certificate-printer/operator-guide.zh_CN.txt" \
  "-rw-r--r-- /usr/share/man/man1/certificate-printer.1.gz"; do
  check "contents: ${entry#* }" holds $entry
done
for size in 16 22 24 32 48 64 128 256; do
  check "contents: ${size}x$size icon" holds -rw-r--r-- "/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
done
check "contents: /usr/bin holds the executable alone" \
  bash -c "[[ \$(grep -c ' /usr/bin/.' '$work/contents') -eq 1 ]]"

# Dependencies come from the libraries the executable links.
depends=$(dpkg-deb --field "$deb" Depends)
echo "     Depends: $depends"
check "depends on WebKitGTK 4.1" grep -Eq '(^|, )libwebkit2gtk-4\.1-0( |,|$)' <<<"$depends"
check "depends on GTK 3" grep -Eq '(^|, )libgtk-3-0( |,|$)' <<<"$depends"

mkdir -p "$work/root" "$work/home"
dpkg-deb --extract "$deb" "$work/root"
check "desktop-file-validate" desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml"
check "desktop entry starts the packaged executable by name" \
  grep -qx "Exec=certificate-printer" "$work/root/usr/share/applications/$app_id.desktop"
check "the icon that the entry names is shipped" \
  grep -qx "Icon=$app_id" "$work/root/usr/share/applications/$app_id.desktop"

# Without a display: one line on standard error, status 1, no data folder.
mkdir -p "$work/no-display-home"
env -i PATH="$PATH" HOME="$work/no-display-home" "$work/root/usr/bin/certificate-printer" \
  >"$work/no-display.out" 2>"$work/no-display.err"
status=$?
check "without a display: status 1 and one line on standard error ($(head -c 200 "$work/no-display.err"))" \
  bash -c "[[ $status -eq 1 && \$(wc -l <'$work/no-display.err') -eq 1 && ! -s '$work/no-display.out' ]]"
check "without a display: no data folder made" test ! -e "$work/no-display-home/.local"

echo "== the packaged executable"
"$@" --program "$work/root/usr/bin/certificate-printer" --tree "$work/root" --home "$work/home" \
  --data "$work/home/.local/share/$app_id" || failed=1
exit $failed
