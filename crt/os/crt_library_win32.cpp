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

// The system's message for an error code, without its line break.
std::string SystemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return "error " + std::to_string(code) + (message.empty() ? std::string() : ": " + message);
}

// Fills a report after loading `path` gave `module`; the thread's last error holds the reason.
void Describe(CrtLoadReport* report, const std::string& path, HMODULE module)
{
    if (report == nullptr) return;
    const DWORD error = GetLastError();
    report->m_path = path;
    if (module == nullptr) {
        report->m_error = SystemMessage(error);
        return;
    }
    char name[kMaxModulePath] = {};
    const DWORD length = GetModuleFileNameA(module, name, kMaxModulePath);
    if (length != 0 && length < kMaxModulePath) report->m_file.assign(name, length);
}

// Refusals made before anything reaches the system's loader.
int Refuse(CrtLoadReport* report, const std::string& path, const char* reason)
{
    if (report != nullptr) {
        report->m_path = path;
        report->m_error = reason;
    }
    return 1;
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

int CrtLibrary::Load(const std::string& entry, CrtLoadReport* report)
{
    if (m_module != nullptr) return Refuse(report, entry, "a library is already held");
    if (entry.empty()) return Refuse(report, entry, "empty library name");
    HMODULE module = nullptr;
    std::string path = entry;
    if (entry.find_first_of("\\/") != std::string::npos) {
        // A path: the libraries it depends on are searched in its own directory. The
        // loader finds that directory only through backslashes, so forward slashes are
        // turned into backslashes first.
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        module = LoadLibraryA(entry.c_str());
    }
    m_module = module;
    Describe(report, path, module);
    return module == nullptr ? 1 : 0;
}

int CrtLibrary::LoadBesideRuntime(const std::string& entry, CrtLoadReport* report)
{
    if (m_module != nullptr) return Refuse(report, entry, "a library is already held");
    if (entry.empty()) return Refuse(report, entry, "empty library name");
    const std::string runtime = RuntimeModulePath();
    const size_t separator = runtime.find_last_of('\\');
    if (separator == std::string::npos) return Refuse(report, entry, "the runtime's own file is unknown");
    const std::string path = runtime.substr(0, separator + 1) + entry;
    if (path.size() + 1 > kMaxModulePath) return Refuse(report, path, "the path is longer than 259 characters");
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, 0);
    m_module = module;
    Describe(report, path, module);
    return module == nullptr ? 1 : 0;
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
