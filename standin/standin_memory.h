// Memory-object creation shared by the entry points and the extension table.
#pragma once

#include "standin_kinds.h"

// Registers a new engine memory object as a memory object of the context (parent may be NULL).
// On allocation failure the engine object is released and CL_OUT_OF_HOST_MEMORY stored.
cl_mem SiWrapMem(cl_mem engine, SiContext* context, SiMem* parent, cl_int* errcodeRet);

// Pipes: the store a pipe of these sizes needs, and creation over a store (NULL: the stand-in's
// engine allocates it).
size_t SiPipeStoreSize(cl_uint packetSize, cl_uint maxPackets);
cl_mem SiCreatePipeOver(cl_context context,
                        cl_mem_flags flags,
                        cl_uint packetSize,
                        cl_uint maxPackets,
                        void* store,
                        cl_int* errcodeRet);
