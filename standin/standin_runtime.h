// Process-wide state of a stand-in backend: configuration, engine, platform and root devices,
// and the per-call prologue (initialization, call log, injected failures).
#pragma once

#include "standin_config.h"
#include "standin_object.h"

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

struct SiDevice : SiObject {
    SiDevice() : SiObject(SiKind::Device) {}
    int m_index = -1;  // configured device index; -1 for sub-devices
    cl_device_type m_type = 0;
    cl_device_exec_capabilities m_execCaps = 0;
    SiDevice* m_pParent = nullptr;                          // sub-devices: the device they were partitioned from
    std::vector<cl_device_partition_property> m_partition;  // sub-devices: the request
    bool IsRoot() const { return m_index >= 0; }
};

struct SiPlatform : SiObject {
    SiPlatform() : SiObject(SiKind::Platform) {}
};

struct SiState {
    SiConfig m_config;
    void* m_pEngineLibrary = nullptr;
    cl_platform_id m_enginePlatform = nullptr;  // NULL: no engine
    SiPlatform* m_pPlatform = nullptr;
    std::vector<SiDevice*> m_devices;              // configured devices, in order
    std::vector<cl_device_id> m_engineSubDevices;  // partitions made for the device list
};

// The state, initialized on first use (configuration read once).
SiState& SiGlobal();
inline bool SiHasEngine()
{
    return SiGlobal().m_enginePlatform != nullptr;
}
inline const SiConfig& SiCfg()
{
    return SiGlobal().m_config;
}

void* SiDispatchTable();
void* SiExtensionTable();
void SiFillDispatchTable(cl_icd_dispatch& table);

// Loads the engine and maps the configured devices (called once by initialization).
void SiLoadEngine(SiState& state);

// Call prologue of a dispatch slot / extension entry: initializes, appends the call-log line and
// returns the injected failure for this call, or CL_SUCCESS.
cl_int SiEnterSlotLogged(int slot, std::initializer_list<const void*> handles);
cl_int SiEnterExtension(int entry, std::initializer_list<const void*> handles);
// True once initialized without a call log and without failure controls: a call's prologue
// then has nothing to do.
extern std::atomic<bool> g_siQuietCalls;
inline cl_int SiEnterSlot(int slot, std::initializer_list<const void*> handles)
{
    if (g_siQuietCalls.load(std::memory_order_acquire)) return CL_SUCCESS;
    return SiEnterSlotLogged(slot, handles);
}
void SiResetCallLog();
// Call log: a line `<library> waits <count> <handles...>` for a non-empty wait list.
void SiLogWaitList(cl_uint count, const cl_event* events);
// After clSetKernelArg's line: "arg <index> <kind> [<handle>]", kind "mem", "sampler" or "queue"
// (the stand-in object the value names), "null" (a NULL handle), "local" (no value) or "value".
void SiLogKernelArg(cl_uint index, const char* kind, const void* handle);

// A call's argument as the call log writes it: a pointer-sized value (integers widened).
template <typename T>
const void* SiArg(T value)
{
    if constexpr (std::is_pointer<T>::value)
        return value;
    else
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}

#define SI_ENTER(name, ...)                                                                                            \
    do {                                                                                                               \
        cl_int siFail_ = SiEnterSlot(SI_SLOT(name), {__VA_ARGS__});                                                    \
        if (siFail_ != CL_SUCCESS) return siFail_;                                                                     \
    } while (0)

#define SI_ENTER_HANDLE(name, errcodeRet, ...)                                                                         \
    do {                                                                                                               \
        cl_int siFail_ = SiEnterSlot(SI_SLOT(name), {__VA_ARGS__});                                                    \
        if (siFail_ != CL_SUCCESS) {                                                                                   \
            SiSetError(errcodeRet, siFail_);                                                                           \
            return nullptr;                                                                                            \
        }                                                                                                              \
    } while (0)

#define SI_ENTER_EXT(entry, ...)                                                                                       \
    do {                                                                                                               \
        cl_int siFail_ = SiEnterExtension(entry, {__VA_ARGS__});                                                       \
        if (siFail_ != CL_SUCCESS) return siFail_;                                                                     \
    } while (0)

#define SI_ENTER_EXT_HANDLE(entry, errcodeRet, ...)                                                                    \
    do {                                                                                                               \
        cl_int siFail_ = SiEnterExtension(entry, {__VA_ARGS__});                                                       \
        if (siFail_ != CL_SUCCESS) {                                                                                   \
            SiSetError(errcodeRet, siFail_);                                                                           \
            return nullptr;                                                                                            \
        }                                                                                                              \
    } while (0)

// Engine function of an engine handle's table, checked: a missing slot gives CL_INVALID_OPERATION.
#define SI_ENGINE_FN(handle, name) (SiIcdOf(handle)->name)

// The engine's answer to an info query the stand-in leaves to it (`slot` of the engine handle's
// table); CL_INVALID_OPERATION when the engine lacks the slot.
template <typename Query, typename Handle, typename Name>
cl_int SiEngineInfo(Query cl_icd_dispatch::*slot, Handle engine, Name name, size_t size, void* value, size_t* ret)
{
    const Query query = SiIcdOf(engine)->*slot;
    return query ? query(engine, name, size, value, ret) : CL_INVALID_OPERATION;
}

// Device lookups.
SiDevice* SiAcquireDevice(cl_device_id device);  // root or sub-device, internal ref taken
