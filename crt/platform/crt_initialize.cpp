// Platform initialization: loads the backends, records their facts and devices, and
// takes over the device-level dispatch slots; teardown releases all of it.
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "crt/os/crt_os.h"
#include "crt/platform/crt_observer.h"
#include "crt/platform/crt_platform.h"

namespace {

// kStateReady has to stay 1: the platform queries compare m_initState with the literal 1.
enum : int32_t { kStateNone = 0, kStateReady = 1, kStateFailed = 2 };

// Size of the version buffer handed to a backend; one more byte keeps it terminated.
constexpr size_t kVersionBufferSize = 1024;

// Device slots the runtime takes over in every backend device table.
constexpr int kPatchedDeviceSlots[] = {3, 4, 93, 94, 95, 140, 141};

using IcdGetPlatformIdsFn = cl_int(CL_API_CALL*)(cl_uint, cl_platform_id*, cl_uint*);
using GetExtensionFunctionAddressFn = void*(CL_API_CALL*)(const char*);

// Outcome of bringing up one backend.
enum class BackendResult { kAdded, kSkipped, kFatal };

// True while InitializePlatform builds the platform. Read and written only under the
// initialization lock, which is recursive: only the initializing thread itself, called back
// by a backend, can find it set.
bool g_initializing = false;

// Sets g_initializing for the lifetime of the guard.
class InitializingGuard {
public:
    InitializingGuard() { g_initializing = true; }
    ~InitializingGuard() { g_initializing = false; }
    InitializingGuard(const InitializingGuard&) = delete;
    InitializingGuard& operator=(const InitializingGuard&) = delete;
};

// Also used for a record that OpenBackend gave up on. Its strings are still null then, and
// delete[] accepts null.
void DestroyBackend(BackendPlatform* backend)
{
    backend->m_library.Unload();
    delete[] backend->m_extensions;
    delete[] backend->m_icdSuffix;
    delete backend;
}

// Reports a step of backend `index` to the observer, if there is one.
void Observe(size_t index, CrtBackendStep step, cl_int status, const char* text = nullptr, uint64_t value = 0)
{
    if (Observer().m_pBackendStep == nullptr) return;
    CrtBackendEvent event;
    event.m_backend = index;
    event.m_step = step;
    event.m_status = status;
    event.m_pText = text;
    event.m_value = value;
    ObserveBackendStep(event);
}

// Two-step fetch of a string platform parameter into a new terminated heap copy; the status
// of the failing call, CL_OUT_OF_HOST_MEMORY, or kCrtNoFunction for an empty slot.
cl_int FetchPlatformString(cl_platform_id platform, cl_platform_info name, char** out)
{
    const cl_icd_dispatch* table = IcdOf(platform);
    if (table->clGetPlatformInfo == nullptr) return kCrtNoFunction;
    size_t size = 0;
    cl_int status = table->clGetPlatformInfo(platform, name, 0, nullptr, &size);
    if (status != CL_SUCCESS) return status;
    char* text = new (std::nothrow) char[size + 1];
    if (text == nullptr) return CL_OUT_OF_HOST_MEMORY;
    text[0] = '\0';
    if (size != 0) status = table->clGetPlatformInfo(platform, name, size, text, nullptr);
    if (status != CL_SUCCESS) {
        delete[] text;
        return status;
    }
    text[size] = '\0';
    *out = text;
    return CL_SUCCESS;
}

// Loads the entry into the record and obtains the backend's first platform.
BackendResult OpenBackend(size_t index, const std::string& entry, BackendPlatform* backend)
{
    const bool besideRuntime = UseLoadBesideRuntime(entry, OsVersionCode());
    const bool observed = Observer().m_pBackendStep != nullptr;
    CrtLoadReport report;
    CrtLoadReport* pReport = observed ? &report : nullptr;
    const int loaded =
        besideRuntime ? backend->m_library.LoadBesideRuntime(entry, pReport) : backend->m_library.Load(entry, pReport);
    if (observed) {
        CrtBackendEvent event;
        event.m_backend = index;
        event.m_step = CrtBackendStep::kLoad;
        event.m_status = loaded;
        event.m_pLoad = &report;
        event.m_besideRuntime = besideRuntime;
        ObserveBackendStep(event);
    }
    if (loaded != 0) return BackendResult::kSkipped;
    auto getAddress =
        reinterpret_cast<GetExtensionFunctionAddressFn>(backend->m_library.GetSymbol("clGetExtensionFunctionAddress"));
    Observe(index, CrtBackendStep::kLookupExport, getAddress == nullptr ? 1 : 0);
    if (getAddress == nullptr) return BackendResult::kFatal;
    auto getPlatforms = reinterpret_cast<IcdGetPlatformIdsFn>(getAddress("clIcdGetPlatformIDsKHR"));
    Observe(index, CrtBackendStep::kIcdEntry, getPlatforms == nullptr ? 1 : 0);
    if (getPlatforms == nullptr) return BackendResult::kSkipped;
    cl_int status = getPlatforms(1, &backend->m_platform, nullptr);
    if (status == CL_SUCCESS && backend->m_platform == nullptr) status = CL_INVALID_PLATFORM;
    Observe(index, CrtBackendStep::kPlatform, status);
    if (status != CL_SUCCESS) return BackendResult::kSkipped;
    return BackendResult::kAdded;
}

// Reads the platform facts the runtime keeps about an added backend. False is fatal.
bool ReadBackendFacts(size_t index, BackendPlatform* backend)
{
    CrtGlobals& globals = Globals();
    cl_int status = FetchPlatformString(backend->m_platform, CL_PLATFORM_EXTENSIONS, &backend->m_extensions);
    Observe(index, CrtBackendStep::kExtensions, status, backend->m_extensions);
    if (status != CL_SUCCESS) return false;
    backend->m_sharingFlags = SharingFlagsOf(backend->m_extensions);
    status = FetchPlatformString(backend->m_platform, CL_PLATFORM_ICD_SUFFIX_KHR, &backend->m_icdSuffix);
    Observe(index, CrtBackendStep::kIcdSuffix, status, backend->m_icdSuffix);
    if (status != CL_SUCCESS) return false;

    char version[kVersionBufferSize + 1] = {};
    status = IcdOf(backend->m_platform)
                 ->clGetPlatformInfo(backend->m_platform, CL_PLATFORM_VERSION, kVersionBufferSize, version, nullptr);
    const uint32_t code = status == CL_SUCCESS ? ParseVersionCode(version) : 0;
    Observe(index, CrtBackendStep::kVersion, status, version, code);
    if (status != CL_SUCCESS) return false;
    if (code == 0) return false;
    if (code > globals.m_version.load(std::memory_order_relaxed)) {
        globals.m_version.store(code, std::memory_order_relaxed);
    }
    return true;
}

// Makes a root DeviceEntry from the device's own (still unpatched) table; NULL on failure.
DeviceEntry* NewRootEntry(size_t index, cl_uint position, BackendPlatform* backend, cl_device_id device)
{
    DeviceEntry* entry = new (std::nothrow) DeviceEntry;
    if (entry == nullptr) return nullptr;
    const cl_icd_dispatch* table = IcdOf(device);
    cl_int status = kCrtNoFunction;
    if (table->clGetDeviceInfo != nullptr) {
        status = table->clGetDeviceInfo(device, CL_DEVICE_EXECUTION_CAPABILITIES, sizeof(entry->m_execCaps),
                                        &entry->m_execCaps, nullptr);
        if (status == CL_SUCCESS) {
            status = table->clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(entry->m_type), &entry->m_type, nullptr);
        }
    }
    if (Observer().m_pBackendStep != nullptr) {
        CrtBackendEvent event;
        event.m_backend = index;
        event.m_step = CrtBackendStep::kDevice;
        event.m_status = status;
        event.m_value = position;
        event.m_type = entry->m_type;
        event.m_execCaps = entry->m_execCaps;
        ObserveBackendStep(event);
    }
    if (status != CL_SUCCESS) {
        delete entry;
        return nullptr;
    }
    entry->m_isRoot = 1;
    entry->m_backend = backend;
    std::memcpy(entry->m_savedDispatch, *reinterpret_cast<void* const*>(device), sizeof(entry->m_savedDispatch));
    return entry;
}

// Enumerates the backend's devices into the device map and patches their tables.
// False is fatal; a failure inside the device loop only sets `error`.
bool AddBackendDevices(size_t index, BackendPlatform* backend, bool& error)
{
    CrtGlobals& globals = Globals();
    const cl_icd_dispatch* table = IcdOf(backend->m_platform);
    if (table->clGetDeviceIDs == nullptr) {
        Observe(index, CrtBackendStep::kDeviceCount, kCrtNoFunction);
        return false;
    }
    cl_uint count = 0;
    const cl_int counted = table->clGetDeviceIDs(backend->m_platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
    Observe(index, CrtBackendStep::kDeviceCount, counted, nullptr, count);
    if (count == 0) return false;
    cl_device_id* devices = new (std::nothrow) cl_device_id[count]();
    if (devices == nullptr) return false;
    cl_uint listed = count;
    const cl_int status = table->clGetDeviceIDs(backend->m_platform, CL_DEVICE_TYPE_ALL, count, devices, &listed);
    Observe(index, CrtBackendStep::kDeviceList, status, nullptr, status == CL_SUCCESS ? listed : 0);
    if (status != CL_SUCCESS) {
        delete[] devices;
        return false;
    }
    // The list may hold fewer devices than the count asked before; only those the backend
    // wrote are recorded and patched.
    if (listed < count) count = listed;
    if (count == 0) {
        delete[] devices;
        return false;
    }
    for (cl_uint i = 0; i < count; ++i) {
        DeviceEntry* entry = devices[i] == nullptr ? nullptr : NewRootEntry(index, i, backend, devices[i]);
        if (entry == nullptr) {
            error = true;
            break;
        }
        globals.m_deviceTypes |= entry->m_type;
        DeviceEntry* previous = globals.m_deviceMap.Find(devices[i]);
        if (!globals.m_deviceMap.Set(devices[i], entry)) {
            delete entry;
            error = true;
            break;
        }
        delete previous;
    }
    for (cl_uint i = 0; i < count; ++i) {
        if (devices[i] != nullptr) PatchDeviceDispatch(devices[i]);
    }
    delete[] devices;
    return true;
}

}  // namespace

int InitializePlatform()
{
    CrtGlobals& globals = Globals();
    if (globals.m_initState.load(std::memory_order_acquire) == kStateReady) return 0;
    CrtLockGuard guard(globals.m_initLock);
    const int32_t state = globals.m_initState.load(std::memory_order_acquire);
    if (state == kStateReady) return 0;
    // A failed initialization is not retried: it has torn everything down, and backend
    // tables it patched may still be patched, so a second copy would not be the backend's own.
    if (state == kStateFailed) return 1;
    // A backend (or its engine) calling back while it is being loaded would rebuild the
    // library list the walk below is going through; there is no platform to give it yet.
    if (g_initializing) return kInitNested;
    InitializingGuard initializing;

    globals.m_platformHandle = NewCrtHandle(nullptr);
    if (globals.m_platformHandle == nullptr) {
        globals.m_initState.store(kStateFailed, std::memory_order_release);
        return 1;
    }
    bool error = false;
    try {
        // The names are built and the backend list sized first, so nothing below throws
        // while a backend is held outside the list.
        BuildLibraryList(globals.m_libraryList);
        globals.m_backends.reserve(globals.m_libraryList.size());
    } catch (const std::bad_alloc&) {
        globals.m_libraryList.clear();
        error = true;
    }
    for (size_t index = 0; index < globals.m_libraryList.size(); ++index) {
        BackendPlatform* backend = new (std::nothrow) BackendPlatform;
        if (backend == nullptr) {
            error = true;
            break;
        }
        BackendResult opened = BackendResult::kFatal;
        try {
            opened = OpenBackend(index, globals.m_libraryList[index], backend);
        } catch (const std::bad_alloc&) {
            opened = BackendResult::kFatal;
        }
        if (opened != BackendResult::kAdded) {
            DestroyBackend(backend);
            const bool skipped = opened == BackendResult::kSkipped;
            Observe(index, CrtBackendStep::kOutcome, CL_SUCCESS, nullptr,
                    static_cast<uint64_t>(skipped ? CrtBackendOutcome::kSkipped : CrtBackendOutcome::kFatal));
            if (skipped) continue;
            error = true;
            break;
        }
        globals.m_backends.push_back(backend);
        const bool deviceErrorBefore = error;
        if (!ReadBackendFacts(index, backend) || !AddBackendDevices(index, backend, error)) {
            Observe(index, CrtBackendStep::kOutcome, CL_SUCCESS, nullptr,
                    static_cast<uint64_t>(CrtBackendOutcome::kFatal));
            error = true;
            break;
        }
        const CrtBackendOutcome outcome =
            error && !deviceErrorBefore ? CrtBackendOutcome::kDeviceFailed : CrtBackendOutcome::kAdded;
        Observe(index, CrtBackendStep::kOutcome, CL_SUCCESS, nullptr, static_cast<uint64_t>(outcome));
    }
    globals.m_defaultDeviceType = CL_DEVICE_TYPE_GPU;

    if (error || globals.m_deviceMap.Size() == 0) {
        TeardownPlatform();
        globals.m_initState.store(kStateFailed, std::memory_order_release);
        return 1;
    }
    {
        // Every entry is a root device now; the ready store below publishes the table.
        CrtLockGuard mapGuard(globals.m_deviceMap.Lock());
        globals.m_rootDevices.Build(globals.m_deviceMap.Entries());
    }
    globals.m_initState.store(kStateReady, std::memory_order_release);
    return 0;
}

int PatchDeviceDispatch(cl_device_id device)
{
    // The table is shared by every handle of the backend, and other threads dispatch through
    // it while sub-devices are registered: a slot is written only while it still differs,
    // with atomic accesses.
    void** table = *reinterpret_cast<void***>(device);
    const CrtGlobals& globals = Globals();
    for (int slot : kPatchedDeviceSlots) {
        void* mine = globals.m_dispatch[slot];
        if (__atomic_load_n(&table[slot], __ATOMIC_ACQUIRE) != mine) {
            __atomic_store_n(&table[slot], mine, __ATOMIC_RELEASE);
        }
    }
    return 0;
}

namespace {

bool IsSpace(char c)
{
    // The cast matters for bytes above 127: where char is signed they would be negative, which
    // isspace does not accept.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Calls visit(word, length) for each white-space separated word; stops when it returns false.
template <typename Visit>
void ForEachWord(const char* text, Visit visit)
{
    if (text == nullptr) return;
    const char* p = text;
    while (*p != '\0') {
        while (*p != '\0' && IsSpace(*p)) ++p;
        const char* start = p;
        while (*p != '\0' && !IsSpace(*p)) ++p;
        // Trailing white space leaves an empty last word, which is not reported. The word is not
        // terminated, so visitors must use the length.
        if (p != start && !visit(start, static_cast<size_t>(p - start))) return;
    }
}

bool WordIs(const char* word, size_t length, const char* name)
{
    // The lengths must agree before the bytes are compared, so a longer word that merely starts
    // with a known name does not match: "1.20" is not taken for "1.2".
    return std::strlen(name) == length && std::memcmp(word, name, length) == 0;
}

}  // namespace

uint32_t ParseVersionCode(const char* version)
{
    static const struct {
        const char* m_word;
        uint32_t m_code;
    } kCodes[] = {{"1.1", 11}, {"1.2", 12}, {"2.0", 20}, {"2.1", 21}};
    uint32_t code = 0;
    int index = 0;
    ForEachWord(version, [&](const char* word, size_t length) {
        // Skips the first word and decides on the second. For "OpenCL 1.2 build", "OpenCL" is
        // passed over, "1.2" gives 12, and returning false ends the walk before "build". With
        // "1.0" no row matches and the code stays 0.
        if (index++ == 0) return true;
        for (const auto& row : kCodes) {
            if (WordIs(word, length, row.m_word)) code = row.m_code;
        }
        return false;
    });
    return code;
}

uint32_t SharingFlagsOf(const char* extensions)
{
    static const struct {
        const char* m_name;
        uint32_t m_bit;
    } kNames[] = {
        {"cl_khr_gl_sharing", kSharingGl},
        {"cl_valmo_dx9_media_sharing", kSharingValmoDx9},
        {"cl_khr_dx9_media_sharing", kSharingKhrDx9},
        {"cl_khr_d3d10_sharing", kSharingD3d10},
        {"cl_khr_d3d11_sharing", kSharingD3d11},
    };
    uint32_t flags = 0;
    ForEachWord(extensions, [&](const char* word, size_t length) {
        for (const auto& row : kNames) {
            if (WordIs(word, length, row.m_name)) flags |= row.m_bit;
        }
        return true;
    });
    return flags;
}

void TeardownPlatform()
{
    CrtGlobals& globals = Globals();
    while (!globals.m_backends.empty()) {
        DestroyBackend(globals.m_backends.back());
        globals.m_backends.pop_back();
    }
    {
        CrtLockGuard guard(globals.m_deviceMap.Lock());
        for (auto& item : globals.m_deviceMap.Entries()) delete item.second;
        globals.m_deviceMap.Entries().clear();
    }
    // Root entries whose handle a sub-device took over left the map but not the table.
    globals.m_rootDevices.Free();
    FreeMergedExtensions();
    FreeCrtHandle(globals.m_platformHandle);
    globals.m_platformHandle = nullptr;
}
