// Platform queries: the fixed identity answers and the merged extension list.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <new>
#include <sstream>

#include "crt/platform/crt_platform.h"

namespace {

// Longest string answer of a platform query, without its terminator.
constexpr size_t kMaxStringAnswer = 1024;

// The merged extension string; NULL until built.
std::atomic<char*> g_mergedExtensions{nullptr};

// Stream extraction skips any run of whitespace, so leading, trailing or doubled blanks give no
// empty words. Order and duplicates are kept.
std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) words.push_back(word);
    return words;
}

// The blank at the end belongs to the answer: OpenCL's version string has a space between the
// number and the platform-specific text, which is empty here. A code outside the four cases gives
// an empty string, reported as size 1 for the terminator.
const char* VersionAnswer(uint32_t code)
{
    switch (code) {
    case 11: return "OpenCL 1.1 ";
    case 12: return "OpenCL 1.2 ";
    case 20: return "OpenCL 2.0 ";
    case 21: return "OpenCL 2.1 ";
    default: return "";
    }
}

// Forwards the host timer resolution query to the backend of the smallest device handle.
cl_int ForwardHostTimerResolution(size_t param_value_size, void* param_value, size_t* param_value_size_ret)
{
    CrtGlobals& globals = Globals();
    // Until initialization has succeeded the map may hold entries of backends that a failing
    // initialization is about to free.
    if (globals.m_initState.load(std::memory_order_acquire) != 1) return CL_INVALID_DEVICE;
    BackendPlatform* backend = nullptr;
    {
        // The lock covers only the map read; the pointer is copied out and the backend is called
        // after the guard is gone, so its query does not hold up other users of the map.
        CrtLockGuard guard(globals.m_deviceMap.Lock());
        auto& entries = globals.m_deviceMap.Entries();
        if (!entries.empty()) backend = entries.begin()->second->m_backend;
    }
    // No device: there is no backend to answer for the platform.
    if (backend == nullptr) return CL_INVALID_DEVICE;
    return IcdOf(backend->m_platform)
        ->clGetPlatformInfo(backend->m_platform, CL_PLATFORM_HOST_TIMER_RESOLUTION, param_value_size, param_value,
                            param_value_size_ret);
}

}  // namespace

bool IsRuntimePlatform(cl_platform_id platform)
{
    if (platform == nullptr) return true;
    // The handle exists only once initialization has succeeded.
    CrtGlobals& globals = Globals();
    // The acquire load comes before the handle is read, so a thread that sees state 1 also sees
    // the handle stored before it. In any other state a non-NULL platform is refused without a
    // comparison.
    if (globals.m_initState.load(std::memory_order_acquire) != 1) return false;
    return reinterpret_cast<CrtHandle*>(platform) == globals.m_platformHandle;
}

// One list alone keeps its order and duplicates; from the second list on the result is sorted. For
// example "b a b" and "b b c" become a b b and b b c, whose intersection is "b b": a word survives
// as often as it occurs in the list with the fewest copies. No lists give an empty string.
std::string MergeExtensionLists(const std::vector<std::string>& lists)
{
    std::vector<std::string> result;
    bool first = true;
    for (const std::string& list : lists) {
        std::vector<std::string> words = SplitWords(list);
        // A flag marks the first list because an empty result cannot: with "x", "y" and "z" the
        // result is empty after the second list, and taking "z" as a new start would report a word
        // the others lack.
        if (first) {
            result = std::move(words);
            first = false;
            continue;
        }
        std::sort(result.begin(), result.end());
        std::sort(words.begin(), words.end());
        std::vector<std::string> common;
        std::set_intersection(result.begin(), result.end(), words.begin(), words.end(), std::back_inserter(common));
        result = std::move(common);
    }
    std::string joined;
    for (const std::string& word : result) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

void BuildMergedExtensions()
{
    if (g_mergedExtensions.load(std::memory_order_acquire) != nullptr) return;
    CrtGlobals& globals = Globals();
    CrtLockGuard guard(globals.m_initLock);
    // Checked again under the lock, as another thread may have built the string while this one
    // waited. Storing a second one would leak the first.
    if (g_mergedExtensions.load(std::memory_order_acquire) != nullptr) return;
    try {
        std::vector<std::string> lists;
        for (const BackendPlatform* backend : globals.m_backends) {
            // A backend without an extension string counts as one with no extensions, which makes
            // the whole merged list empty.
            lists.emplace_back(backend->m_extensions != nullptr ? backend->m_extensions : "");
        }
        const std::string merged = MergeExtensionLists(lists);
        char* text = new (std::nothrow) char[merged.size() + 1];
        if (text == nullptr) return;
        // The copy includes the terminator and is complete before the release store, so a reader
        // that loads the pointer with acquire sees the full text.
        std::memcpy(text, merged.c_str(), merged.size() + 1);
        g_mergedExtensions.store(text, std::memory_order_release);
    } catch (const std::bad_alloc&) {
        // Nothing cached: the next query tries again.
    }
}

const char* MergedExtensions()
{
    return g_mergedExtensions.load(std::memory_order_acquire);
}

void FreeMergedExtensions()
{
    // The exchange leaves NULL behind, so a repeated call deletes nothing and a later build can
    // start afresh. Pointers that MergedExtensions handed out earlier are invalid from here on, so
    // no query may still be using one.
    delete[] g_mergedExtensions.exchange(nullptr, std::memory_order_acq_rel);
}

cl_int WriteStringAnswer(const char* text, size_t param_value_size, void* param_value, size_t* param_value_size_ret)
{
    // Longer text is cut without an error: 2000 characters give length 1024 and size 1025, and the
    // reported size is that of the cut answer.
    const size_t length = std::min(std::strlen(text), kMaxStringAnswer);
    const size_t size = length + 1;
    if (param_value != nullptr) {
        // This return comes before the size is stored, so a buffer that is too small leaves
        // param_value_size_ret untouched, unlike in WriteAnswer.
        if (param_value_size < size) return CL_INVALID_VALUE;
        std::memcpy(param_value, text, length);
        // Written separately because the character after a cut text is not its terminator.
        static_cast<char*>(param_value)[length] = '\0';
    }
    if (param_value_size_ret != nullptr) *param_value_size_ret = size;
    return CL_SUCCESS;
}

cl_int WriteAnswer(const void* answer,
                   size_t size,
                   size_t param_value_size,
                   void* param_value,
                   size_t* param_value_size_ret)
{
    if (param_value_size_ret != nullptr) *param_value_size_ret = size;
    if (param_value == nullptr) return CL_SUCCESS;
    if (param_value_size < size) return CL_INVALID_VALUE;
    if (size != 0) std::memcpy(param_value, answer, size);
    return CL_SUCCESS;
}

cl_int GetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms)
{
    // Checked before initialization, so a malformed call loads no backend. An array with zero
    // entries is refused, and so is a call with nowhere to put an answer; NULL platforms with a
    // count pointer is the usual size query.
    if ((num_entries == 0 && platforms != nullptr) || (platforms == nullptr && num_platforms == nullptr)) {
        return CL_INVALID_VALUE;
    }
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

cl_int GetPlatformInfo(cl_platform_id platform,
                       cl_platform_info param_name,
                       size_t param_value_size,
                       void* param_value,
                       size_t* param_value_size_ret)
{
    // NULL passes even before initialization, so the cases below must cope with a platform that is
    // not ready.
    if (!IsRuntimePlatform(platform)) return CL_INVALID_PLATFORM;
    CrtGlobals& globals = Globals();
    const char* text = nullptr;
    switch (param_name) {
    case CL_PLATFORM_PROFILE: text = "FULL_PROFILE"; break;
    case CL_PLATFORM_VERSION: text = VersionAnswer(globals.m_version.load(std::memory_order_acquire)); break;
    case CL_PLATFORM_NAME: text = "Valmo(R) OpenCL"; break;
    case CL_PLATFORM_VENDOR: text = "Valmo(R) Corporation"; break;
    case CL_PLATFORM_ICD_SUFFIX_KHR: text = "VALMO"; break;
    case CL_PLATFORM_EXTENSIONS:
        // Before a successful initialization there is nothing to merge yet; the answer is
        // empty and nothing is cached, so the list is built from the backends later.
        if (globals.m_initState.load(std::memory_order_acquire) != 1) {
            text = "";
            break;
        }
        BuildMergedExtensions();
        text = MergedExtensions();
        // NULL after a build attempt means that an allocation failed; the next query tries again.
        if (text == nullptr) return CL_OUT_OF_HOST_MEMORY;
        break;
    case CL_PLATFORM_HOST_TIMER_RESOLUTION:
        if (globals.m_version.load(std::memory_order_acquire) < 21) return CL_INVALID_DEVICE;
        // Returns directly, as the backend fills in the value and its size itself and there is no
        // text for WriteStringAnswer.
        return ForwardHostTimerResolution(param_value_size, param_value, param_value_size_ret);
    default: return CL_INVALID_VALUE;
    }
    return WriteStringAnswer(text, param_value_size, param_value, param_value_size_ret);
}

cl_int UnloadPlatformCompiler(cl_platform_id platform)
{
    // The version test comes first, so below OpenCL 1.2 even a foreign platform handle gets
    // CL_INVALID_DEVICE.
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return CL_INVALID_DEVICE;
    if (!IsRuntimePlatform(platform)) return CL_INVALID_PLATFORM;
    // Unloading the compiler is a hint; the backends keep theirs.
    return CL_SUCCESS;
}

cl_int UnloadCompilers()
{
    CrtGlobals& globals = Globals();
    if (globals.m_initState.load(std::memory_order_acquire) != 1) return CL_SUCCESS;
    for (BackendPlatform* backend : globals.m_backends) {
        const cl_icd_dispatch* table = IcdOf(backend->m_platform);
        // A backend whose table has no such entry is skipped.
        if (table->clUnloadCompiler != nullptr) table->clUnloadCompiler();
    }
    return CL_SUCCESS;
}
