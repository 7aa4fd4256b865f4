#!/bin/sh
# The Debian package: built by CPack from this build tree, its control fields and file list
# read from the .deb, then unpacked into a throw-away root and used from there with no
# variable but a vendors directory pointing into that root: clinfo lists the platform and
# valmo-diagnose, the packaged one, finds everything inside the root.
# Usage: test_package.sh <build dir> <cpack>
set -eu
build=$1
cpack=$2
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/valmo-opencl_*.deb)
echo "package: $deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = valmo-opencl ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
for dependency in ocl-icd-libopencl1 pocl-opencl-icd libc6 libstdc++6; do
    echo "$depends" | grep -q "\(^\|, \)$dependency\( \|,\|$\)" || fail "Depends lacks $dependency: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/OpenCL/vendors/valmo.icd ||
    fail "the vendors file is not a conffile"

# File list: the runtime, both stand-ins, the program and the vendors file, in the system's places.
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for file in ./usr/lib/libvalmo_opencl.so ./usr/lib/libquellor64.so ./usr/lib/libtarnix64.so \
    ./usr/bin/valmo-diagnose ./etc/OpenCL/vendors/valmo.icd; do
    grep -qx "$file" "$work/files" || { cat "$work/files" >&2; fail "missing $file"; }
done
[ "$(grep -c -v '/$' "$work/files")" -eq 5 ] || { cat "$work/files" >&2; fail "unexpected files"; }
icd=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/OpenCL/vendors/valmo.icd)
[ "$icd" = /usr/lib/libvalmo_opencl.so ] || fail "valmo.icd names '$icd'"

# Unpacked into a throw-away root, with a vendors file naming the root's runtime.
root=$work/root
dpkg -x "$deb" "$root"
mkdir -p "$work/vendors"
echo "$root/usr/lib/libvalmo_opencl.so" >"$work/vendors/valmo.icd"
run() {
    env -u LD_LIBRARY_PATH -u LD_PRELOAD OCL_ICD_VENDORS="$work/vendors" \
        VALMO_REGISTRY_FILE="$work/no-registry" TMPDIR="$work" "$@"
}
run clinfo --list >"$work/clinfo" 2>&1 || true
cat "$work/clinfo"
grep -q "^Platform #0: Valmo(R) OpenCL" "$work/clinfo" || fail "clinfo does not list the platform"
grep -q "^ +-- Device #0: Tarnix" "$work/clinfo" || fail "the GPU device is not first"
grep -q "Device #1: Quellor" "$work/clinfo" || fail "the CPU device is missing"

status=0
run "$root/usr/bin/valmo-diagnose" >"$work/diagnose.txt" || status=$?
cat "$work/diagnose.txt"
[ $status -eq 0 ] || fail "valmo-diagnose exits with $status"
grep -q "loaded $root/usr/lib/libquellor64.so" "$work/diagnose.txt" || fail "the CPU backend is not the root's"
grep -q "loaded $root/usr/lib/libtarnix64.so" "$work/diagnose.txt" || fail "the GPU backend is not the root's"
echo "package test passed"
