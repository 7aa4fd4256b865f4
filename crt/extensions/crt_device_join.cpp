// Argument checks of the joined device queries.
#include "crt/extensions/crt_device_join.h"

#include "crt/platform/crt_platform.h"

cl_int CheckDeviceQuery(const DeviceQueryKind& kind,
                        cl_platform_id platform,
                        cl_uint set,
                        cl_uint numEntries,
                        const cl_device_id* devices,
                        const cl_uint* numDevices)
{
    if (platform == nullptr || !IsRuntimePlatform(platform)) return CL_INVALID_PLATFORM;
    if ((devices != nullptr && numEntries == 0) || (devices == nullptr && numDevices == nullptr)) {
        return CL_INVALID_VALUE;
    }
    // An unknown set is refused whether or not a backend shares: it is never a valid question.
    if (set != kind.m_preferredSet && set != kind.m_allSet) return CL_INVALID_VALUE;
    return CL_SUCCESS;
}
