// The call names: the slot names come from the lists the dispatch table is filled from (own
// entry points, stubs, the exported lookup), so every slot has exactly one name.
#include "standin_names.h"

#include "standin_cl.h"

namespace {

struct SlotNames {
    const char* m_names[kSiSlotCount] = {};
    int m_assigned = 0;

    constexpr void Add(int slot, const char* name)
    {
        m_names[slot] = name;
        ++m_assigned;
    }
};

constexpr SlotNames BuildSlotNames()
{
    SlotNames table;
#define SI_API(Name) table.Add(SI_SLOT(cl##Name), "cl" #Name);
#include "standin_api.inc"
#define SI_STATUS_STUB(name, status) table.Add(SI_SLOT(name), #name);
#define SI_HANDLE_STUB(name, args, status) table.Add(SI_SLOT(name), #name);
#include "standin_stubs.inc"
#define SI_SHARING(name, function) table.Add(SI_SLOT(name), #name);
#include "standin_sharing.inc"
    table.Add(SI_SLOT(clGetExtensionFunctionAddress), "clGetExtensionFunctionAddress");
    return table;
}

constexpr SlotNames kSlotNames = BuildSlotNames();

constexpr bool EverySlotNamedOnce()
{
    for (const char* name : kSlotNames.m_names) {
        if (name == nullptr) return false;
    }
    return kSlotNames.m_assigned == kSiSlotCount;
}
static_assert(EverySlotNamedOnce(), "each dispatch slot is filled from exactly one list entry");

// Entries 13..16 have no function.
constexpr const char* kExtensionNames[] = {
    "clGetKernelArgInfoVALMO",
    "clGetDeviceIDsFromDX9VALMO",
    "clCreateFromDX9MediaSurfaceVALMO",
    "clEnqueueAcquireDX9ObjectsVALMO",
    "clEnqueueReleaseDX9ObjectsVALMO",
    "clGetImageParamsVALMO",
    "clCreatePerfCountersCommandQueueVALMO",
    "clCreateAcceleratorVALMO",
    "clGetAcceleratorInfoVALMO",
    "clRetainAcceleratorVALMO",
    "clReleaseAcceleratorVALMO",
    "clCreateProfiledProgramWithSourceVALMO",
    "clCreateKernelProfilingJournalVALMO",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "clCreatePipeVALMO",
    "clSetDebugVariableVALMO",
    "clSetAcceleratorInfoVALMO",
    "clEnqueueMediaPakVALMO",
    "clSetPerformanceConfigurationVALMO",
};
static_assert(sizeof(kExtensionNames) / sizeof(kExtensionNames[0]) == kSiExtensionCount, "one name per entry");

}  // namespace

std::string SiCallName(bool extension, int number)
{
    if (!extension && number >= 0 && number < kSiSlotCount) return kSlotNames.m_names[number];
    if (extension && number >= 0 && number < kSiExtensionCount && kExtensionNames[number] != nullptr)
        return kExtensionNames[number];
    return (extension ? "ext" : "slot") + std::to_string(number);
}

bool SiFindCall(const std::string& name, bool& extension, int& number)
{
    for (int slot = 0; slot < kSiSlotCount; ++slot) {
        if (name == kSlotNames.m_names[slot]) {
            extension = false;
            number = slot;
            return true;
        }
    }
    for (int entry = 0; entry < kSiExtensionCount; ++entry) {
        if (kExtensionNames[entry] != nullptr && name == kExtensionNames[entry]) {
            extension = true;
            number = entry;
            return true;
        }
    }
    return false;
}
