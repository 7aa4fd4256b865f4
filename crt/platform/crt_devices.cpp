// Device enumeration, device queries, sub-devices and the device timers.
#include <algorithm>
#include <new>

#include "crt/platform/crt_platform.h"

namespace {

constexpr cl_device_type kKnownDeviceTypes = CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU |
                                             CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM;

// Gives back sub-devices the backend made when the runtime cannot record them.
void ReleaseBackendSubDevices(const DeviceEntry* parent, const cl_device_id* subDevices, cl_uint count)
{
    for (cl_uint i = 0; i < count; ++i) {
        if (subDevices[i] != nullptr && parent->Saved()->clReleaseDevice != nullptr) {
            parent->Saved()->clReleaseDevice(subDevices[i]);
        }
    }
}

// Undoes the first `made` registrations and gives every sub-device back to the backend.
cl_int FailRegistration(const DeviceEntry* parent, const cl_device_id* subDevices, cl_uint made, cl_uint count)
{
    CrtLockedMap<DeviceEntry>& map = Globals().m_deviceMap;
    for (cl_uint j = 0; j < made; ++j) {
        DeviceEntry* entry = map.Find(subDevices[j]);
        map.Erase(subDevices[j]);
        delete entry;
    }
    ReleaseBackendSubDevices(parent, subDevices, count);
    return CL_OUT_OF_HOST_MEMORY;
}

// True for a root device found without a lock (its entry never changes).
bool IsReadyRootDevice(cl_device_id device)
{
    CrtGlobals& globals = Globals();
    return globals.m_initState.load(std::memory_order_acquire) == 1 && globals.m_rootDevices.Find(device) != nullptr;
}

}  // namespace

bool IsKnownDeviceType(cl_device_type type)
{
    return type == CL_DEVICE_TYPE_ALL || (type != 0 && (type & ~kKnownDeviceTypes) == 0);
}

cl_int GetDeviceIDs(cl_platform_id platform,
                    cl_device_type device_type,
                    cl_uint num_entries,
                    cl_device_id* devices,
                    cl_uint* num_devices)
{
    if (!IsRuntimePlatform(platform)) return CL_INVALID_PLATFORM;
    if (!IsKnownDeviceType(device_type)) return CL_INVALID_DEVICE_TYPE;
    if ((devices != nullptr && num_entries == 0) || (devices == nullptr && num_devices == nullptr)) {
        return CL_INVALID_VALUE;
    }
    CrtGlobals& globals = Globals();
    cl_uint count = 0;
    // The map and the default type are complete only once initialization has succeeded.
    if (globals.m_initState.load(std::memory_order_acquire) == 1) {
        const cl_uint capacity = devices != nullptr ? num_entries : 0;
        const cl_device_type preferred = globals.m_defaultDeviceType;
        // One root device in ascending handle order; `single`: the map holds this entry only.
        auto visit = [&](uint64_t key, cl_device_type type, bool single) {
            const bool candidate = single || type == preferred;
            const bool taken = (device_type == CL_DEVICE_TYPE_DEFAULT && candidate) || (device_type & type) != 0;
            if (!taken) return;
            const cl_device_id device = reinterpret_cast<cl_device_id>(key);
            if (count < capacity) {
                // A device of the preferred type goes to the front; the front device moves to the end.
                if (count > 0 && type == preferred) {
                    devices[count] = devices[0];
                    devices[0] = device;
                } else {
                    devices[count] = device;
                }
            } else if (type == preferred && capacity > 0) {
                devices[0] = device;
            }
            ++count;
        };
        const CrtRootDevices& roots = globals.m_rootDevices;
        if (roots.Size() >= 2 && !roots.AnyReplaced()) {
            // The root table holds exactly the map's root entries, which never change, and the
            // map has more than one entry: the walk needs no lock.
            for (size_t i = 0; i < roots.Size(); ++i) visit(roots.KeyAt(i), roots.EntryAt(i)->m_type, false);
        } else {
            CrtLockGuard guard(globals.m_deviceMap.Lock());
            const auto& entries = globals.m_deviceMap.Entries();
            const bool single = entries.size() == 1;
            for (const auto& item : entries) {
                if (item.second->m_isRoot != 0) visit(item.first, item.second->m_type, single);
            }
        }
    }
    if (num_devices != nullptr) *num_devices = (device_type == CL_DEVICE_TYPE_DEFAULT && count >= 1) ? 1 : count;
    return count > 0 ? CL_SUCCESS : CL_DEVICE_NOT_FOUND;
}

namespace {

// CL_DEVICE_SVM_CAPABILITIES: every device reports the SVM capabilities of the platform's SVM
// device; a device answers for itself when no device has exactly that type.
[[gnu::noinline]] cl_int GetSvmCapabilities(cl_device_id device,
                                            const DeviceEntry* entry,
                                            size_t param_value_size,
                                            void* param_value,
                                            size_t* param_value_size_ret)
{
    CrtGlobals& globals = Globals();
    const cl_device_type svmType =
        (globals.m_deviceTypes & CL_DEVICE_TYPE_GPU) != 0 ? CL_DEVICE_TYPE_GPU : CL_DEVICE_TYPE_CPU;
    // The first device of that type may be a sub-device another thread is releasing:
    // it is found and retained under the map lock, and let go after the query.
    CrtLockedMap<DeviceEntry>& map = globals.m_deviceMap;
    cl_device_id svmDevice = nullptr;
    DeviceEntry* svmEntry = nullptr;
    {
        CrtLockGuard guard(map.Lock());
        svmDevice = FirstDeviceOfType(svmType);
        svmEntry = svmDevice != nullptr ? map.Find(svmDevice) : nullptr;
        if (svmEntry != nullptr && svmEntry->m_isRoot == 0) {
            svmEntry->m_subDeviceRefs.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    if (svmEntry == nullptr) {
        return entry->Saved()->clGetDeviceInfo(device, CL_DEVICE_SVM_CAPABILITIES, param_value_size, param_value,
                                               param_value_size_ret);
    }
    const bool retained = svmEntry->m_isRoot == 0;
    const cl_int status = svmEntry->Saved()->clGetDeviceInfo(svmDevice, CL_DEVICE_SVM_CAPABILITIES, param_value_size,
                                                             param_value, param_value_size_ret);
    if (retained) ReleaseDevice(svmDevice);
    return status;
}

// CL_DEVICE_PLATFORM: the backend's answer, naming the runtime's platform instead of its own.
[[gnu::noinline]] cl_int GetDevicePlatform(cl_device_id device,
                                           const DeviceEntry* entry,
                                           size_t param_value_size,
                                           void* param_value,
                                           size_t* param_value_size_ret)
{
    const cl_int status = entry->Saved()->clGetDeviceInfo(device, CL_DEVICE_PLATFORM, param_value_size, param_value,
                                                          param_value_size_ret);
    if (status == CL_SUCCESS && param_value != nullptr) {
        cl_platform_id platform = reinterpret_cast<cl_platform_id>(Globals().m_platformHandle);
        *static_cast<cl_platform_id*>(param_value) = platform;
    }
    return status;
}

// clGetDeviceInfo of a known device. Every backend call is the function's last act, so the
// common path keeps no frame of its own.
inline cl_int GetEntryInfo(const DeviceEntry* entry,
                           cl_device_id device,
                           cl_device_info param_name,
                           size_t param_value_size,
                           void* param_value,
                           size_t* param_value_size_ret)
{
    if (param_name == CL_DEVICE_SVM_CAPABILITIES) {
        return GetSvmCapabilities(device, entry, param_value_size, param_value, param_value_size_ret);
    }
    if (param_name == CL_DEVICE_PLATFORM) {
        return GetDevicePlatform(device, entry, param_value_size, param_value, param_value_size_ret);
    }
    return entry->Saved()->clGetDeviceInfo(device, param_name, param_value_size, param_value, param_value_size_ret);
}

// clGetDeviceInfo of a device that is not a root device of the ready platform.
[[gnu::noinline]] cl_int GetMapDeviceInfo(cl_device_id device,
                                          cl_device_info param_name,
                                          size_t param_value_size,
                                          void* param_value,
                                          size_t* param_value_size_ret)
{
    const DeviceEntry* entry = FindDeviceInMap(device);
    if (entry == nullptr) return CL_INVALID_DEVICE;
    return GetEntryInfo(entry, device, param_name, param_value_size, param_value, param_value_size_ret);
}

}  // namespace

cl_int GetDeviceInfo(cl_device_id device,
                     cl_device_info param_name,
                     size_t param_value_size,
                     void* param_value,
                     size_t* param_value_size_ret)
{
    CrtGlobals& globals = Globals();
    const DeviceEntry* root =
        globals.m_initState.load(std::memory_order_acquire) == 1 ? globals.m_rootDevices.Find(device) : nullptr;
    if (root == nullptr) {
        return GetMapDeviceInfo(device, param_name, param_value_size, param_value, param_value_size_ret);
    }
    return GetEntryInfo(root, device, param_name, param_value_size, param_value, param_value_size_ret);
}

cl_int RegisterSubDevices(DeviceEntry* parent, const cl_device_id* subDevices, cl_uint count)
{
    CrtLockedMap<DeviceEntry>& map = Globals().m_deviceMap;
    for (cl_uint i = 0; i < count; ++i) {
        DeviceEntry* entry = new (std::nothrow) DeviceEntry;
        if (entry == nullptr) return FailRegistration(parent, subDevices, i, count);
        entry->m_backend = parent->m_backend;
        std::copy(std::begin(parent->m_savedDispatch), std::end(parent->m_savedDispatch), entry->m_savedDispatch);
        entry->m_isRoot = 0;
        entry->m_type = parent->m_type;
        entry->m_execCaps = parent->m_execCaps;
        entry->m_subDeviceRefs.store(1, std::memory_order_relaxed);
        PatchDeviceDispatch(subDevices[i]);
        DeviceEntry* previous = map.Find(subDevices[i]);
        if (!map.Set(subDevices[i], entry)) {
            delete entry;
            return FailRegistration(parent, subDevices, i, count);
        }
        // A root device's handle given back as a sub-device: its entry may still be in use by
        // a lookup that found it without a lock, so the root table keeps it.
        if (previous != nullptr &&
            !(previous->m_isRoot != 0 && Globals().m_rootDevices.Replace(subDevices[i], previous))) {
            delete previous;
        }
    }
    return CL_SUCCESS;
}

cl_int CreateSubDevices(cl_device_id in_device,
                        const cl_device_partition_property* properties,
                        cl_uint num_devices,
                        cl_device_id* out_devices,
                        cl_uint* num_devices_ret)
{
    DeviceEntry* entry = FindDevice(in_device);
    if (entry == nullptr) return CL_INVALID_DEVICE;
    // A backend of an older OpenCL version may leave the slot empty.
    if (entry->Saved()->clCreateSubDevices == nullptr) return CL_INVALID_OPERATION;
    cl_uint count = 0;
    cl_int status = entry->Saved()->clCreateSubDevices(in_device, properties, num_devices, out_devices, &count);
    if (status == CL_SUCCESS && out_devices != nullptr) {
        status = RegisterSubDevices(entry, out_devices, std::min(count, num_devices));
    }
    if (num_devices_ret != nullptr) *num_devices_ret = count;
    return status;
}

cl_int RetainDevice(cl_device_id device)
{
    if (IsReadyRootDevice(device)) return CL_SUCCESS;
    CrtLockedMap<DeviceEntry>& map = Globals().m_deviceMap;
    // The count changes under the map lock so that a concurrent last release cannot free
    // the entry between the lookup and the increment.
    CrtLockGuard guard(map.Lock());
    DeviceEntry* entry = map.Find(device);
    if (entry == nullptr) return CL_INVALID_DEVICE;
    if (entry->m_isRoot == 0) entry->m_subDeviceRefs.fetch_add(1, std::memory_order_acq_rel);
    return CL_SUCCESS;
}

cl_int ReleaseDevice(cl_device_id device)
{
    if (IsReadyRootDevice(device)) return CL_SUCCESS;
    CrtLockedMap<DeviceEntry>& map = Globals().m_deviceMap;
    DeviceEntry* entry = nullptr;
    {
        CrtLockGuard guard(map.Lock());
        DeviceEntry* found = map.Find(device);
        if (found == nullptr) return CL_INVALID_DEVICE;
        if (found->m_isRoot != 0) return CL_SUCCESS;
        if (found->m_subDeviceRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return CL_SUCCESS;
        map.Erase(device);
        entry = found;
    }
    // The backend sees one release per sub-device, made without any runtime lock held.
    const cl_int status =
        entry->Saved()->clReleaseDevice != nullptr ? entry->Saved()->clReleaseDevice(device) : CL_SUCCESS;
    delete entry;
    return status;
}

cl_int GetDeviceAndHostTimer(cl_device_id device, cl_ulong* device_timestamp, cl_ulong* host_timestamp)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 21) return CL_INVALID_DEVICE;
    DeviceEntry* entry = FindDevice(device);
    if (entry == nullptr) return CL_INVALID_DEVICE;
    if (device_timestamp == nullptr || host_timestamp == nullptr) return CL_INVALID_VALUE;
    // The platform's version is the highest of its backends; a device of an older one may lack the timers.
    if (entry->Saved()->clGetDeviceAndHostTimer == nullptr) return CL_INVALID_OPERATION;
    return entry->Saved()->clGetDeviceAndHostTimer(device, device_timestamp, host_timestamp);
}

cl_int GetHostTimer(cl_device_id device, cl_ulong* host_timestamp)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 21) return CL_INVALID_DEVICE;
    DeviceEntry* entry = FindDevice(device);
    if (entry == nullptr) return CL_INVALID_DEVICE;
    if (host_timestamp == nullptr) return CL_INVALID_VALUE;
    if (entry->Saved()->clGetHostTimer == nullptr) return CL_INVALID_OPERATION;
    return entry->Saved()->clGetHostTimer(device, host_timestamp);
}
