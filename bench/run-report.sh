#!/usr/bin/env bash
# Builds the Release configuration, runs every benchmark program and writes
# bench/report/REPORT.md (medians and ratios) and bench/report/growth.png.
# Environment: BENCH_REPETITIONS (default 15), BENCH_MIN_TIME seconds per repetition
# (default 0.1), BENCH_DEVICE_COUNTS (default "1 2 4 8 16 32 64"), BENCH_SKIP_BUILD=1 (use the
# existing build), BENCH_BUILD_DIR (default build/release), BENCH_CALLGRIND=0 (no instruction
# counts). A program that fails leaves its
# rows out of the report; the script then exits non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${BENCH_REPETITIONS:-15}
min_time=${BENCH_MIN_TIME:-0.1}
counts=${BENCH_DEVICE_COUNTS:-"1 2 4 8 16 32 64"}

if [ "${BENCH_SKIP_BUILD:-0}" != 1 ]; then
  "$root/tools/build.sh" release
fi
build=${BENCH_BUILD_DIR:-$root/build/release}
bin="$build/bin"
results="$build/bench-results"
report="$root/bench/report"
rm -rf "$results"
mkdir -p "$results" "$report"

common=(--benchmark_repetitions="$reps" --benchmark_min_time="$min_time"
        --benchmark_report_aggregates_only=true --benchmark_out_format=json)
run() {  # run <program> <output name> [args...]
  local program=$1 name=$2
  shift 2
  echo "== $program -> $name.json" >&2
  if ! "$bin/$program" "${common[@]}" --benchmark_out="$results/$name.json" "$@" >"$results/$name.txt" \
       2>"$results/$name.err"; then
    local reason
    reason=$(grep -h -m 3 -o "ERROR OCCURRED: .*\|set-up: .*" "$results/$name.txt" "$results/$name.err" | sort -u | head -n 3 | paste -sd';' -)
    echo "$program ($name) failed: ${reason:-exit status, see $name.err}" | tee -a "$results/failures.txt" >&2
  fi
}

commit=$(python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1]); import make_report; print(make_report.git_commit(sys.argv[2]))' \
  "$root/bench" "$root")
printf '{"repetitions": %s, "min_time": %s, "load": "%s", "commit": "%s", "date": "%s"}\n' "$reps" "$min_time" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$commit" "$(date -u '+%Y-%m-%d %H:%M UTC')" >"$results/meta.json"

run bench_calls calls --benchmark_enable_random_interleaving=true
run bench_threads threads --benchmark_enable_random_interleaving=true
run bench_latency latency --benchmark_enable_random_interleaving=true
# Cross-backend hand-offs: the GPU engine local (in place, then with the host-sync mode a
# remote engine needs), then served by pocld on loopback when a remote engine is built here.
run bench_handoff handoff
TARNIX_ENGINE_HOST_SYNC=1 run bench_handoff handoff-hostsync
echo "== bench_handoff -> handoff-remote.json (GPU engine served by pocld)" >&2
if ! "$root/tests/remote/run-remote.sh" --run "$build" "$bin/bench_handoff" "${common[@]}" \
     --benchmark_out="$results/handoff-remote.json" >"$results/handoff-remote.txt" 2>"$results/handoff-remote.err"; then
  echo "bench_handoff (handoff-remote) failed, see handoff-remote.err" | tee -a "$results/failures.txt" >&2
elif grep -m1 "^remote engine: skipped" "$results/handoff-remote.txt" >"$results/handoff-remote.skipped"; then
  cat "$results/handoff-remote.skipped" >&2
else
  rm -f "$results/handoff-remote.skipped"
fi
# Sizes grow in registration order here (live contexts accumulate): no interleaving.
run bench_growth growth
for n in $counts; do
  TARNIX_DEVICES=$(yes gpu | head -n "$n" | paste -sd, -) run bench_devices "devices-$n"
done

# Instruction counts per call (deterministic on a loaded machine); BENCH_CALLGRIND=0 skips.
if [ "${BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  echo "== callgrind instruction counts" >&2
  python3 "$root/bench/callgrind_calls.py" "$bin/bench_calls" "$results" || echo "callgrind counts failed" >&2
  rm -f "$results"/callgrind.*.*
fi

python3 "$root/bench/make_report.py" "$results" "$report"
mkdir -p "$report/raw"
rm -f "$report/raw/"*.json
cp "$results"/*.json "$report/raw/"
echo "wrote $report/REPORT.md and $report/growth.png" >&2
if [ -s "$results/failures.txt" ]; then
  exit 1
fi
