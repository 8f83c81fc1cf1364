#!/usr/bin/env bash
# No include runs upward: each folder of the host includes only its own
# headers and those of the layers below it (see src/CMakeLists.txt).
#   check_includes.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: check_includes.sh SOURCE_ROOT}
cd "$root" || exit 2

# folder: the project headers it may include (folder prefixes or files)
rules=(
  "src/core:core/"
  "src/xlsx:core/ xlsx/"
  "src/net:core/ net/"
  "src/csv:core/ csv/"
  "src/bridge:core/ bridge/"
  "src/services:core/ xlsx/ csv/ net/ services/ platform/desktop.h"
  "src/assembly:core/ bridge/ services/ assembly/ platform/desktop.h"
  "src/platform:core/ bridge/ platform/"
  "app:core/ bridge/ assembly/ platform/shell.h test_build.h diagnose.h"
  "tools:core/ bridge/ assembly/ platform/scripted/ http_server.h"
)

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  read -r -a allowed <<<"${rule#*:}"
  while IFS=: read -r file line include; do
    header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$include")
    ok=0
    for a in "${allowed[@]}"; do
      if [[ $a == */ ]]; then [[ $header == "$a"* ]] && ok=1; else [[ $header == "$a" ]] && ok=1; fi
    done
    if ((ok == 0)); then
      echo "$file:$line: $folder may not include \"$header\""
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' "$folder")
done
((status == 0)) && echo "ok: every include runs downward"
exit $status
