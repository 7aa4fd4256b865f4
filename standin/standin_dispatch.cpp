// The library's dispatch table (writable: the runtime patches some of its slots) and its
// filling: own entry points, the graphics-sharing device queries, and stubs with a clear
// status for what the stand-in lacks.
// Every slot is filled (checked by the tests through the library's handles).
#include "standin_api.h"
#include "standin_interop.h"
#include "standin_runtime.h"

#include <cstring>

namespace {

cl_icd_dispatch g_dispatch;

}  // namespace

void SiFillStubSlots(cl_icd_dispatch& table);

void* SiDispatchTable()
{
    return &g_dispatch;
}

void SiFillDispatchTable(cl_icd_dispatch& table)
{
    std::memset(&table, 0, sizeof(table));
    SiFillStubSlots(table);
    SiFillSharingSlots(table);
#define SI_API(Name) table.cl##Name = &Si##Name;
#include "standin_api.inc"
    table.clGetExtensionFunctionAddress = &clGetExtensionFunctionAddress;
}
