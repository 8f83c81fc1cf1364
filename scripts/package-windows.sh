#!/usr/bin/env bash
# Builds what the Windows program ships as, into out/:
#   certificate-printer-<version>-windows-x64-setup.exe  the installer (NSIS):
#       per user, no administrator rights, data in %APPDATA%\<application id>
#   certificate-printer-<version>-windows-x64.zip        the portable form:
#       data\ beside the executable
# Both hold the program and the WebView2 loader DLL. Each layout is a release
# build of its own (build-package/windows-installed, .../windows-portable),
# cross-built with MinGW-w64 against the libraries scripts/test-windows.sh
# prepares (it prepares them here when they are missing), and each program is
# checked with scripts/check-windows-binary.sh.
#
# Settings (environment): CP_PACKAGE_BUILD_ROOT (default build-package),
# CP_PACKAGE_OUT (default out), CP_WINDOWS_DEPS and CP_WINDOWS_PAGE_DIST as
# for scripts/test-windows.sh. Further arguments go to CMake, for both layouts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_root=$(realpath -m "${CP_PACKAGE_BUILD_ROOT:-build-package}")
out=$(realpath -m "${CP_PACKAGE_OUT:-out}")
mkdir -p "$out" "$build_root"

deps_file="$build_root/windows-deps.txt"
CP_WINDOWS_DEPS_ONLY="$deps_file" "$root/scripts/test-windows.sh"
mapfile -t dep_options <"$deps_file"

page=()
if [[ -n "${CP_WINDOWS_PAGE_DIST:-}" && -f "${CP_WINDOWS_PAGE_DIST}/index.html" ]]; then
  page=(-DCP_BUILD_FRONTEND=OFF "-DCP_PAGE_DIST_DIR=$(realpath "$CP_WINDOWS_PAGE_DIST")")
elif [[ ! -f frontend/node_modules/.package-lock.json || frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]]; then
  echo "== installing npm packages"
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
fi
werror=OFF; [[ "${CI:-}" == "true" ]] && werror=ON

for layout in installed portable; do
  case $layout in
    installed) option=ON ;;
    portable) option=OFF ;;
  esac
  build="$build_root/windows-$layout"
  echo "== building the $layout form ($build)"
  # Symbols stripped: what ships is the program, not its debugging aid.
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCP_BUILD_TESTS=OFF -DCP_INSTALLED_LAYOUT=$option -DCP_WARNINGS_AS_ERRORS=$werror \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s "${dep_options[@]}" "${page[@]}" "$@" >"$build-configure.log" 2>&1 ||
    { tail -n 30 "$build-configure.log"; exit 1; }
  if ! cmake --build "$build" -j 2 --target windows-package >"$build/build.log" 2>&1; then
    grep -E -A5 'error|Error|FAILED' "$build/build.log" | head -n 60
    echo "build failed; full log: $build/build.log"
    exit 1
  fi
  "$root/scripts/check-windows-binary.sh" "$build/certificate-printer.exe"
  find "$build" -maxdepth 1 -type f \( -name '*-setup.exe' -o -name '*.zip' \) -exec cp {} "$out/" \; -printf "$out/%f\n"
  # The next layout embeds the page this one built.
  if [[ ${#page[@]} -eq 0 && -f "$build/frontend-dist/index.html" ]]; then
    page=(-DCP_BUILD_FRONTEND=OFF "-DCP_PAGE_DIST_DIR=$build/frontend-dist")
  fi
done
