// Exported entry points: platform objects.

#include "crt/api/crt_api.h"
#include "crt/platform/crt_platform.h"

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id * platforms, cl_uint * num_platforms)
{
    if ((num_entries == 0 && platforms != nullptr) || (platforms == nullptr && num_platforms == nullptr)) {
        return CL_INVALID_VALUE;
    }
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    const int initialized = InitializePlatform();
    if (initialized == kInitNested) {
        // Called back during initialization: no platform is available yet.
        if (num_platforms != nullptr) *num_platforms = 0;
        return CL_PLATFORM_NOT_FOUND_KHR;
    }
    if (initialized != 0) return CL_OUT_OF_HOST_MEMORY;
    if (num_platforms != nullptr) *num_platforms = 1;
    if (platforms != nullptr) platforms[0] = reinterpret_cast<cl_platform_id>(Globals().m_platformHandle);
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name, size_t param_value_size, void * param_value, size_t * param_value_size_ret)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    if (!IsRuntimePlatform(platform)) return CL_INVALID_PLATFORM;
    return GetPlatformInfo(param_name, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clUnloadCompiler(void)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return UnloadCompilers();
}

CL_API_ENTRY cl_int CL_API_CALL clUnloadPlatformCompiler(cl_platform_id platform)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return CL_INVALID_DEVICE;
    if (!IsRuntimePlatform(platform)) return CL_INVALID_PLATFORM;
    // Unloading the compiler is a hint; the backends keep theirs.
    return CL_SUCCESS;
}

CL_API_ENTRY void * CL_API_CALL clGetExtensionFunctionAddress(const char * func_name)
{
    if (!GlobalsAvailable()) return nullptr;
    return LookupExtensionFunction(func_name);
}

CL_API_ENTRY void * CL_API_CALL clGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char * func_name)
{
    if (!GlobalsAvailable()) return nullptr;
    return LookupExtensionFunctionForPlatform(platform, func_name);
}

}  // extern "C"
