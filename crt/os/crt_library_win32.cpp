// CrtLibrary on Windows: LoadLibraryA / LoadLibraryExA, and the runtime's own module found
// from the address of one of its functions.
#include "crt/os/crt_library.h"

#include <windows.h>

#include <cstdint>

namespace {

constexpr DWORD kMaxModulePath = 260;  // characters, including the terminating NUL

HMODULE ModuleOf(void* module)
{
    return static_cast<HMODULE>(module);
}

}  // namespace

std::string RuntimeModulePath()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&RuntimeModulePath), &module)) {
        return std::string();
    }
    char name[kMaxModulePath] = {};
    const DWORD length = GetModuleFileNameA(module, name, kMaxModulePath);
    if (length == 0 || length >= kMaxModulePath) return std::string();  // failed or truncated
    return std::string(name, length);
}

CrtLibrary::~CrtLibrary()
{
    Unload();
}

int CrtLibrary::Load(const std::string& entry)
{
    if (m_module != nullptr || entry.empty()) return 1;
    HMODULE module = nullptr;
    if (entry.find_first_of("\\/") != std::string::npos) {
        // A path: the libraries it depends on are searched in its own directory. The
        // loader finds that directory only through backslashes, so forward slashes are
        // turned into backslashes first.
        std::string path = entry;
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        module = LoadLibraryA(entry.c_str());
    }
    if (module == nullptr) return 1;
    m_module = module;
    return 0;
}

int CrtLibrary::LoadBesideRuntime(const std::string& entry)
{
    if (m_module != nullptr || entry.empty()) return 1;
    const std::string runtime = RuntimeModulePath();
    const size_t separator = runtime.find_last_of('\\');
    if (separator == std::string::npos) return 1;
    const std::string path = runtime.substr(0, separator + 1) + entry;
    if (path.size() + 1 > kMaxModulePath) return 1;
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, 0);
    if (module == nullptr) return 1;
    m_module = module;
    return 0;
}

void* CrtLibrary::GetSymbol(const char* name) const
{
    if (m_module == nullptr || name == nullptr) return nullptr;
    FARPROC address = GetProcAddress(ModuleOf(m_module), name);
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address));
}

void CrtLibrary::Unload()
{
    if (m_module == nullptr) return;
    FreeLibrary(ModuleOf(m_module));
    m_module = nullptr;
}
