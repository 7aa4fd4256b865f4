#!/usr/bin/env bash
# Installs what is needed, builds the Release configuration and runs the main job:
# valmo-diagnose, explaining what the platform sees step by step, then clinfo through the
# system ICD loader, pointed at the build tree's vendors directory, listing the
# "Valmo(R) OpenCL" platform in front of the stand-in backends over PoCL, then the examples
# (C programs and the pyopencl pipeline) through the same loader.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" release
build="$root/build/release"
export OCL_ICD_VENDORS="$build/vendors"
export VALMO_REGISTRY_FILE="$build/no-registry"
export POCL_CACHE_DIR="$build/pocl-cache"
diagnosed=0
"$build/bin/valmo-diagnose" || diagnosed=$?
clinfo
if [ "$diagnosed" -ne 0 ]; then
  echo "valmo-diagnose: the platform does not appear (exit status $diagnosed); see its problems above" >&2
  exit "$diagnosed"
fi
for example in "$build"/bin/example_*; do
  [ -x "$example" ] && "$example"
done
/usr/bin/python3 "$root/examples/pipeline.py"
exit 0
