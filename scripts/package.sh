#!/usr/bin/env bash
# Builds what the program ships as, into out/:
#   certificate-printer_<version>_<arch>.deb           the installed layout:
#       data in the operator's ~/.local/share/<application id>/
#   certificate-printer-<version>-linux-<arch>.tar.gz  the portable layout:
#       data/ beside the executable
# Each layout is a build of its own (build-package/installed, .../portable);
# the portable one embeds the page that the first one built. The package is
# checked with lintian, which must report no errors.
#
# Settings (environment): CP_PACKAGE_LAYOUTS (default "installed portable"),
# CP_PACKAGE_BUILD_ROOT (default build-package), CP_PACKAGE_OUT (default out).
# Further arguments go to CMake, for every layout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
layouts=${CP_PACKAGE_LAYOUTS:-installed portable}
build_root=$(realpath -m "${CP_PACKAGE_BUILD_ROOT:-build-package}")
out=$(realpath -m "${CP_PACKAGE_OUT:-out}")
mkdir -p "$out"

# Debian's hardening: position-independent, read-only relocations bound at
# start, fortified functions, stack protector. The optimisation the tests run
# with (-O2); CPack strips the symbols from what ships.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCP_BUILD_TESTS=OFF -DCP_BUILD_BENCH=OFF -DCP_BUILD_TOOLS=OFF
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)

page=()
for layout in $layouts; do
  case $layout in
    installed) option=ON ;;
    portable) option=OFF ;;
    *) echo "unknown layout: $layout (installed or portable)" >&2; exit 2 ;;
  esac
  build="$build_root/$layout"
  CP_BUILD_DIR="$build" scripts/setup.sh -DCP_INSTALLED_LAYOUT=$option "${flags[@]}" "${page[@]}" "$@"
  echo "== packaging ($layout)"
  rm -rf "$build/cpack"
  cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >"$build/cpack.log" 2>&1 ||
    { tail -n 40 "$build/cpack.log"; exit 1; }
  find "$build/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' \) -exec cp {} "$out/" \; -printf "$out/%f\n"
  # The next layout embeds the page this one built.
  if [[ -d "$build/frontend-dist" ]]; then
    page=(-DCP_BUILD_FRONTEND=OFF "-DCP_PAGE_DIST_DIR=$build/frontend-dist")
  fi
done

for deb in "$out"/*.deb; do
  [[ -e "$deb" ]] || continue
  echo "== lintian $(basename "$deb")"
  lintian --fail-on error --info "$deb"
done
