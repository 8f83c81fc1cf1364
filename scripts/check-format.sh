#!/usr/bin/env bash
# Checks that every tracked C and C++ file is formatted as .clang-format says.
#   scripts/check-format.sh         report the files that are not (status 1)
#   scripts/check-format.sh --fix   format them in place
#   scripts/check-format.sh --tidy  run clang-tidy's checks (.clang-tidy) over
#                                   the host's sources, with the compile
#                                   commands of build-test/ (CP_BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format}

if [[ "${1:-}" == "--tidy" ]]; then
  build=${CP_BUILD_DIR:-build-test}
  [[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json: configure $build first"; exit 2; }
  # The sources the Linux build compiles; the Windows ones need the other
  # compiler. Those that include qpdf are left out: clang 14 cannot read its
  # headers as C++20 with GCC 12's library.
  mapfile -t sources < <(git ls-files -- 'src/*.cpp' 'app/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp' |
    grep -v -e '_windows\.cpp$' -e '^src/platform/webview2/' -e '^src/platform/windows/' -e '^tests/windows/' \
      -e '^src/pdf/join_refused\.cpp$' -e '^tests/fuzz/' | xargs grep -L '#include <qpdf/')
  clang_tidy=${CLANG_TIDY:-clang-tidy}
  # One process a file, two at a time: the machine's cores are shared. The
  # compiler's own warnings are the build's to report (-w), so only the
  # checks of .clang-tidy speak here.
  printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "${CP_TIDY_JOBS:-2}" "$clang_tidy" -p "$build" --quiet \
    --extra-arg=-w 2>/dev/null
  exit $?
fi

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
((${#files[@]})) || exit 0
if [[ "${1:-}" == "--fix" ]]; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! "$clang_format" --dry-run -Werror --style=file "${files[@]}" 2>"$report"; then
  grep -E '^[^ ].*: (error|warning):' "$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "format them with: scripts/check-format.sh --fix"
  exit 1
fi
