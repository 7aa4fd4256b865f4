// The ordered list of backend libraries and the choice of how each one is loaded.
#include <string>
#include <vector>

#include "crt/os/crt_os.h"
#include "crt/platform/crt_observer.h"
#include "crt/platform/crt_platform.h"

namespace {
const char kCpuBaseName[] = "quellor";
const char kGpuBaseName[] = "tarnix";
// First Windows build whose library search makes the GPU runtime load from the runtime's own directory.
constexpr uint32_t kBesideRuntimeMinVersion = 10014310;
}  // namespace

void BuildLibraryList(std::vector<std::string>& list)
{
    list.clear();
    const std::string cpuFile = BackendFileName(kCpuBaseName);
    std::string cpuPath;
    const CrtObserver& observer = Observer();
    CrtRegistryRead read;
    const bool found = ReadCpuPath(cpuPath, observer.m_pRegistryRead != nullptr ? &read : nullptr);
    if (observer.m_pRegistryRead != nullptr) observer.m_pRegistryRead(observer.m_pContext, read);
    if (found) {
        list.push_back(JoinPath(cpuPath, cpuFile));
    } else {
        list.push_back(cpuFile);
    }
    list.push_back(BackendFileName(kGpuBaseName));
}

bool UseLoadBesideRuntime(const std::string& entry, uint32_t osVersionCode)
{
    return entry.find(kGpuBaseName) != std::string::npos && osVersionCode >= kBesideRuntimeMinVersion;
}
