// The OpenCL headers as the stand-in backends see them: the whole API declared, deprecated
// entry points included, and the ICD dispatch structure.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_1_APIS
#define CL_USE_DEPRECATED_OPENCL_2_2_APIS

#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <CL/cl_gl.h>
#include <CL/cl_icd.h>

#include <cstddef>
#include <cstdint>

// Functions the library exports by name.
#ifdef _WIN32
#define SI_EXPORT extern "C" __declspec(dllexport)
#else
#define SI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Slot number of a member of the ICD dispatch structure.
#define SI_SLOT(name) static_cast<int>(offsetof(cl_icd_dispatch, name) / sizeof(void*))

// Number of slots of the stand-ins' dispatch table (the whole ICD structure).
constexpr int kSiSlotCount = static_cast<int>(sizeof(cl_icd_dispatch) / sizeof(void*));

// Number of entries of the BackendExtensionTable.
constexpr int kSiExtensionCount = 22;

// The vendor status for an unknown accelerator.
constexpr cl_int kSiInvalidAccelerator = -1094;

// The dispatch table word 0 of an ICD handle points to (used on engine handles).
inline const cl_icd_dispatch* SiIcdOf(const void* handle)
{
    return *static_cast<const cl_icd_dispatch* const*>(handle);
}
