// Win32 services of the stand-in backends.
#include "standin_os.h"

#include <windows.h>

// Library loading, symbol lookup and file writing over the Win32 API, with failed loads and
// lookups given as null and file errors dropped.
void* SiOsLoadLibrary(const char* name)
{
    return reinterpret_cast<void*>(LoadLibraryExA(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* SiOsSymbol(void* library, const char* name)
{
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void SiOsAppendLine(const char* path, const char* line, size_t length)
{
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

void SiOsTruncateFile(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void SiOsPinLibrary()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&SiOsPinLibrary), &module);
}
