#!/usr/bin/env bash
# Configures and builds one configuration: release (default), asan or tsan.
# Usage: tools/build.sh [release|asan|tsan]   -> build directory build/<config>
set -euo pipefail
config=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=Release -DVALMO_SANITIZE=none) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALMO_SANITIZE=address) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALMO_SANITIZE=thread) ;;
  *) echo "unknown configuration $config" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$config" "${args[@]}" -DVALMO_WERROR=ON >/dev/null
cmake --build "$root/build/$config" -j"$(nproc)"
