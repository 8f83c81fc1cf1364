#!/usr/bin/env bash
# Cross-builds the Windows program and its tests with MinGW-w64 and runs the
# tests under Wine. Installs what is missing; libraries that Debian ships for
# Linux only are built from Debian's own source packages, at the Linux build's
# version.
#   CP_WINDOWS_BUILD_DIR  build folder (default build-windows)
#   CP_WINDOWS_DEPS       where the cross-built libraries (libxlsxwriter,
#                         googletest, libpng, libjpeg-turbo, qpdf),
#                         Microsoft's WebView2 SDK and the fetched sources are kept between
#                         runs, keyed by their versions and the compiler's
#                         (default ~/.cache/certificate-printer/windows-deps)
#   CP_WINDOWS_PAGE_DIST  a page bundle already built (scripts/test.sh passes
#                         the Linux build's); without it the page is built here
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_dir=$(realpath -m "${CP_WINDOWS_BUILD_DIR:-build-windows}")
deps=$(realpath -m "${CP_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/certificate-printer/windows-deps}")
sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < <(cat scripts/apt-packages.txt scripts/apt-packages-windows.txt | grep -v -E '^(nodejs|npm)$')
apt_updated=""
if ((${#missing[@]})); then
  step "installing Debian packages: ${missing[*]}"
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
compiler=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

# Builds a CMake project for Windows into a prefix of $deps, once per version
# of it and of the compiler: name, version, source folder, cmake options...
# With cross_target and cross_component set, only that target is built and
# only that install component installed.
cross_build() {
  local name=$1 version=$2 src=$3; shift 3
  local prefix="$deps/$name" stamp="$version / $compiler"
  [[ "$(cat "$prefix/.version" 2>/dev/null)" == "$stamp" ]] && return 0
  step "cross-building $name $version"
  rm -rf "$deps/$name-build" "$prefix"
  if ! { cmake -S "$src" -B "$deps/$name-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
           -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
         cmake --build "$deps/$name-build" -j 2 ${cross_target:+--target "$cross_target"} &&
         cmake --install "$deps/$name-build" ${cross_component:+--component "$cross_component"}; } \
       >"$deps/$name-build.log" 2>&1; then
    tail -n 30 "$deps/$name-build.log"; echo "$name failed to build; log: $deps/$name-build.log"; exit 1
  fi
  echo "$stamp" >"$prefix/.version"
  rm -rf "$deps/$name-build"
}

mkdir -p "$deps"
# libxlsxwriter: static, with its own copy of minizip and MD5 (Debian's build
# uses the system's minizip and OpenSSL, which MinGW lacks).
xlsxwriter_version=$(dpkg-query -W -f='${source:Version}' libxlsxwriter-dev)
if [[ "$(cat "$deps/xlsxwriter/.version" 2>/dev/null)" != "$xlsxwriter_version / $compiler" ]]; then
  cross_build xlsxwriter "$xlsxwriter_version" "$(fetch_source libxlsxwriter-dev)" \
    -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
fi
# googletest from the sources libgtest-dev ships.
cross_build googletest "$(dpkg-query -W -f='${Version}' libgtest-dev)" /usr/src/googletest \
  -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
# libpng and libjpeg-turbo for the pictures of pre-printed sheets: static,
# from Debian's sources at the Linux build's versions, so that both programs
# decode and scale pictures with the same code. libpng takes MinGW's zlib
# (libz-mingw-w64-dev); libjpeg-turbo's SIMD parts need nasm and are left out.
# The archive may no longer hold the installed version's source (a security
# update's, once the next one is out): then the newest of the same upstream
# release that it still has.
fetch_same_upstream() {
  local binary=$1 dir source installed v u
  dir=$(fetch_source "$binary")
  if [[ ! -d "$dir" ]]; then
    source=$(dpkg-query -W -f='${source:Package}' "$binary")
    installed=$(dpkg-query -W -f='${source:Version}' "$binary")
    for v in $(apt-cache showsrc "$source" | awk '/^Version:/ {print $2}' | sort -rV); do
      u=${v#*:}; u=${u%-*}
      [[ "$v" != "$installed" && "$dir" == "$deps/src/$source-$u" ]] || continue
      echo "== fetching Debian's source of $source $v instead" >&2
      (cd "$deps/src" && apt-get source -qq --only-source "$source=$v" >/dev/null 2>>"$deps/src/$source.log") && break
    done
  fi
  echo "$dir"
}
png_version=$(dpkg-query -W -f='${source:Version}' libpng-dev)
if [[ "$(cat "$deps/png/.version" 2>/dev/null)" != "$png_version / $compiler" ]]; then
  cross_build png "$png_version" "$(fetch_same_upstream libpng-dev)" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
fi
jpeg_version=$(dpkg-query -W -f='${source:Version}' libjpeg-dev)
# Its CMake takes a relative library folder as relative to the working
# folder: an absolute one, and a build whose library is missing is redone.
if [[ ! -f "$deps/jpeg/lib/libjpeg.a" ]]; then rm -f "$deps/jpeg/.version"; fi
if [[ "$(cat "$deps/jpeg/.version" 2>/dev/null)" != "$jpeg_version / $compiler" ]]; then
  cross_build jpeg "$jpeg_version" "$(fetch_same_upstream libjpeg-dev)" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_INSTALL_LIBDIR="$deps/jpeg/lib"
fi
# qpdf for joining the PDF files of an export: its library only, static, with
# its own crypto (no OpenSSL or GnuTLS), MinGW's static zlib and the
# libjpeg-turbo above; pkg-config kept away from the host's libraries. Its
# configure checks link "Advapi32", a spelling only Windows' case-blind
# linker finds: a folder that has MinGW's library under that name.
qpdf_version=$(dpkg-query -W -f='${source:Version}' libqpdf-dev)
mkdir -p "$deps/qpdf-libcase"
ln -sf /usr/x86_64-w64-mingw32/lib/libadvapi32.a "$deps/qpdf-libcase/libAdvapi32.a"
cross_target=libqpdf cross_component=dev PKG_CONFIG_LIBDIR=/nonexistent \
  cross_build qpdf "$qpdf_version / jpeg $jpeg_version" "$(fetch_source libqpdf-dev)" \
  -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON -DBUILD_DOC=OFF \
  -DINSTALL_EXAMPLES=OFF -DINSTALL_CMAKE_PACKAGE=OFF -DCMAKE_INSTALL_LIBDIR=lib \
  -DLIBJPEG_H_PATH="$deps/jpeg/include" -DLIBJPEG_LIB_PATH="$deps/jpeg/lib/libjpeg.a" \
  -DZLIB_H_PATH=/usr/x86_64-w64-mingw32/include -DZLIB_LIB_PATH=/usr/x86_64-w64-mingw32/lib/libz.a \
  -DCMAKE_EXE_LINKER_FLAGS="-L$deps/qpdf-libcase"
# cpp-httplib for the fake event platform of the tests: the source package's
# single header (the binary package's is split for a Linux library).
httplib_src=$(fetch_source libcpp-httplib-dev)
[[ -f "$httplib_src/httplib.h" ]] || { echo "no httplib.h in $httplib_src"; exit 1; }
# Microsoft's WebView2 SDK: its header and the loader DLL shipped beside the
# program.
source "$root/scripts/webview2-sdk.sh"
webview2_sdk_dir=$(webview2_sdk "$deps")

# What every Windows build is given of the libraries above; with
# CP_WINDOWS_DEPS_ONLY=<file> the script writes them there, one a line, and
# stops (scripts/package-windows.sh builds with the same ones).
dep_options=(-DCP_XLSXWRITER_PREFIX="$deps/xlsxwriter" -DCP_GTEST_PREFIX="$deps/googletest"
             -DCP_PNG_PREFIX="$deps/png" -DCP_JPEG_PREFIX="$deps/jpeg"
             -DCP_HTTPLIB_DIR="$httplib_src" -DCP_WEBVIEW2_SDK_DIR="$webview2_sdk_dir"
             -DCP_QPDF_PREFIX="$deps/qpdf" -DCP_QPDF_LINK_LIBRARIES="ZLIB::ZLIB;$deps/jpeg/lib/libjpeg.a")
if [[ -n "${CP_WINDOWS_DEPS_ONLY:-}" ]]; then
  printf '%s\n' "${dep_options[@]}" >"$CP_WINDOWS_DEPS_ONLY"
  exit 0
fi

# The page bundle: the one given, or built here with the page's own packages.
if [[ -n "${CP_WINDOWS_PAGE_DIST:-}" && -f "${CP_WINDOWS_PAGE_DIST}/index.html" ]]; then
  page_options=(-DCP_BUILD_FRONTEND=OFF -DCP_PAGE_DIST_DIR="$(realpath "$CP_WINDOWS_PAGE_DIST")")
else
  page_options=(-DCP_BUILD_FRONTEND=ON)
  if [[ ! -f frontend/node_modules/.package-lock.json || frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]]; then
    step "installing npm packages"
    (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi

# Tests are built at -O1 without debug information: the same code, built in
# well under half the time of -O2 -g.
werror=OFF; [[ "${CI:-}" == "true" ]] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCP_WARNINGS_AS_ERRORS=$werror \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" \
  "${dep_options[@]}" "${page_options[@]}" >/dev/null
step "building ($build_dir)"
if ! cmake --build "$build_dir" -j 2 >"$build_dir/build.log" 2>&1; then
  grep -E -A5 'error|Error|FAILED' "$build_dir/build.log" | head -n 80
  echo "build failed; full log: $build_dir/build.log"
  exit 1
fi

# The program's resources and its imports: only DLLs that Windows ships.
step "checking the program's resources and imports"
"$root/scripts/check-windows-binary.sh" "$build_dir/certificate-printer.exe"

# Wine with a prefix of its own, without the Mono and Gecko installers (the
# tests need neither) and without its debug chatter.
export WINEPREFIX="$build_dir/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  step "creating the Wine prefix"
  DISPLAY="" wineboot --init >/dev/null 2>&1
  wineserver -w  # its desktop process, which has no display, ends with it
fi
# Every test program runs on a private Xvfb: the first program that needs
# user32 starts Wine's desktop process with the display it sees, and all later
# ones share it, so those that open windows need it there from the start.
xvfb_pid=""
stop() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; wineserver -k >/dev/null 2>&1 || true; }
trap stop EXIT
for n in $(seq 150 200); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  export DISPLAY=":$n"
  break
done
wineserver --persistent=60 >/dev/null 2>&1 || true  # one server for all test programs

status=0
logs="$build_dir/test-logs"; mkdir -p "$logs"
step "Windows tests under Wine"
if ! ctest --test-dir "$build_dir" --output-on-failure -j 2 -LE display >"$logs/ctest.log" 2>&1; then status=1; fi
grep -v '^\s*$' "$logs/ctest.log" | tail -n $([[ $status -eq 0 ]] && echo 8 || echo 80)
# Those that open windows one at a time: they look for their windows by caption.
step "Windows tests under Wine that open windows"
if ! ctest --test-dir "$build_dir" --output-on-failure -L display >"$logs/ctest-display.log" 2>&1; then status=1; fi
grep -v '^\s*$' "$logs/ctest-display.log" | tail -n $([[ $status -eq 0 ]] && echo 8 || echo 60)
# The shipped forms, built as scripts/package-windows.sh builds them, and the
# installer run in a prefix of its own.
step "the installer and the portable zip (scripts/package-windows.sh)"
package_root="$build_dir/package"
page_dist=${CP_WINDOWS_PAGE_DIST:-$build_dir/frontend-dist}
if ! CP_WINDOWS_DEPS="$deps" CP_WINDOWS_PAGE_DIST="$page_dist" CP_PACKAGE_BUILD_ROOT="$package_root" \
     CP_PACKAGE_OUT="$package_root/out" "$root/scripts/package-windows.sh" >"$logs/package.log" 2>&1; then
  status=1
  tail -n 40 "$logs/package.log"
else
  grep -E '^(/|imports|resources)' "$logs/package.log" || true
  step "the installer under Wine, in a fresh prefix"
  if ! "$root/tests/windows/installer.sh" "$(ls "$package_root"/out/*-setup.exe)" "$build_dir/installer_check.exe" \
       "$build_dir/wine-installer" >"$logs/installer.log" 2>&1; then
    status=1
    grep -v '^\s*$' "$logs/installer.log" | tail -n 60
  else
    grep -E '^\[  (PASSED|FAILED) ' "$logs/installer.log" || true
  fi
fi
step "done"
exit $status
