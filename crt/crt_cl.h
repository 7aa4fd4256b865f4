// The OpenCL headers as the runtime sees them: the whole API up to 3.0 declared,
// deprecated entry points included, and the ICD dispatch structure.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
// The runtime builds with hidden visibility; the OpenCL entry points it defines are made
// visible here and the export list then keeps exactly the 113 of the dispatch table.
#if !defined(_WIN32) && !defined(CL_API_ENTRY)
#define CL_API_ENTRY __attribute__((visibility("default")))
#endif
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_1_APIS
#define CL_USE_DEPRECATED_OPENCL_2_2_APIS

#include <CL/cl.h>
#include <CL/cl_egl.h>
#include <CL/cl_ext.h>
#include <CL/cl_gl.h>
#include <CL/cl_icd.h>

#include <cstddef>
#include <cstdint>

// Number of slots of the runtime's dispatch table (the OpenCL 2.1 form of the vendor table).
constexpr int kCrtSlotCount = 144;

// A dispatch table seen as the ICD structure, for calls by slot name. Only the first
// kCrtSlotCount members may be used: the runtime's own table and its saved copies have no more.
inline const cl_icd_dispatch* IcdTable(const void* table)
{
    return static_cast<const cl_icd_dispatch*>(table);
}

// The dispatch table word 0 of an ICD handle points to.
inline const cl_icd_dispatch* IcdOf(const void* handle)
{
    return *static_cast<const cl_icd_dispatch* const*>(handle);
}
