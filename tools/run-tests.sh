#!/usr/bin/env bash
# Builds and runs the whole test suite. Usage: tools/run-tests.sh [release|asan|tsan|windows|all]
# (default: all four configurations; windows = the MinGW-w64 cross build tested under Wine).
# Fails when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
configs=("${@:-all}")
[ "${configs[0]}" = all ] && configs=(release asan tsan windows)
for config in "${configs[@]}"; do
  echo "== $config"
  if [ "$config" = windows ]; then
    "$root/cmake/windows-build.sh" build/windows
    continue
  fi
  "$root/tools/build.sh" "$config"
  (cd "$root/build/$config" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
done
