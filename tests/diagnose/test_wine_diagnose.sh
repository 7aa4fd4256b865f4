#!/bin/sh
# valmo-diagnose.exe under Wine, in a prefix of its own: the machine registry names a CPU
# runtime folder without quellor64.dll and the Khronos loader's key registers the runtime.
# The report names the registry value read, the path tried, the system's error, and the
# platform with the GPU backend's device; the JSON parses.
# Usage: test_wine_diagnose.sh <wine-run.sh> <prefix> <valmo-diagnose.exe>
set -eu
wine_run=$1
prefix=$2
program=$3
export WINEPREFIX="$prefix"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
# A fresh prefix each run, and its server stopped at the end.
"$wineserver" -k 2>/dev/null || true
rm -rf "$prefix" "$prefix.lock"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine_run" "$prefix"
cpu_path='C:\valmo-no-cpu-runtime'
"$wine_run" "$prefix" reg add 'HKLM\SOFTWARE\Valmo\OpenCL' /v cpu_path /t REG_SZ /d "$cpu_path" /f >/dev/null 2>&1
runtime="Z:$(dirname "$program" | sed 's|/|\\|g')\\valmo_opencl64.dll"
"$wine_run" "$prefix" reg add 'HKLM\SOFTWARE\Khronos\OpenCL\Vendors' /v "$runtime" /t REG_DWORD /d 0 /f >/dev/null 2>&1

out=$prefix.out
status=0
"$wine_run" "$prefix" "$program" | tr -d '\r' >"$out.txt" || status=$?
cat "$out.txt"
[ $status -eq 0 ] || fail "valmo-diagnose.exe exits with $status"
grep -qF "cpu_path = \"$cpu_path\"" "$out.txt" || fail "the registry value read is not named"
grep -qF "FAIL  load $cpu_path\\bin\\x64\\quellor64.dll (plain load): error 126" "$out.txt" ||
    fail "the CPU DLL's path and the system's error are not named"
grep -qF "[cpu-path-missing] backend CPU" "$out.txt" || fail "the missing folder is not explained"
grep -q "device 0: GPU" "$out.txt" || fail "the GPU device is not listed"

"$wine_run" "$prefix" "$program" --json | tr -d '\r' >"$out.json" || true
python3 - "$out.json" "$cpu_path" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
assert report["registry"]["cpu_path"] == sys.argv[2], report["registry"]
assert report["registry"]["source"] == "HKEY_LOCAL_MACHINE\\SOFTWARE\\Valmo\\OpenCL", report["registry"]
cpu = report["backends"][0]
assert cpu["load"]["path"] == sys.argv[2] + "\\bin\\x64\\quellor64.dll", cpu["load"]
assert not cpu["load"]["loaded"] and cpu["outcome"] == "skipped", cpu
assert report["backends"][1]["load"]["loaded"], report["backends"][1]
assert report["registration"]["registered"], report["registration"]
assert [d["type"] for d in report["platform"]["devices"]] == ["GPU"], report["platform"]
assert report["exit_status"] == 0
PY
echo "Wine test passed"
