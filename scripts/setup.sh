#!/usr/bin/env bash
# Installs what is missing (Debian packages, npm packages) and builds.
# Idempotent and quick when nothing changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < scripts/apt-packages.txt
# Node 20 may come from elsewhere than Debian's package; keep it if present.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
  read -r -a missing <<< "${missing[*]}"
fi
if ((${#missing[@]})); then
  echo "== installing Debian packages: ${missing[*]}"
  sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests of a Chinese desktop (LANG=zh_CN.UTF-8) need its locale.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  echo "== generating the zh_CN.UTF-8 locale"
  sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# npm packages: reinstall only when the lock file changed since the last install.
if [[ ! -f frontend/node_modules/.package-lock.json || frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]]; then
  echo "== installing npm packages"
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
fi

build_dir=${CP_BUILD_DIR:-build}
werror=OFF; [[ "${CI:-}" == "true" ]] && werror=ON
# Re-running the configure step is cheap and keeps the options of this call.
cmake -S . -B "$build_dir" -G Ninja -DCP_WARNINGS_AS_ERRORS=$werror "$@" >/dev/null
echo "== building ($build_dir)"
if ! cmake --build "$build_dir" -j 2 >"$build_dir/build.log" 2>&1; then
  grep -E -A5 'error|Error|FAILED' "$build_dir/build.log" | head -n 80
  echo "build failed; full log: $build_dir/build.log"
  exit 1
fi
