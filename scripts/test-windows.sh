#!/usr/bin/env bash
# Cross-builds the Windows program's parts with MinGW-w64 and runs their tests
# under Wine. Installs what is missing; libraries that Debian ships for Linux
# only are built from Debian's own source packages, at the Linux build's
# version, into build-windows/deps (kept, so a second run is quick).
#   CP_WINDOWS_BUILD_DIR  build folder (default build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_dir=$(realpath -m "${CP_WINDOWS_BUILD_DIR:-build-windows}")
deps="$build_dir/deps"
sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < <(cat scripts/apt-packages.txt scripts/apt-packages-windows.txt | grep -v -E '^(nodejs|npm)$')
apt_updated=""
if ((${#missing[@]})); then
  echo "== installing Debian packages: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  apt_updated=1
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's source lists, beside the binary ones, for apt-get source.
enable_deb_src() {
  local list=/etc/apt/sources.list.d/certificate-printer-deb-src.sources
  if ! grep -rqs -E '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "== enabling Debian's source lists ($list)"
    $sudo_cmd tee "$list" >/dev/null <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
    apt_updated=""
  fi
  if [[ -z "$apt_updated" ]]; then $sudo_cmd apt-get update -qq; apt_updated=1; fi
}

# Unpacks Debian's source package of the installed binary package $1 into
# $deps/src and prints the folder; the version is the installed one's.
fetch_source() {
  local binary=$1 source version
  source=$(dpkg-query -W -f='${source:Package}' "$binary")
  version=$(dpkg-query -W -f='${source:Version}' "$binary")
  local upstream=${version#*:}; upstream=${upstream%-*}
  local dir="$deps/src/$source-$upstream"
  if [[ ! -d "$dir" ]]; then
    enable_deb_src >&2
    mkdir -p "$deps/src"
    echo "== fetching Debian's source of $source $version" >&2
    (cd "$deps/src" && apt-get source -qq --only-source "$source=$version" >/dev/null 2>"$deps/src/$source.log")
  fi
  echo "$dir"
}

toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# libxlsxwriter: static, with its own copy of minizip and MD5 (Debian's build
# uses the system's minizip and OpenSSL, which MinGW lacks).
xlsxwriter_prefix="$deps/xlsxwriter"
xlsxwriter_version=$(dpkg-query -W -f='${source:Version}' libxlsxwriter-dev)
if [[ "$(cat "$xlsxwriter_prefix/.version" 2>/dev/null)" != "$xlsxwriter_version" ]]; then
  src=$(fetch_source libxlsxwriter-dev)
  echo "== cross-building libxlsxwriter $xlsxwriter_version"
  rm -rf "$deps/xlsxwriter-build" "$xlsxwriter_prefix"
  if ! { cmake -S "$src" -B "$deps/xlsxwriter-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
           -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF \
           -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$xlsxwriter_prefix" &&
         cmake --build "$deps/xlsxwriter-build" -j 2 && cmake --install "$deps/xlsxwriter-build"; } \
       >"$deps/xlsxwriter-build.log" 2>&1; then
    tail -n 30 "$deps/xlsxwriter-build.log"; echo "libxlsxwriter failed to build; log: $deps/xlsxwriter-build.log"; exit 1
  fi
  echo "$xlsxwriter_version" >"$xlsxwriter_prefix/.version"
fi

# cpp-httplib for the fake event platform of the tests: the source package's
# single header (the binary package's is split for a Linux library).
httplib_src=$(fetch_source libcpp-httplib-dev)
[[ -f "$httplib_src/httplib.h" ]] || { echo "no httplib.h in $httplib_src"; exit 1; }

werror=OFF; [[ "${CI:-}" == "true" ]] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCP_WARNINGS_AS_ERRORS=$werror \
  -DCP_XLSXWRITER_PREFIX="$xlsxwriter_prefix" -DCP_HTTPLIB_DIR="$httplib_src" >/dev/null
echo "== building ($build_dir)"
if ! cmake --build "$build_dir" -j 2 >"$build_dir/build.log" 2>&1; then
  grep -E -A5 'error|Error|FAILED' "$build_dir/build.log" | head -n 80
  echo "build failed; full log: $build_dir/build.log"
  exit 1
fi

# The executable's resources and its imports: only DLLs that Windows ships.
echo "== checking resources and imports"
"$root/scripts/check-windows-binary.sh" "$build_dir/resources_test.exe"

# Wine with a prefix of its own, without the Mono and Gecko installers (the
# tests need neither) and without its debug chatter.
export WINEPREFIX="$build_dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "== creating the Wine prefix"
  DISPLAY="" wineboot --init >/dev/null 2>&1
fi
wineserver --persistent=60 >/dev/null 2>&1 || true  # one server for all test programs
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }

status=0
logs="$build_dir/test-logs"; mkdir -p "$logs"
echo "== Windows tests under Wine, no display"
if ! DISPLAY="" ctest --test-dir "$build_dir" --output-on-failure -j 2 -LE display >"$logs/ctest.log" 2>&1; then status=1; fi
grep -v '^\s*$' "$logs/ctest.log" | tail -n $([[ $status -eq 0 ]] && echo 8 || echo 80)

# Tests that open windows: a private Xvfb.
xvfb_pid=""
trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; stop_wine' EXIT
for n in $(seq 150 200); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  display=":$n"
  break
done
echo "== Windows tests under Wine, on a private display"
if ! DISPLAY="$display" ctest --test-dir "$build_dir" --output-on-failure -L display >"$logs/ctest-display.log" 2>&1; then
  status=1
fi
grep -v '^\s*$' "$logs/ctest-display.log" | tail -n $([[ $status -eq 0 ]] && echo 6 || echo 60)
exit $status
