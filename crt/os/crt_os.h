// Small OS services of the runtime: the registry read, OS version, process id, file
// names of the backends, and the debugger pipe client.
#pragma once

#include <cstdint>
#include <string>

#include "crt/os/crt_library.h"
#include "crt/os/crt_lock.h"
#include "crt/os/crt_os_event.h"

// What a read of the CPU path found, for a program that explains discovery.
enum class CrtRegistryResult { kRead, kNoSource, kNoKey, kNoValue, kTooLong };
struct CrtRegistryRead {
    std::string m_source;  // the registry file (POSIX) or key (Windows) that was read
    CrtRegistryResult m_result = CrtRegistryResult::kNoSource;
    std::string m_value;   // the value's text, when there is one
    std::string m_detail;  // the system's text when the source could not be opened
};

// Reads the CPU runtime's installation directory ("cpu_path" under SOFTWARE\Valmo\OpenCL)
// and appends the backend subdirectory ("\bin\x64" on Windows, "/bin/x64" on POSIX).
// False when the key or value is missing or the value does not fit in 260 bytes.
// POSIX reads the stand-in registry file (see crt_registry_posix.cpp). A `read`, when
// given, receives what was found.
bool ReadCpuPath(std::string& path, CrtRegistryRead* read);
inline bool ReadCpuPath(std::string& path)
{
    return ReadCpuPath(path, nullptr);
}

// (major * 10 + minor) * 100000 + build of the running Windows; 0 when unknown (always 0 on POSIX).
uint32_t OsVersionCode();

uint32_t CurrentProcessId();

// File name of a backend from its base name: "quellor64.dll" on Windows, "libquellor64.so" on POSIX.
std::string BackendFileName(const char* baseName);

// Joins a directory and a file name with the OS separator ("\" or "/").
std::string JoinPath(const std::string& directory, const std::string& file);

// Name of the debugger pipe of the given process: "\\.\pipe\VALMO_API_DBG_PIPE_<pid>" on
// Windows; the temporary directory + "/VALMO_API_DBG_PIPE_<pid>" (a Unix stream socket) on POSIX.
std::string DebuggerPipeName(uint32_t processId);

// Connects to the debugger pipe of this process and reads until `wanted` bytes have
// arrived, a read fails or returns nothing. Returns the number of bytes read, or -1 when
// there is no pipe or it cannot be opened.
int ReadDebuggerPipe(char* buffer, int wanted);
