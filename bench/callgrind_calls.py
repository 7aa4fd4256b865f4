#!/usr/bin/env python3
"""Instructions per call of the per-call benchmarks, counted by callgrind on the calling thread.

Usage: callgrind_calls.py BENCH_CALLS_BINARY RESULTS_DIR
Runs each Calls/<case>/<path> benchmark of bench_calls under valgrind --tool=callgrind with
collection switched on only inside the benchmark's body function, then divides the inclusive
instruction count of the OpenCL calls the body makes (clFinish excluded: it runs with the
timer stopped) by the number of iterations. Unlike wall-clock time this does not depend on
the load of the machine. Writes RESULTS_DIR/callgrind.json: {case: {path: instructions}}.
"""
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# case -> (body function, entry point counted, calls of it per iteration: runtime, direct)
CASES = {
    "DeviceInfoType": ("DeviceType", "clGetDeviceInfo", 1, 1),
    "PlatformInfoName": ("PlatformName", "clGetPlatformInfo", 1, 1),
    "PassThroughContextInfo": ("ContextInfo", "clGetContextInfo", 1, 1),
    "PassThroughRetainRelease": ("ContextRetainRelease", "clRetainContext", 1, 1),
    "MarkerNoWait": ("Marker", "clEnqueueMarkerWithWaitList", 1, 1),
    "MarkerSameBackendEvent": ("Marker", "clEnqueueMarkerWithWaitList", 1, 1),
    "MarkerBridgedEvent": ("Marker", "clEnqueueMarkerWithWaitList", 1, 1),
    "Marker8MixedEvents": ("Marker", "clEnqueueMarkerWithWaitList", 1, 1),
    "WriteBuffer64NonBlocking": ("Write64", "clEnqueueWriteBuffer", 1, 1),
    "WriteBuffer64Blocking": ("Write64", "clEnqueueWriteBuffer", 1, 1),
    "BufferCreateRelease": ("BufferCreateRelease", "clCreateBuffer", 1, 2),
}

BLOCK = re.compile(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\*\s+(.*)$")
CHILD = re.compile(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+>\s+(.*)\((\d[\d,]*)x\)")


def function_name(text):
    text = re.sub(r"\s*\[[^\]]*\]\s*$", "", text.strip())
    if text[:1] in "/?." and ":" in text:
        text = text.split(":", 1)[1]
    return text


def per_call(annotated, body, entry, per_iteration):
    """Instructions of the OpenCL calls made from `body`, per iteration."""
    total = 0
    entry_calls = 0
    inside = False
    for line in annotated.splitlines():
        m = BLOCK.match(line)
        if m:
            name = function_name(m.group(2))
            inside = re.search(r"::%s\(" % re.escape(body), name) is not None
            continue
        m = CHILD.match(line)
        if not (m and inside):
            continue
        callee = function_name(m.group(2))
        if not callee.startswith("cl") or callee.startswith("clFinish"):
            continue
        total += int(m.group(1).replace(",", ""))
        if callee == entry:
            entry_calls += int(m.group(3).replace(",", ""))
    if entry_calls == 0:
        return None
    return total / (entry_calls / per_iteration)


def run_case(binary, results, case, path):
    body, entry, rt_calls, di_calls = CASES[case]
    out = os.path.join(results, "callgrind.%s.%s" % (case, path))
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
           "--toggle-collect=*::%s(*" % body, binary,
           "--benchmark_filter=^Calls/%s/%s$" % (case, path),
           "--benchmark_min_time=0.3", "--benchmark_min_warmup_time=0"]
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    annotated = subprocess.run(["callgrind_annotate", "--threshold=100", "--inclusive=yes", "--tree=calling", out],
                               capture_output=True, text=True).stdout
    return per_call(annotated, body, entry, rt_calls if path == "runtime" else di_calls)


def main():
    binary, results = sys.argv[1], sys.argv[2]
    jobs = [(case, path) for case in CASES for path in ("runtime", "direct")]
    with ThreadPoolExecutor(max_workers=max(1, min(8, (os.cpu_count() or 2) // 2))) as pool:
        values = list(pool.map(lambda job: run_case(binary, results, *job), jobs))
    data = {}
    for (case, path), value in zip(jobs, values):
        data.setdefault(case, {})[path] = value
    with open(os.path.join(results, "callgrind.json"), "w") as f:
        json.dump(data, f, indent=1)


if __name__ == "__main__":
    main()
