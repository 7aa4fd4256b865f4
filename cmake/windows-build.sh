#!/bin/sh
# Cross-builds the Windows x64 DLLs with MinGW-w64 and runs the Windows tests under Wine.
#
# Usage: cmake/windows-build.sh [build dir] [-- ctest arguments...]
#   build dir     default build/windows (relative to the source tree)
#   VALMO_JOBS    parallel build and test jobs (default: number of cores)
#   VALMO_WINDOWS_TESTS=0   build only
#
# Steps: GoogleTest from /usr/src/googletest is built once with the toolchain into
# <build dir>/gtest; the project is configured with cmake/mingw-w64-x86_64.cmake and built;
# the exports of valmo_opencl64.dll are checked by a test; then a fresh Wine prefix
# (<build dir>/wineprefix, booted once, about 7 s) serves every test of this run, with
# WINEDEBUG=-all. Exits non-zero when the build or a test fails.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=build/windows
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    build_dir=$1
    shift
fi
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
case $build_dir in
    /*) ;;
    *) build_dir=$source_dir/$build_dir ;;
esac
jobs=${VALMO_JOBS:-$(nproc)}
toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake

gtest_dir=$build_dir/gtest
if [ ! -f "$gtest_dir/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "== GoogleTest for MinGW-w64"
    cmake -S /usr/src/googletest -B "$build_dir/gtest-build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest_dir" -Dgtest_force_shared_crt=OFF >/dev/null
    cmake --build "$build_dir/gtest-build" -j "$jobs" >/dev/null
    cmake --install "$build_dir/gtest-build" >/dev/null
fi

echo "== configure $build_dir"
cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$gtest_dir" -DGTest_DIR="$gtest_dir/lib/cmake/GTest" \
    -DVALMO_BUILD_BENCH=OFF -DVALMO_WERROR=ON >/dev/null
echo "== build"
cmake --build "$build_dir" -j "$jobs"

[ "${VALMO_WINDOWS_TESTS:-1}" = "0" ] && exit 0

echo "== tests under Wine"
WINEPREFIX=$build_dir/wineprefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
"$source_dir/cmake/wine-run.sh" "$WINEPREFIX"
status=0
(cd "$build_dir" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
