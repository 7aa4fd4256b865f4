#!/usr/bin/env bash
# Builds and runs the whole test suite.
# Usage: tools/run-tests.sh [release|asan|tsan|windows|remote|all]
# (default: all; windows = the MinGW-w64 cross build tested under Wine; remote = the GPU
# backend over PoCL's remote driver, on the Release build, skipped with a line saying so when
# no remote engine has been built on the machine). Fails when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
configs=("${@:-all}")
[ "${configs[0]}" = all ] && configs=(release asan tsan windows remote)
for config in "${configs[@]}"; do
  echo "== $config"
  if [ "$config" = windows ]; then
    "$root/cmake/windows-build.sh" build/windows
    continue
  fi
  if [ "$config" = remote ]; then
    [ -x "$root/build/release/bin/remote_faults" ] || "$root/tools/build.sh" release
    "$root/tests/remote/run-remote.sh" "$root/build/release"
    continue
  fi
  "$root/tools/build.sh" "$config"
  (cd "$root/build/$config" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
done
