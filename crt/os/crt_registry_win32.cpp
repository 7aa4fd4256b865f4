// ReadCpuPath on Windows: HKEY_LOCAL_MACHINE\SOFTWARE\Valmo\OpenCL, value "cpu_path".
#include "crt/os/crt_os.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD kValueBufferSize = 260;

}  // namespace

bool ReadCpuPath(std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valmo\\OpenCL", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    char buffer[kValueBufferSize] = {};
    DWORD size = kValueBufferSize;
    // The value's type is not checked; a value larger than the buffer fails (ERROR_MORE_DATA).
    const LSTATUS status = RegQueryValueExA(key, "cpu_path", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    // Text up to the first NUL, never past the bytes the registry returned: a value stored
    // without its terminator may fill the whole buffer.
    const size_t limit = size < kValueBufferSize ? size : kValueBufferSize;
    const void* nul = std::memchr(buffer, '\0', limit);
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : limit;
    path.assign(buffer, length);
    path += "\\bin\\x64";
    return true;
}
