#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ (CTest), page (Vitest), browser
# (Playwright), then the Windows build and its tests under Wine
# (scripts/test-windows.sh; CP_TEST_WINDOWS=0 leaves it out).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Tests use their own build: automation and print-to-file are test-only options
# that the shipped program (build/) never has.
build_dir=${CP_TEST_BUILD_DIR:-build-test}
CP_BUILD_DIR=$build_dir "$root/scripts/setup.sh" -DCP_ALLOW_AUTOMATION=ON -DCP_PRINT_TO_FILE=ON || exit 1

# Tests that open windows need a display; start a private Xvfb when there is none.
xvfb_pid=""
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
    break
  done
fi
trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null' EXIT

status=0
logs="$root/$build_dir/test-logs"; mkdir -p "$logs"
run_suite() {  # name, log file, command...: prints the runner's summary, keeps its status
  local name=$1 log=$2; shift 2
  echo "== $name"
  "$@" >"$log" 2>&1; local rc=$?
  if [[ $rc -ne 0 ]]; then grep -v '^\s*$' "$log" | tail -n 60; status=1; else tail -n 12 "$log"; fi
}

run_suite "C++ format" "$logs/format.log" scripts/check-format.sh
run_suite "C++ tests" "$logs/ctest.log" ctest --test-dir "$build_dir" --output-on-failure -j 2
run_suite "page tests" "$logs/vitest.log" bash -c "cd frontend && npx vitest run"
run_suite "page checks (types, format, lint)" "$logs/page-check.log" bash -c "cd frontend && npm run -s check"
if [[ -f frontend/e2e/run.mjs ]]; then
  run_suite "browser tests" "$logs/e2e.log" bash -c "cd frontend && CP_BUILD_DIR='$root/$build_dir' node e2e/run.mjs"
fi
if [[ "${CP_TEST_WINDOWS:-1}" != "0" ]]; then
  # The page bundle the Linux build has just made goes into the Windows program too.
  run_suite "Windows build and tests under Wine" "$logs/windows.log" \
    env CP_WINDOWS_PAGE_DIST="$root/$build_dir/frontend-dist" scripts/test-windows.sh
fi
exit $status
