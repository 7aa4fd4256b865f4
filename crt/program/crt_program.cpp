// The program object, its backend programs, and the device-list helpers of creation and build.

#include "crt/program/crt_program.h"

// Lets one runtime program stand for several backend programs. A device leads through m_context to
// its backend context, and that context leads through m_backendPrograms to the backend's own
// program. The program map is read without a lock, while the options and the list of contexts with
// a started build sit behind m_lock. The free functions at the end split a device list by owning
// backend, using the global device map under that map's lock.
CrtProgram::CrtProgram(CrtContext* context) : m_context(context)
{
    AddKind(kCrtKindProgram);
}

cl_program CrtProgram::BackendProgramFor(cl_context backendContext) const
{
    auto it = m_backendPrograms.find(backendContext);
    return it == m_backendPrograms.end() ? nullptr : it->second;
}

cl_program CrtProgram::BackendProgramOfDevice(cl_device_id device) const
{
    const cl_context backendContext = m_context->FindBackendContext(device);
    return backendContext == nullptr ? nullptr : BackendProgramFor(backendContext);
}

cl_int CrtProgram::ReleaseBackendPrograms()
{
    // Every backend program is released whatever the others answer, so none is leaked.
    cl_int result = CL_SUCCESS;
    // Entries stay in the map, so a second call would release the same handles again: call this
    // once per object.
    for (const auto& item : m_backendPrograms) {
        const cl_int status = IcdOf(item.first)->clReleaseProgram(item.second);
        if (status != CL_SUCCESS) result = status;
    }
    return result;
}

bool CrtProgram::AllBuilt(const std::vector<cl_device_id>& devices) const
{
    // Stops at the first device that is not built; an empty list gives true.
    for (cl_device_id device : devices) {
        const cl_program backendProgram = BackendProgramOfDevice(device);
        cl_build_status built = CL_BUILD_NONE;
        const cl_int status = IcdOf(device)->clGetProgramBuildInfo(backendProgram, device, CL_PROGRAM_BUILD_STATUS,
                                                                   sizeof(built), &built, nullptr);
        if (status != CL_SUCCESS || built != CL_BUILD_SUCCESS) return false;
    }
    return true;
}

void CrtProgram::SetOptions(const char* options)
{
    // The copy is made before locking. After the swap it holds the old string, which is freed once
    // the guard, declared later, has unlocked.
    std::string text = options != nullptr ? options : "";
    CrtLockGuard guard(m_lock);
    m_options.swap(text);
}

std::string CrtProgram::Options() const
{
    CrtLockGuard guard(m_lock);
    return m_options;
}

void CrtProgram::NoteBuildStarted(cl_context backendContext)
{
    CrtLockGuard guard(m_lock);
    // Starts on A, B, then A again leave {A, B}, so front() stays the first start.
    for (cl_context known : m_builtContexts) {
        if (known == backendContext) return;
    }
    m_builtContexts.push_back(backendContext);
}

cl_context CrtProgram::FirstBuiltContext() const
{
    CrtLockGuard guard(m_lock);
    return m_builtContexts.empty() ? nullptr : m_builtContexts.front();
}

std::vector<cl_context> CrtProgram::BuiltContexts() const
{
    CrtLockGuard guard(m_lock);
    return m_builtContexts;
}

bool CrtProgram::IsBuiltOn(cl_context backendContext) const
{
    CrtLockGuard guard(m_lock);
    for (cl_context known : m_builtContexts) {
        if (known == backendContext) return true;
    }
    return false;
}

CrtProgram* ProgramOf(cl_program program)
{
    return ObjectOfKind<CrtProgram>(ObjectOf(program), kCrtKindProgram);
}

BackendPlatform* BackendOfDevice(cl_device_id device)
{
    // The entry is read under the map's lock: a sub-device's entry goes with its last release.
    CrtLockedMap<DeviceEntry>& map = Globals().m_deviceMap;
    CrtLockGuard guard(map.Lock());
    auto it = map.Entries().find(CrtLockedMap<DeviceEntry>::KeyOf(device));
    return it == map.Entries().end() ? nullptr : it->second->m_backend;
}

std::vector<size_t> BackendDevicesOf(const std::vector<cl_device_id>& devices, cl_platform_id platform)
{
    std::vector<size_t> positions;
    for (size_t i = 0; i < devices.size(); ++i) {
        const BackendPlatform* backend = BackendOfDevice(devices[i]);
        // Devices without a map entry are skipped. For {A0, B0, A1} and the platform of A the
        // result is {0, 2}.
        if (backend != nullptr && backend->m_platform == platform) positions.push_back(i);
    }
    return positions;
}

std::vector<cl_device_id> BackendDeviceListOf(const std::vector<cl_device_id>& devices, cl_platform_id platform)
{
    std::vector<cl_device_id> list;
    for (size_t position : BackendDevicesOf(devices, platform)) list.push_back(devices[position]);
    return list;
}

size_t CountBackendsOf(const std::vector<cl_device_id>& devices)
{
    size_t count = 0;
    for (const BackendPlatform* backend : Globals().m_backends) {
        // A backend counts once however many devices it owns: {A0, B0, A1} gives 2.
        if (!BackendDevicesOf(devices, backend->m_platform).empty()) ++count;
    }
    return count;
}
