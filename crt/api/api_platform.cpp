// Exported entry points: the platform and the extension function lookup.

#include "crt/api/crt_api.h"
#include "crt/platform/crt_platform.h"

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms)
{
    return CrtCall(GetPlatformIDs, num_entries, platforms, num_platforms);
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform,
                                                  cl_platform_info param_name,
                                                  size_t param_value_size,
                                                  void* param_value,
                                                  size_t* param_value_size_ret)
{
    return CrtCall(GetPlatformInfo, platform, param_name, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clUnloadCompiler(void)
{
    return CrtCall(UnloadCompilers);
}

CL_API_ENTRY cl_int CL_API_CALL clUnloadPlatformCompiler(cl_platform_id platform)
{
    return CrtCall(UnloadPlatformCompiler, platform);
}

CL_API_ENTRY void* CL_API_CALL clGetExtensionFunctionAddress(const char* func_name)
{
    return CrtLookup(LookupExtensionFunction, func_name);
}

CL_API_ENTRY void* CL_API_CALL clGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char* func_name)
{
    return CrtLookup(LookupExtensionFunctionForPlatform, platform, func_name);
}

// The runtime's own extension functions, reached by name only.

CL_API_ENTRY cl_int CL_API_CALL clSetDebugVariableVALMO(cl_device_id device, void* variable, cl_uint value)
{
    return CrtCall(SetDebugVariable, device, variable, value);
}

CL_API_ENTRY cl_uint CL_API_CALL GetCRTInfo(cl_uint param_name,
                                            size_t param_value_size,
                                            void* param_value,
                                            size_t* param_value_size_ret)
{
    // Answers from constants only: it works even without the process-wide state.
    return CrtInfo(param_name, param_value_size, param_value, param_value_size_ret);
}

}  // extern "C"
