// Exported entry points: shared virtual memory of shared contexts and the SVM commands of
// their queues.

#include "crt/api/crt_api.h"
#include "crt/events/crt_svm.h"
#include "crt/events/crt_svm_commands.h"

extern "C" {

CL_API_ENTRY void* CL_API_CALL clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    return CrtLookupOn(&cl_icd_dispatch::clSVMAlloc, context, SvmAlloc, flags, size, alignment);
}

CL_API_ENTRY void CL_API_CALL clSVMFree(cl_context context, void* svm_pointer)
{
    CrtLookupOn(&cl_icd_dispatch::clSVMFree, context, SvmFree, svm_pointer);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueSVMFree, EnqueueSvmFree, command_queue, num_svm_pointers, svm_pointers,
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
    return CrtCall(&cl_icd_dispatch::clEnqueueSVMMemcpy, EnqueueSvmMemcpy, command_queue, blocking_copy, dst_ptr,
                   src_ptr, size, num_events_in_wait_list, event_wait_list, event);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueSVMMemFill, EnqueueSvmMemFill, command_queue, svm_ptr, pattern,
                   pattern_size, size, num_events_in_wait_list, event_wait_list, event);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueSVMMap, EnqueueSvmMap, command_queue, blocking_map, flags, svm_ptr, size,
                   num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMUnmap(cl_command_queue command_queue,
                                                  void* svm_ptr,
                                                  cl_uint num_events_in_wait_list,
                                                  const cl_event* event_wait_list,
                                                  cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueSVMUnmap, EnqueueSvmUnmap, command_queue, svm_ptr,
                   num_events_in_wait_list, event_wait_list, event);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueSVMMigrateMem, EnqueueSvmMigrateMem, command_queue, num_svm_pointers,
                   svm_pointers, sizes, flags, num_events_in_wait_list, event_wait_list, event);
}

}  // extern "C"
