# The Debian package valmo-opencl: the runtime, the stand-in backends and valmo-diagnose under
# /usr, and the ICD loader's vendors file /etc/OpenCL/vendors/valmo.icd naming the runtime.
#   cd build/release && cpack -G DEB     (or: cmake --build build/release --target package)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME valmo-opencl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Valmo(R) Corporation")
set(CPACK_PACKAGE_CONTACT "Valmo(R) OpenCL maintainers <opencl@valmo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Valmo(R) OpenCL platform: one OpenCL ICD over a CPU and a GPU backend")
set(CPACK_PACKAGE_DESCRIPTION "Valmo(R) OpenCL shows the devices of two backend OpenCL runtimes as one \
platform, registered with the system's ICD loader. This package holds the runtime, the stand-in \
backends (libquellor64.so, libtarnix64.so, which run on PoCL) and valmo-diagnose, which explains what \
the platform sees.")
# Install with /usr as CMAKE_INSTALL_PREFIX and the staging directory as DESTDIR, so that the
# vendors file under /etc and the path written into it are the final ones.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The shared libraries it links come from dpkg-shlibdeps; the ICD loader and the engine of the
# stand-ins are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ocl-icd-libopencl1, pocl-opencl-icd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "clinfo")
# The vendors file is configuration: dpkg keeps an administrator's edits to it.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${VALMO_ICD_DIR}/valmo.icd\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
include(CPack)
