#!/usr/bin/env python3
"""Turns the JSON output of the benchmark programs into bench/report/REPORT.md and growth.png.

Usage: make_report.py RESULTS_DIR REPORT_DIR
RESULTS_DIR holds calls.json, threads.json, latency.json, handoff*.json, growth.json and devices-<n>.json (one per
device count). Every figure is the median over the repetitions; ratios are runtime / direct.
"""
import json
import math
import os
import re
import subprocess
import sys
from datetime import datetime, timezone

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# Per-call cases: (benchmark name, what is measured, target ratio or None).
CALLS = [
    ("DeviceInfoType", "clGetDeviceInfo(CL_DEVICE_TYPE)", 3.0),
    ("PlatformInfoName", "clGetPlatformInfo(CL_PLATFORM_NAME)", 3.0),
    ("PassThroughContextInfo", "pass-through clGetContextInfo(CL_CONTEXT_NUM_DEVICES)", 3.0),
    ("PassThroughRetainRelease", "pass-through clRetainContext + clReleaseContext", 3.0),
    ("MarkerNoWait", "shared queue: marker, empty wait list", 1.1),
    ("MarkerSameBackendEvent", "shared queue: marker, 1 same-backend event", 1.1),
    ("MarkerBridgedEvent", "shared queue: marker, 1 other-backend event (bridge) [direct: 1 same-backend event]", 1.5),
    ("Marker8MixedEvents", "shared queue: marker, 4 same + 4 other-backend events [direct: 8 same-backend]", 1.5),
    ("WriteBuffer64NonBlocking", "shared queue: clEnqueueWriteBuffer 64 B, non-blocking", 1.1),
    ("WriteBuffer64Blocking", "shared queue: clEnqueueWriteBuffer 64 B, blocking", 1.1),
    ("BufferCreateRelease", "4 KiB buffer create + release: shared context of 2 backends [direct: one buffer in each backend]", None),
    ("KernelRunFinish", "shared queue: trivial kernel clEnqueueNDRangeKernel + clFinish", 1.1),
    ("SetKernelArgBuffer", "clSetKernelArg with a buffer on a kernel of 2 backends [direct: on one kernel in each backend]", 2.0),
]


# Thread-scaling cases of bench_threads: (benchmark name, label, least runtime / direct ratio at 8 threads).
THREAD_CASES = [
    ("DeviceInfoType", "clGetDeviceInfo", 0.95),
    ("PassThroughContextInfo", "pass-through clGetContextInfo", 0.95),
    ("SharedContextMarkers", "shared-context markers", 0.95),
    ("GetDeviceIDs", "clGetDeviceIDs", None),
]
THREAD_COUNTS = (1, 2, 4, 8)


def load(path):
    """run name -> {'ns': median real time in ns, 'cv': cv of real time, 'items': items/s, counters}."""
    if not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "aggregate":
            continue
        name = b["run_name"]
        entry = runs.setdefault(name, {})
        agg = b.get("aggregate_name")
        scale = UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
        if agg == "median":
            entry["ns"] = b["real_time"] * scale
            entry["cpu_ns"] = b["cpu_time"] * scale
            for key, value in b.items():
                if key in ("items_per_second", "devices", "events", "contexts"):
                    entry[key] = value
        elif agg == "cv":
            entry["cv"] = b["real_time"]
    return runs, data.get("context", {})


def fmt_ns(ns):
    if ns is None:
        return "—"
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e4:
        return "%.1f µs" % (ns / 1e3)
    return "%.0f ns" % ns if ns >= 100 else "%.1f ns" % ns


def fmt_rate(per_second):
    if per_second is None:
        return "—"
    if per_second >= 1e6:
        return "%.1f M" % (per_second / 1e6) if per_second >= 1e8 else "%.2f M" % (per_second / 1e6)
    return "%.1f k" % (per_second / 1e3)


def fmt_ratio(r):
    return "—" if r is None else "%.2f×" % r


def fmt_cv(entry):
    cv = entry.get("cv") if entry else None
    return "—" if cv is None else "%.0f%%" % (cv * 100)


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def ns_of(runs, name):
    e = runs.get(name)
    return e.get("ns") if e else None


def fit(xs, ys, f):
    """Least squares y = a + b f(x); returns (a, b, r2)."""
    fx = [f(x) for x in xs]
    n = len(xs)
    mx = sum(fx) / n
    my = sum(ys) / n
    sxx = sum((v - mx) ** 2 for v in fx)
    if sxx == 0:
        return my, 0.0, 0.0
    b = sum((fx[i] - mx) * (ys[i] - my) for i in range(n)) / sxx
    a = my - b * mx
    ss_tot = sum((y - my) ** 2 for y in ys)
    ss_res = sum((ys[i] - a - b * fx[i]) ** 2 for i in range(n))
    r2 = 1.0 - ss_res / ss_tot if ss_tot > 0 else 1.0
    return a, b, r2


def growth_verdict(xs, ys, unit, expected=None):
    """Describes how ys grow with xs: flat, logarithmic or linear (better least-squares fit), and
    whether that matches the expected shape ("log": flat or logarithmic; "linear")."""
    text, shape = growth_shape(xs, ys, unit)
    if expected is None or shape is None:
        return text
    ok = shape in ("flat", "log") if expected == "log" else shape == "linear"
    return text + (" — matches the expected %s growth" if ok else " — does NOT match the expected %s growth") % (
        "logarithmic" if expected == "log" else "linear")


def extra_verdict(xs, runtime, direct, unit, expected):
    """Growth of the runtime's extra time over the direct call: the part the runtime's own data
    structures add, with the backend's own growth taken out."""
    pts = [(x, a - b) for x, a, b in zip(xs, runtime, direct) if a is not None and b is not None]
    if len(pts) < 3:
        return "not enough points"
    xs = [p[0] for p in pts]
    ds = [p[1] for p in pts]
    span = "runtime's extra over direct %s→%s: %s → %s" % (xs[0], xs[-1], fmt_ns(ds[0]), fmt_ns(ds[-1]))
    if abs(ds[-1] - ds[0]) < max(10.0, 0.3 * abs(ds[0])):
        shape, text = "flat", "flat"
    else:
        la, lb, lr2 = fit(xs, ds, lambda x: math.log2(x))
        na, nb, nr2 = fit(xs, ds, lambda x: float(x))
        if nr2 >= lr2:
            shape, text = "linear", "linear fit %.2f ns per %s (R² %.3f; log fit R² %.3f)" % (nb, unit, nr2, lr2)
        else:
            shape, text = "log", "logarithmic fit %.1f ns per doubling (R² %.3f; linear fit R² %.3f)" % (lb, lr2, nr2)
    ok = shape in ("flat", "log") if expected == "log" else shape == "linear"
    return "%s; %s — %s the expected %s growth" % (
        span, text, "matches" if ok else "does NOT match", "logarithmic" if expected == "log" else "linear")


def growth_shape(xs, ys, unit):
    pts = [(x, y) for x, y in zip(xs, ys) if y is not None]
    if len(pts) < 3:
        return "not enough points", None
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    growth = ys[-1] / ys[0] if ys[0] else float("inf")
    la, lb, lr2 = fit(xs, ys, lambda x: math.log2(x))
    na, nb, nr2 = fit(xs, ys, lambda x: float(x))
    span = "%s→%s: %s → %s (×%.2f)" % (xs[0], xs[-1], fmt_ns(ys[0]), fmt_ns(ys[-1]), growth)
    if growth < 1.3:
        return span + "; flat", "flat"
    if nr2 >= lr2:
        return span + "; linear fit %.2f ns per %s (R² %.3f; log fit R² %.3f)" % (nb, unit, nr2, lr2), "linear"
    return span + "; logarithmic fit %.1f ns per doubling (R² %.3f; linear fit R² %.3f)" % (lb, lr2, nr2), "log"


def git_commit(root):
    """Short commit of the tree, with a note of uncommitted changes outside bench/."""
    try:
        commit = subprocess.check_output(["git", "-C", root, "rev-parse", "--short", "HEAD"], text=True).strip()
        status = subprocess.check_output(["git", "-C", root, "status", "--porcelain", "--untracked-files=no"],
                                         text=True)
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    changed = [line for line in status.splitlines() if line[3:] and not line[3:].startswith("bench/")]
    return commit + (" with %d uncommitted changes outside bench/" % len(changed) if changed else "")


def series_verdicts(w, xs, rows, unit, series):
    """Writes the growth verdict of each (label, column, direct column, expected growth) series; a series
    with a direct column is judged on its extra time over the direct call, one without on itself."""
    for label, col, base, expected in series:
        w("- " + label + ": " + growth_verdict(xs, [r[col] for r in rows], unit, expected if base is None else None))
        if base is not None:
            w("  - " + extra_verdict(xs, [r[col] for r in rows], [r[base] for r in rows], unit, expected))


def main():
    results, report_dir = sys.argv[1], sys.argv[2]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    meta = {}
    meta_path = os.path.join(results, "meta.json")
    if os.path.exists(meta_path):
        with open(meta_path) as f:
            meta = json.load(f)

    calls, ctx = load(os.path.join(results, "calls.json"))
    latency, _ = load(os.path.join(results, "latency.json"))
    growth, _ = load(os.path.join(results, "growth.json"))
    devices = {}
    for name in os.listdir(results):
        m = re.match(r"devices-(\d+)\.json$", name)
        if m:
            devices[int(m.group(1))], _ = load(os.path.join(results, name))
    out = []
    w = out.append
    w("# Benchmark report")
    w("")
    w("Generated by `bench/run-report.sh` on %s from commit %s (Release build, `build/release`)." %
      (meta.get("date") or datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
       meta.get("commit") or git_commit(root)))
    w("Machine: %s CPUs at %s MHz, load average at start %s." %
      (ctx.get("num_cpus", "?"), ctx.get("mhz_per_cpu", "?"), meta.get("load", "?")))
    w("Method: Google Benchmark, %s repetitions of at least %s s each; every figure is the median of the "
      "repetitions, cv is the coefficient of variation of the repetitions. The per-call and latency programs "
      "run with random interleaving, so runtime and direct cases alternate in time. Ratios are runtime / direct." %
      (meta.get("repetitions", "?"), meta.get("min_time", "?")))
    w("")
    w("Paths: *runtime* = application → ICD loader (ocl-icd) → `libvalmo_opencl.so` → stand-in → PoCL; "
      "*direct* = application → ICD loader → stand-in → PoCL.")
    if ctx.get("direct_path"):
        w("The direct stand-in is a copy of the stand-in library under another file name, registered as its own "
          "ICD: a separate library instance with its own, unpatched dispatch tables (the original file, loaded by "
          "the runtime, has its device and context slots patched to the runtime). Checked at start-up: %s." %
          ctx["direct_path"])
    failures_path = os.path.join(results, "failures.txt")
    if os.path.exists(failures_path):
        with open(failures_path) as f:
            failed = [line.strip() for line in f if line.strip()]
        if failed:
            w("")
            w("**Incomplete run**: " + "; ".join(failed) + ". Their rows are missing or partial.")
    w("")

    # 1. Per-call overhead.
    w("## 1. Per-call overhead")
    w("")
    w("Wall-clock time per call on the calling thread. Enqueue benchmarks release each returned event and drain "
      "the queue every 256 commands with the timer stopped. *CPU ratio*: the same ratio on the calling thread's "
      "CPU time (differs where a call waits, as the blocking write does).")
    w("")
    cg = {}
    cg_path = os.path.join(results, "callgrind.json")
    if os.path.exists(cg_path):
        with open(cg_path) as f:
            cg = json.load(f)
        w("*Instructions*: instructions executed per call on the calling thread (callgrind, loader and backend "
          "included, clFinish excluded), runtime / direct; unlike time they do not depend on the machine's load.")
        w("")
    w("| call | runtime | direct | ratio | target | CPU ratio | instructions runtime / direct | instruction ratio "
      "| runtime cv | direct cv |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for key, label, target in CALLS:
        rt = calls.get("Calls/%s/runtime" % key)
        di = calls.get("Calls/%s/direct" % key)
        r = ratio(rt and rt.get("ns"), di and di.get("ns"))
        rc = ratio(rt and rt.get("cpu_ns"), di and di.get("cpu_ns"))
        mark = ""
        if target is not None and r is not None:
            mark = " ✓" if r <= target else " ✗"
        ci = cg.get(key, {})
        ir_rt, ir_di = ci.get("runtime"), ci.get("direct")
        ri = ratio(ir_rt, ir_di)
        imark = ""
        if target is not None and ri is not None:
            imark = " ✓" if ri <= target else " ✗"
        w("| %s | %s | %s | %s%s | %s | %s | %s | %s%s | %s | %s |" % (
            label, fmt_ns(rt and rt.get("ns")), fmt_ns(di and di.get("ns")), fmt_ratio(r), mark,
            "≤ %.1f×" % target if target else "—", fmt_ratio(rc),
            "%.0f / %.0f" % (ir_rt, ir_di) if ir_rt and ir_di else "—", fmt_ratio(ri), imark, fmt_cv(rt), fmt_cv(di)))
    w("")

    # 2. Latency.
    w("## 2. Latency of a dependency")
    w("")
    w("User event → marker A → marker B (B waits on A's event); time from `clSetUserEventStatus` to the return of "
      "`clWaitForEvents` on B.")
    w("")
    w("| chain | median | cv | vs. direct same-backend |")
    w("|---|---:|---:|---:|")
    base = ns_of(latency, "Latency/SameBackend/direct/manual_time")
    for key, label in (("CrossBackend/runtime", "shared context: A on CPU backend, B on GPU backend (bridged)"),
                       ("SameBackend/runtime", "shared context: A and B on two GPU-backend queues"),
                       ("SameBackend/direct", "direct stand-in: A and B on two queues")):
        e = latency.get("Latency/%s/manual_time" % key)
        w("| %s | %s | %s | %s |" % (label, fmt_ns(e and e.get("ns")), fmt_cv(e),
                                     fmt_ratio(ratio(e and e.get("ns"), base))))
    w("")

    # 2b. Hand-offs with the GPU engine local and remote.
    handoff, _ = load(os.path.join(results, "handoff.json"))
    handoff_sync, _ = load(os.path.join(results, "handoff-hostsync.json"))
    handoff_remote, _ = load(os.path.join(results, "handoff-remote.json"))
    skipped_path = os.path.join(results, "handoff-remote.skipped")
    w("### Cross-backend hand-off: GPU engine local or served by pocld")
    w("")
    w("Shared context, a CPU-backend kernel and then a GPU-backend kernel waiting on it (`bench_handoff`); time "
      "from the first enqueue to the end of the wait for the GPU kernel. *local*: the GPU stand-in over local "
      "PoCL, in place; *local, host-sync*: the same with `TARNIX_ENGINE_HOST_SYNC=1` (the stand-in writes the "
      "buffer to its engine before the GPU kernel and reads it back after); *remote*: the GPU stand-in over "
      "PoCL's remote client, in host-sync mode, served by `pocld` on 127.0.0.1 (which serves Debian's PoCL), "
      "`tests/remote/run-remote.sh --run`.")
    if os.path.exists(skipped_path):
        with open(skipped_path) as f:
            w("Remote column: " + f.read().strip() + ".")
    w("")
    w("| hand-off | local | cv | local, host-sync | cv | remote on loopback | cv | remote / local |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|")
    for key, label in (("Dependency", "CPU kernel → GPU kernel, 4 KiB buffer"),
                       ("GpuAlone", "GPU kernel alone, 4 KiB buffer (reference)"),
                       ("Buffer64MiB", "CPU kernel writes 64 MiB → GPU kernel updates it")):
        name = "Handoff/%s/manual_time" % key
        a, b, c = handoff.get(name), handoff_sync.get(name), handoff_remote.get(name)
        w("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            label, fmt_ns(a and a.get("ns")), fmt_cv(a), fmt_ns(b and b.get("ns")), fmt_cv(b),
            fmt_ns(c and c.get("ns")), fmt_cv(c), fmt_ratio(ratio(c and c.get("ns"), a and a.get("ns")))))
    w("")

    # 3. Growth.
    w("## 3. How cost grows")
    w("")
    dev_counts = sorted(devices)
    dev_rows = []
    if dev_counts:
        w("### Devices (TARNIX_DEVICES=gpu,…; one process per count; the runtime also has the CPU device)")
        w("")
        w("| GPU stand-in devices | clGetDeviceIDs runtime | direct | ratio | clGetDeviceInfo runtime (cycling) | direct | ratio |")
        w("|---:|---:|---:|---:|---:|---:|---:|")
        for n in dev_counts:
            d = devices[n]
            a = ns_of(d, "Devices/GetDeviceIDs/runtime")
            b = ns_of(d, "Devices/GetDeviceIDs/direct")
            c = ns_of(d, "Devices/DeviceInfo/runtime")
            e = ns_of(d, "Devices/DeviceInfo/direct")
            dev_rows.append((n, a, b, c, e))
            w("| %d | %s | %s | %s | %s | %s | %s |" % (n, fmt_ns(a), fmt_ns(b), fmt_ratio(ratio(a, b)),
                                                       fmt_ns(c), fmt_ns(e), fmt_ratio(ratio(c, e))))
        w("")
        xs = [r[0] for r in dev_rows]
        w("A runtime series that reaches the backend is followed by the growth of its extra time over the direct "
          "call, which takes the backend's own growth out; the expectation is judged on that. `clGetDeviceIDs` is "
          "answered by the runtime alone, so its own series is judged.")
        w("")
        w("Expected: `clGetDeviceIDs` walks the root devices and writes every device (linear); `clGetDeviceInfo` "
          "makes one lookup among the root devices (a scan up to 8 devices, then halving: nearly flat).")
        w("")
        series_verdicts(w, xs, dev_rows, "device", [
            ("clGetDeviceIDs through the runtime", 1, None, "linear"),
            ("clGetDeviceIDs direct", 2, None, None),
            ("clGetDeviceInfo through the runtime", 3, 4, "log"),
            ("clGetDeviceInfo direct", 4, None, None),
        ])
        w("")

    wl = sorted({int(n.rsplit("/", 1)[1]) for n in growth if n.startswith("Growth/WaitList")})
    wl_rows = []
    if wl:
        w("### Wait-list translation (marker on the shared GPU queue with N completed events)")
        w("")
        w("| events | same-backend (runtime) | other-backend (runtime, bridge) | direct | same ratio | bridge ratio |")
        w("|---:|---:|---:|---:|---:|---:|")
        for n in wl:
            a = ns_of(growth, "Growth/WaitListSame/runtime/%d" % n)
            b = ns_of(growth, "Growth/WaitListForeign/runtime/%d" % n)
            c = ns_of(growth, "Growth/WaitListSame/direct/%d" % n)
            wl_rows.append((n, a, b, c))
            w("| %d | %s | %s | %s | %s | %s |" % (n, fmt_ns(a), fmt_ns(b), fmt_ns(c), fmt_ratio(ratio(a, c)),
                                                  fmt_ratio(ratio(b, c))))
        w("")
        xs = [r[0] for r in wl_rows]
        w("Expected: linear in the number of events (each is looked at and passed on; each other-backend event "
          "gets one completion callback, all of them share one bridge user event).")
        w("")
        series_verdicts(w, xs, wl_rows, "event", [
            ("same-backend events through the runtime", 1, 3, "linear"),
            ("other-backend events through the runtime", 2, 3, "linear"),
            ("direct", 3, None, None),
        ])
        w("")

    cx = sorted({int(n.rsplit("/", 1)[1]) for n in growth if n.startswith("Growth/ContextInfo")})
    cx_rows = []
    if cx:
        w("### Lookups with many live pass-through contexts")
        w("")
        w("*cycling*: each call queries the next of the live contexts (lookups miss the caches as a real "
          "application's would); *one context*: every call queries the same context (the lookup path stays cached, "
          "which shows the cost of the lookup itself).")
        w("")
        w("| live contexts | clGetContextInfo runtime (cycling) | direct | ratio | clGetContextInfo runtime (one context) "
          "| direct | ratio | clGetDeviceInfo runtime | direct | ratio |")
        w("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for n in cx:
            a = ns_of(growth, "Growth/ContextInfo/runtime/%d" % n)
            b = ns_of(growth, "Growth/ContextInfo/direct/%d" % n)
            c = ns_of(growth, "Growth/DeviceInfo/runtime/%d" % n)
            e = ns_of(growth, "Growth/DeviceInfo/direct/%d" % n)
            f1 = ns_of(growth, "Growth/ContextInfoOne/runtime/%d" % n)
            f2 = ns_of(growth, "Growth/ContextInfoOne/direct/%d" % n)
            cx_rows.append((n, a, b, c, e, f1, f2))
            w("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                n, fmt_ns(a), fmt_ns(b), fmt_ratio(ratio(a, b)), fmt_ns(f1), fmt_ns(f2), fmt_ratio(ratio(f1, f2)),
                fmt_ns(c), fmt_ns(e), fmt_ratio(ratio(c, e))))
        w("")
        xs = [r[0] for r in cx_rows]
        w("Expected: one lookup in the context map's hash index per call (flat; the index grows with the live "
          "contexts); the device query does not touch the context map (flat).")
        w("")
        series_verdicts(w, xs, cx_rows, "context", [
            ("clGetContextInfo through the runtime", 1, 2, "log"),
            ("clGetContextInfo direct", 2, None, None),
            ("clGetContextInfo through the runtime, one context", 5, 6, "log"),
            ("clGetContextInfo direct, one context", 6, None, None),
            ("clGetDeviceInfo through the runtime", 3, 4, "log"),
        ])
        w("")
        w("The one-context figures show the lookup itself (its path stays in cache). The cycling figures add the "
          "cache misses of the index slot (and of the backend's own records) once they no longer fit in the caches: "
          "compare the runtime's extra time over the direct call at each size.")
        w("")

    # 4. Threads.
    threads, _ = load(os.path.join(results, "threads.json"))
    th_rows = []
    for t in THREAD_COUNTS:
        row = [t]
        for key, _, _ in THREAD_CASES:
            for path in ("runtime", "direct"):
                e = threads.get("Threads/%s/%s/real_time/threads:%d" % (key, path, t))
                row.append(e.get("items_per_second") if e else None)
        if any(v is not None for v in row[1:]):
            th_rows.append(tuple(row))
    if th_rows:
        w("## 4. Threads: the same call from 1 to 8 threads at once")
        w("")
        w("Throughput of all threads together (calls per second; M = million, k = thousand), from "
          "`bench_threads`. The device and context queries name the same device or context from every thread, as "
          "the threads of one application do. Markers: each thread enqueues markers (empty wait list, event "
          "released) alternately on a pair of queues of its own, one per backend, of one shared context [direct: "
          "a GPU queue and a CPU queue of the two stand-in copies' own contexts]; the queues are drained every 256 "
          "markers with the timer stopped. `clGetDeviceIDs` is answered by the runtime from its own records and by "
          "the stand-in from its list. *ratio* = runtime / direct throughput; the target holds at 8 threads.")
        w("")
        w("| threads | " + " | ".join("%s runtime | direct | ratio" % label for _, label, _ in THREAD_CASES) + " |")
        w("|---:|" + "---:|---:|---:|" * len(THREAD_CASES))
        for row in th_rows:
            cells = []
            for i, (_, _, target) in enumerate(THREAD_CASES):
                rt, di = row[1 + 2 * i], row[2 + 2 * i]
                r = ratio(rt, di)
                mark = ""
                if target is not None and r is not None and row[0] == THREAD_COUNTS[-1]:
                    mark = " ✓" if r >= target else " ✗"
                cells += [fmt_rate(rt), fmt_rate(di), fmt_ratio(r) + mark]
            w("| %d | %s |" % (row[0], " | ".join(cells)))
        w("")
        first, last = th_rows[0], th_rows[-1]
        w("Scaling, throughput at %d threads / at %d thread: " % (last[0], first[0]) + "; ".join(
            "%s runtime %s, direct %s" % (label, fmt_ratio(ratio(last[1 + 2 * i], first[1 + 2 * i])),
                                          fmt_ratio(ratio(last[2 + 2 * i], first[2 + 2 * i])))
            for i, (_, label, _) in enumerate(THREAD_CASES)) + ".")
        targets = ["%s ≥ %.2f" % (label, target) for _, label, target in THREAD_CASES if target is not None]
        w("")
        w("Targets at %d threads (runtime / direct throughput): %s." % (THREAD_COUNTS[-1], ", ".join(targets)))
        w("")

    w("![growth curves](growth.png)")
    w("")
    if os.path.exists(os.path.join(report_dir, "ANALYSIS.md")):
        w("Where the overhead comes from, and proposed changes: [ANALYSIS.md](ANALYSIS.md).")
        w("")
    with open(os.path.join(report_dir, "REPORT.md"), "w") as f:
        f.write("\n".join(out))

    plot(results, report_dir, dev_rows, wl_rows, cx_rows, th_rows)


def write_dat(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join("NaN" if v is None else repr(v) for v in row) + "\n")


def plot(results, report_dir, dev_rows, wl_rows, cx_rows, th_rows):
    write_dat(os.path.join(results, "devices.dat"), dev_rows)
    write_dat(os.path.join(results, "waitlist.dat"), wl_rows)
    write_dat(os.path.join(results, "contexts.dat"), cx_rows)
    write_dat(os.path.join(results, "threads.dat"),
              [tuple([r[0]] + [ratio(r[1 + 2 * i], r[2 + 2 * i]) for i in range(len(THREAD_CASES))]) for r in th_rows])
    script = """
set terminal pngcairo size 1400,1000 font "sans,11"
set output '%(png)s'
set multiplot layout 2,2 title "Valmo(R) OpenCL: runtime vs. direct stand-in (medians)"
set grid
set key top left
set xlabel "GPU stand-in devices"
set xrange [0:*]
set ylabel "ns per call"
set title "Device enumeration and lookup"
plot '%(d)s/devices.dat' u 1:2 w lp lw 2 t 'clGetDeviceIDs runtime', '' u 1:3 w lp lw 2 t 'clGetDeviceIDs direct', \\
     '' u 1:4 w lp lw 2 t 'clGetDeviceInfo runtime', '' u 1:5 w lp lw 2 t 'clGetDeviceInfo direct'
set autoscale x
set logscale xy 2
set xlabel "events in the wait list"
set title "Wait-list translation (marker on shared GPU queue)"
set ylabel "µs per marker"
set format y "%%g"
plot '%(d)s/waitlist.dat' u 1:($2/1000) w lp lw 2 t 'same backend, runtime', '' u 1:($3/1000) w lp lw 2 t 'other backend (bridge), runtime', \\
     '' u 1:($4/1000) w lp lw 2 t 'direct'
set ylabel "ns per call"
unset logscale
set logscale x 10
set xlabel "live pass-through contexts"
set title "Lookups with many live contexts"
set yrange [0:*]
plot '%(d)s/contexts.dat' u 1:2 w lp lw 2 t 'clGetContextInfo runtime (cycling)', '' u 1:3 w lp lw 2 t 'clGetContextInfo direct (cycling)', \\
     '' u 1:6 w lp lw 2 t 'clGetContextInfo runtime (one)', '' u 1:7 w lp lw 2 t 'clGetContextInfo direct (one)', \\
     '' u 1:4 w lp lw 2 t 'clGetDeviceInfo runtime', '' u 1:5 w lp lw 2 t 'clGetDeviceInfo direct'
unset logscale
set xlabel "threads"
set ylabel "runtime / direct throughput"
set title "Throughput from concurrent threads, runtime / direct"
set xtics (1,2,4,8)
set yrange [0:*]
plot '%(d)s/threads.dat' u 1:2 w lp lw 2 t 'clGetDeviceInfo', '' u 1:3 w lp lw 2 t 'pass-through clGetContextInfo', \\
     '' u 1:4 w lp lw 2 t 'shared-context markers', '' u 1:5 w lp lw 2 t 'clGetDeviceIDs', 0.95 w l dt 2 lc rgb 'gray' t 'target 0.95'
unset multiplot
""" % {"png": os.path.join(report_dir, "growth.png"), "d": results}
    gp = os.path.join(results, "growth.gp")
    with open(gp, "w") as f:
        f.write(script)
    subprocess.run(["gnuplot", gp], check=True)


if __name__ == "__main__":
    main()
