// Initialization, call log and injected failures of a stand-in backend.
#include "standin_runtime.h"

#include "standin_names.h"
#include "standin_os.h"

#include <cstdio>
#include <mutex>

namespace {

// Calls per slot and per extension entry, kept only for those a failure control fires on the
// K-th call of (g_countSlot, g_countExtension: fixed at initialization), so other calls write
// nothing shared.
std::atomic<long> g_slotCalls[kSiSlotCount];
std::atomic<long> g_extensionCalls[kSiExtensionCount];
bool g_countSlot[kSiSlotCount];
bool g_countExtension[kSiExtensionCount];

// The state once initialized (published by a release store after initialization).
std::atomic<SiState*> g_pReadyState{nullptr};

}  // namespace

std::atomic<bool> g_siQuietCalls{false};

namespace {

void NoteCountedCalls(const SiConfig& config)
{
    for (const SiFailure& failure : config.m_failures) {
        if (failure.m_onCall == 0 || failure.m_number < 0) continue;
        if (!failure.m_extension && failure.m_number < kSiSlotCount) g_countSlot[failure.m_number] = true;
        if (failure.m_extension && failure.m_number < kSiExtensionCount) g_countExtension[failure.m_number] = true;
    }
}

void Initialize(SiState& state)
{
    SiReadConfig(state.m_config);
    NoteCountedCalls(state.m_config);
    SiFillDispatchTable(*static_cast<cl_icd_dispatch*>(SiDispatchTable()));
    state.m_pPlatform = new (std::nothrow) SiPlatform();
    for (size_t i = 0; i < state.m_config.m_devices.size(); ++i) {
        const SiDeviceConfig& config = state.m_config.m_devices[i];
        SiDevice* device = new (std::nothrow) SiDevice();
        if (!device) break;
        device->m_index = static_cast<int>(i);
        device->m_permanent = true;
        device->m_type = config.m_type;
        device->m_execCaps = config.m_execCaps;
        state.m_devices.push_back(device);
    }
    SiLoadEngine(state);
}

// Appends `<library> <call> <handles...>` to the call log, when there is one.
void WriteLine(const std::string& call, const void* const* handles, size_t count)
{
    const std::string& path = SiCfg().m_callLog;
    if (path.empty()) return;
    std::string line = g_siIdentity.m_library;
    line += ' ';
    line += call;
    char buffer[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof(buffer), " %p", handles[i]);
        line += buffer;
    }
    line += '\n';
    SiOsAppendLine(path.c_str(), line.data(), line.size());
}

cl_int InjectedFailure(bool extension, int number, long call)
{
    for (const SiFailure& failure : SiCfg().m_failures) {
        if (failure.m_extension == extension && failure.m_number == number &&
            (failure.m_onCall == 0 || failure.m_onCall == call))
            return failure.m_status;
    }
    return CL_SUCCESS;
}

}  // namespace

SiState& SiGlobal()
{
    // After initialization one load: std::call_once would set thread-local state on every call.
    SiState* ready = g_pReadyState.load(std::memory_order_acquire);
    if (ready) return *ready;
    static SiState* state = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        state = new SiState();
        Initialize(*state);
        g_pReadyState.store(state, std::memory_order_release);
        g_siQuietCalls.store(state->m_config.m_callLog.empty() && state->m_config.m_failures.empty(),
                             std::memory_order_release);
    });
    return *state;
}

namespace {

// Prologue of a dispatch slot (extension false) or an extension entry: the per-number call
// count, the call-log line (named after the call), then the failure injected for this call.
cl_int Enter(bool extension,
             int number,
             std::atomic<long>* calls,
             const bool* counted,
             int numbers,
             std::initializer_list<const void*> handles)
{
    const SiConfig& config = SiGlobal().m_config;
    long call = 0;
    if (number >= 0 && number < numbers && counted[number]) call = calls[number].fetch_add(1) + 1;
    if (!config.m_callLog.empty()) {
        try {
            WriteLine(SiCallName(extension, number), handles.begin(), handles.size());  // the name only for a log
        } catch (...) {
        }
    }
    return config.m_failures.empty() ? CL_SUCCESS : InjectedFailure(extension, number, call);
}

}  // namespace

cl_int SiEnterSlotLogged(int slot, std::initializer_list<const void*> handles)
{
    return Enter(false, slot, g_slotCalls, g_countSlot, kSiSlotCount, handles);
}

cl_int SiEnterExtension(int entry, std::initializer_list<const void*> handles)
{
    return Enter(true, entry, g_extensionCalls, g_countExtension, kSiExtensionCount, handles);
}

void SiLogWaitList(cl_uint count, const cl_event* events)
{
    if (count == 0 || events == nullptr) return;
    try {
        WriteLine("waits " + std::to_string(count), reinterpret_cast<const void* const*>(events), count);
    } catch (...) {
    }
}

void SiLogKernelArg(cl_uint index, const char* kind, const void* handle)
{
    if (SiCfg().m_callLog.empty()) return;
    try {
        WriteLine("arg " + std::to_string(index) + " " + kind, &handle, handle != nullptr ? 1 : 0);
    } catch (...) {
    }
}

void SiResetCallLog()
{
    const std::string& path = SiCfg().m_callLog;
    if (!path.empty()) SiOsTruncateFile(path.c_str());
}
