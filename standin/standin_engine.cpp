// Loading of the engine (a real OpenCL implementation reached by path) and the mapping of the
// configured devices onto its devices and equal partitions of them.
#include "standin_runtime.h"

#include "standin_os.h"

#include <algorithm>
#include <map>

namespace {

using GetAddressFn = void*(CL_API_CALL*)(const char*);
using IcdGetPlatformsFn = cl_int(CL_API_CALL*)(cl_uint, cl_platform_id*, cl_uint*);

cl_platform_id EnginePlatform(void* library)
{
    auto getAddress = reinterpret_cast<GetAddressFn>(SiOsSymbol(library, "clGetExtensionFunctionAddress"));
    if (!getAddress) return nullptr;
    auto getPlatforms = reinterpret_cast<IcdGetPlatformsFn>(getAddress("clIcdGetPlatformIDsKHR"));
    if (!getPlatforms) return nullptr;
    cl_platform_id platform = nullptr;
    if (getPlatforms(1, &platform, nullptr) != CL_SUCCESS) return nullptr;
    return platform;
}

std::vector<cl_device_id> EngineDevices(cl_platform_id platform)
{
    std::vector<cl_device_id> devices;
    auto getIds = SiIcdOf(platform)->clGetDeviceIDs;
    cl_uint count = 0;
    if (!getIds || getIds(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || !count) return devices;
    devices.resize(count);
    if (getIds(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) devices.clear();
    return devices;
}

// Partitions an engine device equally into at least `parts` sub-devices; the first `parts` are
// returned, the others released.
std::vector<cl_device_id> Partition(cl_device_id device, int parts, std::vector<cl_device_id>& owned)
{
    std::vector<cl_device_id> result;
    const cl_icd_dispatch* icd = SiIcdOf(device);
    if (!icd->clGetDeviceInfo || !icd->clCreateSubDevices) return result;
    cl_uint units = 0;
    if (icd->clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr) != CL_SUCCESS)
        return result;
    cl_uint perPart = std::max<cl_uint>(1, units / static_cast<cl_uint>(parts));
    const cl_device_partition_property request[] = {CL_DEVICE_PARTITION_EQUALLY,
                                                    static_cast<cl_device_partition_property>(perPart), 0};
    cl_uint count = 0;
    if (icd->clCreateSubDevices(device, request, 0, nullptr, &count) != CL_SUCCESS || !count) return result;
    std::vector<cl_device_id> subs(count);
    if (icd->clCreateSubDevices(device, request, count, subs.data(), nullptr) != CL_SUCCESS) return result;
    for (cl_uint i = 0; i < count; ++i) {
        if (static_cast<int>(i) < parts) {
            result.push_back(subs[i]);
            owned.push_back(subs[i]);
        } else if (icd->clReleaseDevice) {
            icd->clReleaseDevice(subs[i]);
        }
    }
    return result;
}

}  // namespace

void SiLoadEngine(SiState& state)
{
    const std::string& engine = state.m_config.m_engine;
    if (engine.empty() || engine == "none") return;
    state.m_pEngineLibrary = SiOsLoadLibrary(engine.c_str());
    if (!state.m_pEngineLibrary) return;
    cl_platform_id platform = EnginePlatform(state.m_pEngineLibrary);
    if (!platform) return;
    std::vector<cl_device_id> engineDevices = EngineDevices(platform);
    if (engineDevices.empty()) return;
    state.m_enginePlatform = platform;

    std::map<int, int> partsOf;  // engine device -> number of equal parts the list asks for
    for (const SiDeviceConfig& config : state.m_config.m_devices) {
        if (config.m_subDevice >= 0)
            partsOf[config.m_engineDevice] = std::max(partsOf[config.m_engineDevice], config.m_subDevice + 1);
    }
    std::map<int, std::vector<cl_device_id>> partitions;
    for (const auto& entry : partsOf) {
        if (entry.first < static_cast<int>(engineDevices.size()))
            partitions[entry.first] = Partition(engineDevices[entry.first], entry.second, state.m_engineSubDevices);
    }
    for (SiDevice* device : state.m_devices) {
        const SiDeviceConfig& config = state.m_config.m_devices[device->m_index];
        if (config.m_engineDevice >= static_cast<int>(engineDevices.size())) continue;
        if (config.m_subDevice < 0) {
            device->m_pEngine = engineDevices[config.m_engineDevice];
        } else {
            const std::vector<cl_device_id>& subs = partitions[config.m_engineDevice];
            if (config.m_subDevice < static_cast<int>(subs.size())) device->m_pEngine = subs[config.m_subDevice];
        }
    }
}
