#!/usr/bin/env bash
# Formats the project's C++ sources with .clang-format (clang-format 14, Debian's package).
# Usage: tools/format.sh            rewrite every file that differs
#        tools/format.sh --check    change nothing; fail listing every file that differs (CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find crt standin tests bench examples -name '*.cpp' -o -name '*.h' | sort)
fi
if [ "${1:-}" = "--check" ]; then
  differing=()
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || differing+=("$file")
  done
  if [ ${#differing[@]} -gt 0 ]; then
    echo "not formatted (run tools/format.sh):" >&2
    printf '  %s\n' "${differing[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files checked"
  exit 0
fi
clang-format -i "${files[@]}"
