// Fills the runtime's dispatch table from the slot list.
#include "crt/platform/crt_dispatch.h"
#include "crt/api/crt_api.h"

void FillDispatchTable(void* table[kCrtSlotCount])
{
#define CRT_SLOT(number, name, exported) table[number] = reinterpret_cast<void*>(&name);
#include "crt/platform/crt_slots.inc"
}
