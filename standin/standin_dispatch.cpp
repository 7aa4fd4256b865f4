// The library's dispatch table (writable: the runtime patches some of its slots) and its
// filling: own entry points, and stubs with a clear status for what the stand-in lacks.
#include "standin_api.h"
#include "standin_runtime.h"

#include <cstring>

namespace {

cl_icd_dispatch g_dispatch;

cl_int CL_API_CALL NoSlot()
{
    return CL_INVALID_OPERATION;
}

}  // namespace

void SiFillStubSlots(cl_icd_dispatch& table);

void* SiDispatchTable()
{
    return &g_dispatch;
}

void SiFillDispatchTable(cl_icd_dispatch& table)
{
    void* slots[kSiSlotCount];
    for (int i = 0; i < kSiSlotCount; ++i)
        slots[i] = reinterpret_cast<void*>(&NoSlot);
    std::memcpy(&table, slots, sizeof(slots));
    SiFillStubSlots(table);
#define SI_API(Name) table.cl##Name = &Si##Name;
#include "standin_api.inc"
    table.clGetExtensionFunctionAddress = &clGetExtensionFunctionAddress;
}
