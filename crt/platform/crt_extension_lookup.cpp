// Extension functions by name, the debugger hook that can hide the platform from the
// ICD loader, and the platform's own small vendor functions.
#include <cctype>
#include <cstring>

#include "crt/api/crt_api.h"
#include "crt/extensions/crt_extension_entries.h"
#include "crt/os/crt_os.h"
#include "crt/platform/crt_observer.h"
#include "crt/platform/crt_platform.h"

namespace {

// Length of the debugger's message.
constexpr int kDebuggerMessageLength = 7;

// BackendExtensionTable entry of clSetDebugVariableVALMO.
constexpr int kSetDebugVariableEntry = 18;

// GetCRTInfo question "is this the common runtime".
constexpr cl_uint kCrtInfoIsCommonRuntime = 0x1000;

// Named once so that the table row and the test in LookupExtensionFunction share one address; the
// test there compares pointers, not text.
const char kIcdEntryName[] = "clIcdGetPlatformIDsKHR";

struct ExtensionRow {
    const char* m_name;
    void* m_function;
};

// F is deduced as the complete function type, so entry points with different signatures fit into
// one table. A caller must cast the address back to the exact type before calling it.
template <typename F>
void* FunctionAddress(F* function)
{
    return reinterpret_cast<void*>(function);
}

// Compared in order; the first exact match wins.
const ExtensionRow kExtensionRows[] = {
    {kIcdEntryName, FunctionAddress(&clGetPlatformIDs)},
    {"clCloneKernelVALMO", FunctionAddress(&clCloneKernel)},
    {"clSetDebugVariableVALMO", FunctionAddress(&clSetDebugVariableVALMO)},
    {"clGetDeviceIDsFromDX9VALMO", FunctionAddress(&clGetDeviceIDsFromDX9VALMO)},
    {"clCreateFromDX9MediaSurfaceVALMO", FunctionAddress(&clCreateFromDX9MediaSurfaceVALMO)},
    {"clEnqueueAcquireDX9ObjectsVALMO", FunctionAddress(&clEnqueueAcquireDX9ObjectsVALMO)},
    {"clEnqueueReleaseDX9ObjectsVALMO", FunctionAddress(&clEnqueueReleaseDX9ObjectsVALMO)},
    {"GetCRTInfo", FunctionAddress(&GetCRTInfo)},
    {"clCreatePerfCountersCommandQueueVALMO", FunctionAddress(&clCreatePerfCountersCommandQueueVALMO)},
    {"clSetPerformanceConfigurationVALMO", FunctionAddress(&clSetPerformanceConfigurationVALMO)},
    {"clCreateAcceleratorVALMO", FunctionAddress(&clCreateAcceleratorVALMO)},
    {"clGetAcceleratorInfoVALMO", FunctionAddress(&clGetAcceleratorInfoVALMO)},
    {"clSetAcceleratorInfoVALMO", FunctionAddress(&clSetAcceleratorInfoVALMO)},
    {"clRetainAcceleratorVALMO", FunctionAddress(&clRetainAcceleratorVALMO)},
    {"clReleaseAcceleratorVALMO", FunctionAddress(&clReleaseAcceleratorVALMO)},
    {"clEnqueueMediaPakVALMO", FunctionAddress(&clEnqueueMediaPakVALMO)},
    {"clCreateProfiledProgramWithSourceVALMO", FunctionAddress(&clCreateProfiledProgramWithSourceVALMO)},
    {"clCreateKernelProfilingJournalVALMO", FunctionAddress(&clCreateKernelProfilingJournalVALMO)},
};

}  // namespace

// True only when the number before the first ';' is 1. "  +1;xxx" and "001;xxx" pass; "0;xxxxx",
// "10;xxxx" and ";xxxxxx" do not. A message shorter than seven bytes counts as no request, and
// bytes past the seventh are ignored.
bool ParseDebuggerMessage(const char* message, int length)
{
    if (message == nullptr || length < kDebuggerMessageLength) return false;
    // One byte longer than the copy and zero-filled, so strchr stops inside the buffer when there
    // is no ';'.
    char text[kDebuggerMessageLength + 1] = {};
    std::memcpy(text, message, kDebuggerMessageLength);
    const char* separator = std::strchr(text, ';');
    if (separator == nullptr) return false;

    // An unsigned decimal number before the ';': white space, an optional sign, digits.
    const char* p = text;
    while (p < separator && std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
    bool negative = false;
    if (p < separator && (*p == '+' || *p == '-')) negative = *p++ == '-';
    bool digits = false;
    bool large = false;
    unsigned long value = 0;
    for (; p < separator && *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        // Cannot overflow: at most six digits fit before the ';'.
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 1) large = true;
    }
    // "-1" reads as the largest unsigned value, never as 1.
    return digits && !large && !negative && value == 1;
}

// A short or failed read leaves the platform visible, because the parser refuses any length under
// seven. The observer is told the outcome after the decision and cannot change it.
bool DebuggerHidesPlatform()
{
    char message[kDebuggerMessageLength + 1] = {};
    const int received = ReadDebuggerPipe(message, kDebuggerMessageLength);
    const bool hides = ParseDebuggerMessage(message, received);
    if (Observer().m_pDebuggerPipe != nullptr) ObserveDebuggerPipe(received, message, hides);
    return hides;
}

// NULL stands both for an unknown name and for a platform hidden by the debugger, so the caller
// cannot tell them apart. The pipe is read only when the ICD entry's name has matched; other names
// never touch it.
void* LookupExtensionFunction(const char* name)
{
    if (name == nullptr) return nullptr;
    for (const ExtensionRow& row : kExtensionRows) {
        if (std::strcmp(row.m_name, name) != 0) continue;
        // Asked again at every lookup: a debugger may hide the platform from one scan only.
        if (row.m_name == kIcdEntryName && DebuggerHidesPlatform()) return nullptr;
        return row.m_function;
    }
    return nullptr;
}

// m_version starts at 0, so every lookup gives NULL until it has been raised to at least 12. Both
// refusals come before the name search, which keeps a refused call from reading the debugger pipe.
void* LookupExtensionFunctionForPlatform(cl_platform_id platform, const char* name)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return nullptr;
    if (!IsRuntimePlatform(platform)) return nullptr;
    return LookupExtensionFunction(name);
}

cl_int SetDebugVariable(cl_device_id device, void* variable, cl_uint value)
{
    DeviceEntry* entry = FindDevice(device);
    if (entry == nullptr) return CL_INVALID_DEVICE;
    // The type must equal the GPU bit exactly; a mask with a further bit set is refused too.
    if (entry->m_type != CL_DEVICE_TYPE_GPU) return CL_INVALID_DEVICE_TYPE;
    using SetDebugVariableFn = cl_int(CL_API_CALL*)(cl_device_id, void*, cl_uint);
    // The function comes from the backend that owns the device, found through its platform handle.
    // NULL means that the backend has no extension table or that this entry is empty.
    auto function = reinterpret_cast<SetDebugVariableFn>(
        BackendExtensionEntry(entry->m_backend->m_platform, kSetDebugVariableEntry));
    if (function == nullptr) return CL_INVALID_OPERATION;
    return function(device, variable, value);
}

// Returns 0 on success and 1 on refusal, in which case neither output is written. Buffer and size
// must be given together or both left out; leaving both out asks for the size alone.
cl_uint CrtInfo(cl_uint param_name, size_t param_value_size, void* param_value, size_t* param_value_size_ret)
{
    if ((param_value != nullptr && param_value_size == 0) || (param_value == nullptr && param_value_size != 0)) {
        return 1;
    }
    if (param_name != kCrtInfoIsCommonRuntime) return 1;
    if (param_value_size_ret != nullptr) *param_value_size_ret = 1;
    // The answer is a single byte, so any nonzero size is enough; with a 4-byte buffer the other
    // three bytes keep their old content.
    if (param_value != nullptr) *static_cast<unsigned char*>(param_value) = 1;
    return 0;
}
