// The runtime's dispatch table.
#pragma once

#include "crt/crt_cl.h"

// Writes the runtime's entry point of every filled slot and NULL into the others.
void FillDispatchTable(void* table[kCrtSlotCount]);
