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

# npm packages: reinstall only when the lock file changed since the last install.
if [[ ! -f frontend/node_modules/.package-lock.json || frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]]; then
  echo "== installing npm packages"
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
fi

build_dir=${CP_BUILD_DIR:-build}
werror=OFF; [[ "${CI:-}" == "true" ]] && werror=ON
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCP_WARNINGS_AS_ERRORS=$werror "$@" >/dev/null
fi
echo "== building"
cmake --build "$build_dir" -j 2 | grep -v '^\[' || true
# The grep above hides progress lines; a failed build must still stop here.
cmake --build "$build_dir" -j 2 >/dev/null
