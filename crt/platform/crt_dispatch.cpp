// Fills the runtime's dispatch table from the slot list.
#include "crt/api/crt_api.h"
#include "crt/platform/crt_dispatch.h"


// Nulls the whole table, then expands the slot list over it: a row whose filled column is 1 stores
// its function's address, a row with 0 expands to nothing.
void FillDispatchTable(void* table[kCrtSlotCount])
{
    for (int i = 0; i < kCrtSlotCount; ++i) table[i] = nullptr;
#define CRT_SLOT_0(number, name)
#define CRT_SLOT_1(number, name) table[number] = reinterpret_cast<void*>(&name);
#define CRT_SLOT_SELECT(number, name, filled) CRT_SLOT_##filled(number, name)
#define CRT_SLOT(number, name, filled, exported) CRT_SLOT_SELECT(number, name, filled)
#include "crt/platform/crt_slots.inc"
#undef CRT_SLOT_SELECT
#undef CRT_SLOT_1
#undef CRT_SLOT_0
}
