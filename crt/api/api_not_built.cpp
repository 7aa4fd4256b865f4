// Entry points of object kinds the runtime does not build yet: each forwards a backend's
// own handle (an object of a pass-through context) through its table and answers
// CL_INVALID_OPERATION (or NULL with that code) for anything else. An entry point leaves
// this file when its kind is built.

#include "crt/api/crt_api.h"

// The stubs ignore their arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// --- interop ---

CL_API_ENTRY cl_int CL_API_CALL clGetGLContextInfoKHR(const cl_context_properties* properties,
                                                      cl_gl_context_info param_name,
                                                      size_t param_value_size,
                                                      void* param_value,
                                                      size_t* param_value_size_ret)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_event CL_API_CALL clCreateEventFromGLsyncKHR(cl_context context, cl_GLsync sync, cl_int* errcode_ret)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clCreateEventFromGLsyncKHR, context, sync, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D10KHR(cl_platform_id platform,
                                                           cl_uint d3d_device_source,
                                                           void* d3d_object,
                                                           cl_uint d3d_device_set,
                                                           cl_uint num_entries,
                                                           cl_device_id* devices,
                                                           cl_uint* num_devices)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D11KHR(cl_platform_id platform,
                                                           cl_uint d3d_device_source,
                                                           void* d3d_object,
                                                           cl_uint d3d_device_set,
                                                           cl_uint num_entries,
                                                           cl_device_id* devices,
                                                           cl_uint* num_devices)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9MediaAdapterKHR(cl_platform_id platform,
                                                                     cl_uint num_media_adapters,
                                                                     cl_uint* media_adapter_type,
                                                                     void* media_adapters,
                                                                     cl_uint media_adapter_set,
                                                                     cl_uint num_entries,
                                                                     cl_device_id* devices,
                                                                     cl_uint* num_devices)
{
    return CrtCall(CrtInvalidOperation);
}

// --- svm ---

CL_API_ENTRY void* CL_API_CALL clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clSVMAlloc, context, flags, size, alignment);
}

CL_API_ENTRY void CL_API_CALL clSVMFree(cl_context context, void* svm_pointer)
{
    CrtForwardOrRefuse(&cl_icd_dispatch::clSVMFree, context, svm_pointer);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMFree(cl_command_queue command_queue,
                                                 cl_uint num_svm_pointers,
                                                 void* svm_pointers[],
                                                 void(CL_CALLBACK* pfn_free_func)(cl_command_queue queue,
                                                                                  cl_uint num_svm_pointers,
                                                                                  void* svm_pointers[],
                                                                                  void* user_data),
                                                 void* user_data,
                                                 cl_uint num_events_in_wait_list,
                                                 const cl_event* event_wait_list,
                                                 cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueSVMFree, command_queue, num_svm_pointers, svm_pointers,
                              pfn_free_func, user_data, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMemcpy(cl_command_queue command_queue,
                                                   cl_bool blocking_copy,
                                                   void* dst_ptr,
                                                   const void* src_ptr,
                                                   size_t size,
                                                   cl_uint num_events_in_wait_list,
                                                   const cl_event* event_wait_list,
                                                   cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueSVMMemcpy, command_queue, blocking_copy, dst_ptr, src_ptr,
                              size, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMemFill(cl_command_queue command_queue,
                                                    void* svm_ptr,
                                                    const void* pattern,
                                                    size_t pattern_size,
                                                    size_t size,
                                                    cl_uint num_events_in_wait_list,
                                                    const cl_event* event_wait_list,
                                                    cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueSVMMemFill, command_queue, svm_ptr, pattern, pattern_size,
                              size, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMap(cl_command_queue command_queue,
                                                cl_bool blocking_map,
                                                cl_map_flags flags,
                                                void* svm_ptr,
                                                size_t size,
                                                cl_uint num_events_in_wait_list,
                                                const cl_event* event_wait_list,
                                                cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueSVMMap, command_queue, blocking_map, flags, svm_ptr, size,
                              num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMUnmap(cl_command_queue command_queue,
                                                  void* svm_ptr,
                                                  cl_uint num_events_in_wait_list,
                                                  const cl_event* event_wait_list,
                                                  cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueSVMUnmap, command_queue, svm_ptr, num_events_in_wait_list,
                              event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMigrateMem(cl_command_queue command_queue,
                                                       cl_uint num_svm_pointers,
                                                       const void** svm_pointers,
                                                       const size_t* sizes,
                                                       cl_mem_migration_flags flags,
                                                       cl_uint num_events_in_wait_list,
                                                       const cl_event* event_wait_list,
                                                       cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueSVMMigrateMem, command_queue, num_svm_pointers, svm_pointers,
                              sizes, flags, num_events_in_wait_list, event_wait_list, event);
}

}  // extern "C"
