// File names, path joining, process id and version code of the OS layer.
#include <gtest/gtest.h>

#include <string>

#include "crt/os/crt_os.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

// Compares the names built by the OS layer with literal strings for the platform of the build: a
// backend name gains 64 and the platform's library prefix or suffix, and JoinPath puts one
// separator between its parts.
TEST(OsNames, BackendFileNamesAndPaths)
{
#if defined(_WIN32)
    EXPECT_EQ(BackendFileName("quellor"), "quellor64.dll");
    EXPECT_EQ(BackendFileName("tarnix"), "tarnix64.dll");
    EXPECT_EQ(JoinPath("D:\\Runtime\\bin\\x64", "quellor64.dll"), "D:\\Runtime\\bin\\x64\\quellor64.dll");
    EXPECT_EQ(DebuggerPipeName(1234), "\\\\.\\pipe\\VALMO_API_DBG_PIPE_1234");
    EXPECT_EQ(CurrentProcessId(), static_cast<uint32_t>(GetCurrentProcessId()));
#else
    EXPECT_EQ(BackendFileName("quellor"), "libquellor64.so");
    EXPECT_EQ(BackendFileName("tarnix"), "libtarnix64.so");
    EXPECT_EQ(JoinPath("/opt/q/bin/x64", "libquellor64.so"), "/opt/q/bin/x64/libquellor64.so");
    EXPECT_EQ(CurrentProcessId(), static_cast<uint32_t>(getpid()));
    // The version code carries a value only on Windows; on POSIX it is 0.
    EXPECT_EQ(OsVersionCode(), 0u);
#endif
}
