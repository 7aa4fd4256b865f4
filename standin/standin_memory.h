// Memory-object creation shared by the entry points and the extension table.
#pragma once

#include "standin_kinds.h"

// Registers a new engine memory object as a memory object of the context (parent may be NULL).
// On allocation failure the engine object is released and CL_OUT_OF_HOST_MEMORY stored.
cl_mem SiWrapMem(cl_mem engine, SiContext* context, SiMem* parent, cl_int* errcodeRet);

// Pipes: the largest packet (CL_DEVICE_PIPE_MAX_PACKET_SIZE), the store a pipe of these sizes
// needs, the argument checks of every pipe creation, and creation over a store of storeSize
// bytes (NULL: the stand-in's engine allocates it).
constexpr cl_uint kSiMaxPipePacketSize = 1024;
size_t SiPipeStoreSize(cl_uint packetSize, cl_uint maxPackets);
cl_int SiCheckPipe(cl_context context, cl_mem_flags flags, cl_uint packetSize, cl_uint maxPackets);
cl_mem SiCreatePipeOver(cl_context context,
                        cl_mem_flags flags,
                        cl_uint packetSize,
                        cl_uint maxPackets,
                        void* store,
                        size_t storeSize,
                        cl_int* errcodeRet);

// CL_INVALID_IMAGE_SIZE for an image beyond the limits of a device of the context,
// CL_IMAGE_FORMAT_NOT_SUPPORTED for a format the engine does not list; CL_SUCCESS otherwise.
cl_int SiCheckImage(const SiContext& context,
                    cl_mem_flags flags,
                    const cl_image_format& format,
                    const cl_image_desc& desc);
