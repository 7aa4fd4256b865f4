#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the main job need.
set -euo pipefail
PACKAGES=(
  cmake g++ make pkg-config dpkg-dev
  opencl-c-headers ocl-icd-libopencl1 ocl-icd-opencl-dev clinfo pocl-opencl-icd
  libgtest-dev libgmock-dev libbenchmark-dev gnuplot-nox clang-format
  python3-pyopencl python3-numpy iproute2
  g++-mingw-w64-x86-64-posix wine64
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
