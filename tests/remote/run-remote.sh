#!/usr/bin/env bash
# The remote-engine job: the GPU backend (tarnix) over PoCL's remote client, served by a pocld
# on 127.0.0.1 that serves Debian's PoCL, next to the CPU backend (quellor) on local PoCL.
# Checks clinfo through the ICD loader, the cross-backend examples (C and pyopencl), the loss
# of the server in the middle of a run, and new processes after a restart.
#
# Usage: tests/remote/run-remote.sh [build dir, default build/release]
#        tests/remote/run-remote.sh --run <build dir> <command...>: runs the command in the same
#        setting instead of the checks (the benchmark report uses it), with its exit status.
# The remote engine is a PoCL build with the remote client and pocld (see the README) in
# VALMO_POCL_REMOTE (default: ../pocl-remote beside the checkout, else /opt/pocl-remote):
# bin/pocld and lib/libpocl.so.2. Without it the job says so and is skipped.
#
# pocld listens on its port and the next one on the given address, but on the third (peers)
# on every interface, so the job runs in a network namespace of its own with only loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
run=()
if [ "${1:-}" = --run ]; then
  shift
  build_arg=$1
  shift
  run=("$@")
  set -- "$build_arg"
fi
build=$(cd "${1:-$root/build/release}" && pwd)
# The first of: $VALMO_POCL_REMOTE, ../pocl-remote beside the checkout, /opt/pocl-remote.
remote=${VALMO_POCL_REMOTE:-}
if [ -z "$remote" ]; then
  remote=$root/../pocl-remote
  [ -x "$remote/bin/pocld" ] || [ ! -x /opt/pocl-remote/bin/pocld ] || remote=/opt/pocl-remote
fi

if [ "${VALMO_REMOTE_INSIDE:-}" != 1 ]; then
  if [ ! -x "$remote/bin/pocld" ] || [ ! -e "$remote/lib/libpocl.so.2" ]; then
    echo "remote engine: skipped, no PoCL remote build at $remote (bin/pocld, lib/libpocl.so.2); see the README"
    exit 0
  fi
  if ! unshare --net true 2>/dev/null; then
    echo "remote engine: skipped, no private network namespace here (unshare --net needs root)"
    exit 0
  fi
  args=("$build")
  [ ${#run[@]} -eq 0 ] || args=(--run "$build" "${run[@]}")
  exec env VALMO_REMOTE_INSIDE=1 VALMO_POCL_REMOTE="$remote" unshare --net -- "$0" "${args[@]}"
fi

ip link set lo up
work=$(mktemp -d)
server_pid=""
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -9 "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
port=17700
engine_dir=/usr/lib/x86_64-linux-gnu
mkdir -p "$work/server-vendors"
echo "$(readlink -f "$engine_dir/libpocl.so.2")" >"$work/server-vendors/pocl.icd"

start_server() {
  # Debian's PoCL alone, through the ICD loader; the platform's variables are not its own.
  env -u POCL_DEVICES -u POCL_REMOTE0_PARAMETERS OCL_ICD_VENDORS="$work/server-vendors" \
    POCL_CACHE_DIR="$work/server-cache" "$remote/bin/pocld" -a 127.0.0.1 -p "$port" \
    </dev/null >>"$work/pocld.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "remote engine: pocld did not start listening" >&2
  cat "$work/pocld.log" >&2
  exit 1
}

# The client side: the platform through the loader, tarnix over the remote client (both PoCL
# libraries loaded by path, RTLD_LOCAL, in one process; POCL_DEVICES names the drivers of both,
# each ignoring the other's), quellor over Debian's PoCL.
export OCL_ICD_VENDORS="$build/vendors"
export VALMO_REGISTRY_FILE="$build/no-registry"
export POCL_CACHE_DIR="$work/client-cache"
export POCL_DEVICES="pthread remote"
export POCL_REMOTE0_PARAMETERS="127.0.0.1:$port/0"
export QUELLOR_ENGINE="$(readlink -f "$engine_dir/libpocl.so.2")"
export TARNIX_ENGINE="$remote/lib/libpocl.so.2"
export TARNIX_ENGINE_HOST_SYNC=1

failed=0
step() {
  local name=$1
  shift
  if timeout 180 "$@" </dev/null >"$work/out" 2>&1 && grep -qx "${EXPECT:-done}" "$work/out"; then
    echo "remote engine: $name: ok"
  else
    echo "remote engine: $name: FAILED"
    cat "$work/out"
    failed=1
  fi
}

start_server
if [ ${#run[@]} -gt 0 ]; then
  status=0
  "${run[@]}" || status=$?
  exit "$status"
fi
echo "remote engine: $remote/bin/pocld serving Debian's PoCL on 127.0.0.1:$port (pid $server_pid), in a network namespace of its own"
EXPECT=listed step "clinfo lists the platform with the remote-served GPU device" bash -c '
  clinfo >"$0/clinfo.txt" 2>&1 &&
  grep -q "Platform Name *Valmo(R) OpenCL" "$0/clinfo.txt" &&
  grep -q "Device Name *Tarnix stand-in GPU 0" "$0/clinfo.txt" &&
  grep -q "Device Name *Quellor stand-in CPU 0" "$0/clinfo.txt" && echo listed' "$work"
grep -E "Number of devices|Device Name|Driver Version" "$work/clinfo.txt" | sed 's/^/  /' | head -8
step "example_pipeline (GPU half remote)" "$build/bin/example_pipeline"
step "example_shared_context" "$build/bin/example_shared_context"
step "pipeline.py, pyopencl (GPU half remote)" /usr/bin/python3 "$root/examples/pipeline.py"
VALMO_POCLD_PID=$server_pid step "pocld killed in the middle of a run" "$build/bin/remote_faults"
sed 's/^/  /' "$work/out"
stop_server  # killed by the test; reaped here
start_server
step "pocld restarted: example_pipeline in a new process" "$build/bin/example_pipeline"
step "pocld restarted: pipeline.py in a new process" /usr/bin/python3 "$root/examples/pipeline.py"
exit "$failed"
