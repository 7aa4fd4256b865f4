// CrtLibrary on POSIX: dlopen/dlsym/dlclose, and the runtime's own file found with dladdr.
#include "crt/os/crt_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Longest full path LoadBesideRuntime accepts, the same limit as the Windows path buffer
// (260 characters including the terminating NUL).
constexpr size_t kMaxLibraryPath = 260;

std::string AbsolutePath(const char* name)
{
    if (name == nullptr || name[0] == '\0') return std::string();
    if (name[0] == '/') return name;
    char* resolved = realpath(name, nullptr);
    if (resolved == nullptr) return std::string();
    std::string result(resolved);
    free(resolved);
    return result;
}

// Fills a report after dlopen(path) gave `module`; dlerror still holds the reason of a failure.
void Describe(CrtLoadReport* report, const std::string& path, void* module)
{
    if (report == nullptr) return;
    report->m_path = path;
    if (module == nullptr) {
        const char* error = dlerror();
        report->m_error = error != nullptr ? error : "the library did not load";
        return;
    }
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        char* resolved = realpath(map->l_name, nullptr);
        report->m_file = resolved != nullptr ? resolved : map->l_name;
        free(resolved);
    }
}

// Refusals made before anything reaches dlopen.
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
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&RuntimeModulePath), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ==
        0) {
        return std::string();
    }
    // The code sits in the main program (the static internal library linked into an
    // executable): its link-map name is empty, so ask the kernel for the executable.
    if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) {
        char buffer[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length <= 0) return std::string();
        return std::string(buffer, static_cast<size_t>(length));
    }
    return AbsolutePath(map != nullptr ? map->l_name : info.dli_fname);
}

CrtLibrary::~CrtLibrary()
{
    Unload();
}

int CrtLibrary::Load(const std::string& entry, CrtLoadReport* report)
{
    if (m_module != nullptr) return Refuse(report, entry, "a library is already held");
    // dlopen takes an empty name for the host program itself; that is never a backend.
    if (entry.empty()) return Refuse(report, entry, "empty library name");
    // A name with a slash is opened as a path; a bare name goes through the dynamic
    // linker's search (including the runtime's RUNPATH $ORIGIN). A backslash has no
    // meaning for dlopen; such an entry is passed on unchanged.
    void* module = dlopen(entry.c_str(), RTLD_NOW | RTLD_LOCAL);
    m_module = module;
    Describe(report, entry, module);
    return module == nullptr ? 1 : 0;
}

int CrtLibrary::LoadBesideRuntime(const std::string& entry, CrtLoadReport* report)
{
    if (m_module != nullptr) return Refuse(report, entry, "a library is already held");
    if (entry.empty()) return Refuse(report, entry, "empty library name");
    const std::string runtime = RuntimeModulePath();
    const size_t slash = runtime.find_last_of('/');
    if (slash == std::string::npos) return Refuse(report, entry, "the runtime's own file is unknown");
    const std::string path = runtime.substr(0, slash + 1) + entry;
    if (path.size() + 1 > kMaxLibraryPath) return Refuse(report, path, "the path is longer than 259 characters");
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    m_module = module;
    Describe(report, path, module);
    return module == nullptr ? 1 : 0;
}

void* CrtLibrary::GetSymbol(const char* name) const
{
    if (m_module == nullptr || name == nullptr) return nullptr;
    return dlsym(m_module, name);
}

void CrtLibrary::Unload()
{
    if (m_module == nullptr) return;
    dlclose(m_module);
    m_module = nullptr;
}
