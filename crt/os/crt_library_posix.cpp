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

int CrtLibrary::Load(const std::string& entry)
{
    // dlopen takes an empty name for the host program itself; that is never a backend.
    if (m_module != nullptr || entry.empty()) return 1;
    // A name with a slash is opened as a path; a bare name goes through the dynamic
    // linker's search (including the runtime's RUNPATH $ORIGIN). A backslash has no
    // meaning for dlopen; such an entry is passed on unchanged.
    void* module = dlopen(entry.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return 1;
    m_module = module;
    return 0;
}

int CrtLibrary::LoadBesideRuntime(const std::string& entry)
{
    if (m_module != nullptr || entry.empty()) return 1;
    const std::string runtime = RuntimeModulePath();
    const size_t slash = runtime.find_last_of('/');
    if (slash == std::string::npos) return 1;
    const std::string path = runtime.substr(0, slash + 1) + entry;
    if (path.size() + 1 > kMaxLibraryPath) return 1;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return 1;
    m_module = module;
    return 0;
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
