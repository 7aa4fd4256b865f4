// ReadCpuPath on Windows: HKEY_LOCAL_MACHINE\SOFTWARE\Valmo\OpenCL, value "cpu_path".
#include "crt/os/crt_os.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD kValueBufferSize = 260;

}  // namespace

bool ReadCpuPath(std::string& path, CrtRegistryRead* read)
{
    if (read != nullptr) read->m_source = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Valmo\\OpenCL";
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valmo\\OpenCL", 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        if (read != nullptr) {
            read->m_result = CrtRegistryResult::kNoKey;
            read->m_detail = "error " + std::to_string(opened);
        }
        return false;
    }
    char buffer[kValueBufferSize] = {};
    DWORD size = kValueBufferSize;
    // The value's type is not checked; a value larger than the buffer fails (ERROR_MORE_DATA).
    const LSTATUS status = RegQueryValueExA(key, "cpu_path", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        if (read != nullptr) {
            read->m_result = status == ERROR_MORE_DATA ? CrtRegistryResult::kTooLong : CrtRegistryResult::kNoValue;
        }
        return false;
    }
    // Text up to the first NUL, never past the bytes the registry returned: a value stored
    // without its terminator may fill the whole buffer.
    const size_t limit = size < kValueBufferSize ? size : kValueBufferSize;
    const void* nul = std::memchr(buffer, '\0', limit);
    const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : limit;
    path.assign(buffer, length);
    path += "\\bin\\x64";
    if (read != nullptr) {
        read->m_result = CrtRegistryResult::kRead;
        read->m_value.assign(buffer, length);
    }
    return true;
}
