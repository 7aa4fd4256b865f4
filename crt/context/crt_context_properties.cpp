// Context property lists: validation, platform rewriting and the shared-context check.
#include "crt/context/crt_context_properties.h"

#include <cstring>
#include <new>

#include "crt/platform/crt_globals.h"

namespace {

// Vendor property keys the runtime knows by number.
constexpr int64_t kValmoD3d9Device = 0x4026;
constexpr int64_t kValmoD3d9ExDevice = 0x4072;
constexpr int64_t kValmoDxvaDeviceManager = 0x4073;
constexpr int64_t kValmoDiagnostics = 0x4106;

// Each key maps to one "seen" bit; keys of one group share their bit.
enum : uint32_t {
    // Each value is a separate non-zero bit, so one uint32_t can record every key met so far and 0
    // stays free to mean a refused key.
    kSeenPlatform = 1u << 0,
    kSeenInteropSync = 1u << 1,
    kSeenGlContext = 1u << 2,
    kSeenWglHdc = 1u << 3,
    kSeenD3d9Group = 1u << 4,
    kSeenDxvaGroup = 1u << 5,
    kSeenD3d10 = 1u << 6,
    kSeenD3d11 = 1u << 7,
    kSeenDiagnostics = 1u << 8,
};

// The seen-bit of an accepted key, or 0 for a key that is not accepted.
uint32_t SeenBitOf(int64_t key)
{
    switch (key) {
    case CL_CONTEXT_PLATFORM: return kSeenPlatform;
    case CL_CONTEXT_INTEROP_USER_SYNC: return kSeenInteropSync;
    case CL_GL_CONTEXT_KHR: return kSeenGlContext;
    case CL_WGL_HDC_KHR: return kSeenWglHdc;
    case 0x2025:  // CL_CONTEXT_ADAPTER_D3D9_KHR
    case 0x2026:  // CL_CONTEXT_ADAPTER_D3D9EX_KHR
    // These share a bit with the two keys above, so a list naming 0x2025 and then 0x4026 is
    // refused as a duplicate although the keys differ.
    case kValmoD3d9Device:
    case kValmoD3d9ExDevice: return kSeenD3d9Group;
    case 0x2027:  // CL_CONTEXT_ADAPTER_DXVA_KHR
    case kValmoDxvaDeviceManager: return kSeenDxvaGroup;
    case 0x4014: return kSeenD3d10;  // CL_CONTEXT_D3D10_DEVICE_KHR
    case 0x401D: return kSeenD3d11;  // CL_CONTEXT_D3D11_DEVICE_KHR
    case kValmoDiagnostics: return kSeenDiagnostics;
    default: return 0;
    }
}

// Graphics-sharing keys a shared context refuses when their value is non-zero.
bool IsSharingKey(int64_t key)
{
    // The first range is wider than what SeenBitOf accepts: 0x2009, for one, already fails
    // validation in CreateContext before this check is reached.
    return (key >= 0x2008 && key <= 0x200C) || (key >= 0x2025 && key <= 0x2027) || key == 0x4014 || key == 0x401D ||
           key == kValmoD3d9Device || key == kValmoD3d9ExDevice || key == kValmoDxvaDeviceManager;
}

}  // namespace

// A wrong platform is only remembered while the walk goes on, and the other errors return at once.
// A list with a foreign platform followed by an unknown key therefore gives CL_INVALID_PROPERTY,
// not CL_INVALID_PLATFORM.
cl_int ValidateContextProperties(const cl_context_properties* properties, const void* platform, uint32_t versionCode)
{
    if (properties == nullptr) return CL_SUCCESS;
    cl_int result = CL_SUCCESS;
    uint32_t seen = 0;
    for (const cl_context_properties* pair = properties; pair[0] != 0; pair += 2) {
        const int64_t key = static_cast<int64_t>(pair[0]);
        // Tested before the lookup, which has no bit for this key and would turn the answer into
        // CL_INVALID_PROPERTY.
        if (key == CL_CGL_SHAREGROUP_KHR) return CL_INVALID_OPERATION;
        const uint32_t bit = SeenBitOf(key);
        if (bit == 0 || (seen & bit) != 0) return CL_INVALID_PROPERTY;
        if (bit == kSeenInteropSync && versionCode < 12) return CL_INVALID_PROPERTY;
        seen |= bit;
        if (bit == kSeenPlatform && reinterpret_cast<const void*>(pair[1]) != platform) result = CL_INVALID_PLATFORM;
    }
    return result;
}

cl_int ValidateContextProperties(const cl_context_properties* properties)
{
    const CrtGlobals& globals = Globals();
    return ValidateContextProperties(properties, globals.m_platformHandle,
                                     globals.m_version.load(std::memory_order_acquire));
}

// Counts the terminating zero too: one pair gives 3, an empty list 1, and NULL 0. Only key
// positions are tested, so a zero value does not end the list.
size_t PropertyListWords(const cl_context_properties* properties)
{
    if (properties == nullptr) return 0;
    size_t words = 0;
    while (properties[words] != 0) words += 2;
    return words + 1;
}

// With copy set, the caller owns *out and frees it with delete[]; without it, the caller's own
// list is edited in place and must be writable. False means only that the allocation failed. A
// NULL list succeeds with *out NULL.
bool ReplacePlatformProperty(const cl_context_properties* properties,
                             cl_platform_id platform,
                             bool copy,
                             cl_context_properties** out)
{
    *out = nullptr;
    if (properties == nullptr) return true;
    const size_t words = PropertyListWords(properties);
    cl_context_properties* list = const_cast<cl_context_properties*>(properties);
    if (copy) {
        list = new (std::nothrow) cl_context_properties[words];
        if (list == nullptr) return false;
        std::memcpy(list, properties, words * sizeof(cl_context_properties));
    }
    for (size_t i = 0; list[i] != 0; i += 2) {
        // Rewrites an existing platform pair; a list without one gets none added.
        if (list[i] == CL_CONTEXT_PLATFORM) list[i + 1] = reinterpret_cast<cl_context_properties>(platform);
    }
    *out = list;
    return true;
}

void ReplacePlatformPropertyInAnswer(void* properties, size_t sizeBytes, cl_platform_id platform)
{
    if (properties == nullptr) return;
    cl_context_properties* list = static_cast<cl_context_properties*>(properties);
    const size_t words = sizeBytes / sizeof(cl_context_properties);
    // The size bounds the walk, since a cut-off answer may lack its terminator. With 3 words, the
    // pair at 0 is visited and i = 2 stops, so list[i + 1] stays inside the buffer.
    for (size_t i = 0; i + 1 < words && list[i] != 0; i += 2) {
        if (list[i] == CL_CONTEXT_PLATFORM) list[i + 1] = reinterpret_cast<cl_context_properties>(platform);
    }
}

// CreateSharedContext reports false as CL_OUT_OF_RESOURCES, whichever test failed.
bool CheckSharedContextRequest(const cl_context_properties* properties, cl_uint numDevices, const cl_device_id* devices)
{
    if (properties != nullptr) {
        for (const cl_context_properties* pair = properties; pair[0] != 0; pair += 2) {
            if (IsSharingKey(static_cast<int64_t>(pair[0])) && pair[1] != 0) return false;
        }
    }
    for (cl_uint i = 0; i < numDevices; ++i) {
        cl_device_type type = 0;
        if (clGetDeviceInfo(devices[i], CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS) return false;
        // Compares the whole value, not a mask, so a type carrying any further bit besides CPU or
        // GPU is refused.
        if (type != CL_DEVICE_TYPE_CPU && type != CL_DEVICE_TYPE_GPU) return false;
    }
    return true;
}
