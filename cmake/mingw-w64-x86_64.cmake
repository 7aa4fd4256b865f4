# Toolchain for Windows x64 with MinGW-w64 (Debian g++-mingw-w64-x86-64-posix).
# Every program and DLL is linked statically against the MinGW runtime (libgcc, libstdc++,
# winpthread), so the DLLs import only system DLLs. Test programs run under Wine through
# wine-run.sh, which uses the Wine prefix <build dir>/wineprefix unless WINEPREFIX is set.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VALMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VALMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VALMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VALMO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VALMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The Khronos headers of the host are platform-neutral, but /usr/include must not be on a
# MinGW include path: expose only its CL directory.
if(NOT DEFINED OPENCL_HEADERS_DIR AND EXISTS /usr/include/CL/cl_icd.h AND CMAKE_BINARY_DIR)
  set(VALMO_OPENCL_HEADERS ${CMAKE_BINARY_DIR}/opencl-headers)
  if(NOT EXISTS ${VALMO_OPENCL_HEADERS}/CL)
    file(MAKE_DIRECTORY ${VALMO_OPENCL_HEADERS})
    file(CREATE_LINK /usr/include/CL ${VALMO_OPENCL_HEADERS}/CL SYMBOLIC)
  endif()
  set(OPENCL_HEADERS_DIR ${VALMO_OPENCL_HEADERS} CACHE PATH "OpenCL headers (CL/ directory only)")
endif()

if(CMAKE_BINARY_DIR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
endif()
