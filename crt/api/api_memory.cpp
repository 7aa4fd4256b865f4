// Exported entry points: buffers, sub-buffers and pipes of shared contexts, their queries,
// destructor callbacks, migration, and the maps of buffers and images.

#include "crt/api/crt_api.h"
#include "crt/memory/crt_map.h"
#include "crt/memory/crt_mem_object.h"

extern "C" {

CL_API_ENTRY cl_mem CL_API_CALL
clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr, cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateBuffer, context, CreateBuffer, flags, size, host_ptr, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateSubBuffer(cl_mem buffer,
                                                  cl_mem_flags flags,
                                                  cl_buffer_create_type buffer_create_type,
                                                  const void* buffer_create_info,
                                                  cl_int* errcode_ret)
{
    // The arguments are checked before the handle.
    return CrtCreate(&cl_icd_dispatch::clCreateSubBuffer, CreateSubBuffer, buffer, flags, buffer_create_type,
                     buffer_create_info, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainMemObject(cl_mem memobj)
{
    return CrtCallOn(&cl_icd_dispatch::clRetainMemObject, memobj, RetainMemObject);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj)
{
    return CrtCallOn(&cl_icd_dispatch::clReleaseMemObject, memobj, ReleaseMemObject);
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj,
                                                   cl_mem_info param_name,
                                                   size_t param_value_size,
                                                   void* param_value,
                                                   size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetMemObjectInfo, memobj, GetMemObjectInfo, param_name, param_value_size,
                     param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clSetMemObjectDestructorCallback(cl_mem memobj,
                                                                 void(CL_CALLBACK* pfn_notify)(cl_mem memobj,
                                                                                               void* user_data),
                                                                 void* user_data)
{
    return CrtCallOn(&cl_icd_dispatch::clSetMemObjectDestructorCallback, memobj, SetMemObjectDestructorCallback,
                     pfn_notify, user_data);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMigrateMemObjects(cl_command_queue command_queue,
                                                           cl_uint num_mem_objects,
                                                           const cl_mem* mem_objects,
                                                           cl_mem_migration_flags flags,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list,
                                                           cl_event* event)
{
    // The version and the arguments are checked before the handles.
    return CrtCall(&cl_icd_dispatch::clEnqueueMigrateMemObjects, EnqueueMigrateMemObjects, command_queue,
                   num_mem_objects, mem_objects, flags, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreatePipe(cl_context context,
                                             cl_mem_flags flags,
                                             cl_uint pipe_packet_size,
                                             cl_uint pipe_max_packets,
                                             const cl_pipe_properties* properties,
                                             cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreatePipe, context, CreatePipe, flags, pipe_packet_size, pipe_max_packets,
                       properties, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetPipeInfo(cl_mem pipe,
                                              cl_pipe_info param_name,
                                              size_t param_value_size,
                                              void* param_value,
                                              size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetPipeInfo, pipe, GetPipeInfo, param_name, param_value_size, param_value,
                     param_value_size_ret);
}

CL_API_ENTRY void* CL_API_CALL clEnqueueMapBuffer(cl_command_queue command_queue,
                                                  cl_mem buffer,
                                                  cl_bool blocking_map,
                                                  cl_map_flags map_flags,
                                                  size_t offset,
                                                  size_t size,
                                                  cl_uint num_events_in_wait_list,
                                                  const cl_event* event_wait_list,
                                                  cl_event* event,
                                                  cl_int* errcode_ret)
{
    // The map flags are checked before the handles.
    return CrtCreate(&cl_icd_dispatch::clEnqueueMapBuffer, EnqueueMapBuffer, command_queue, buffer, blocking_map,
                     map_flags, offset, size, num_events_in_wait_list, event_wait_list, event, errcode_ret);
}

CL_API_ENTRY void* CL_API_CALL clEnqueueMapImage(cl_command_queue command_queue,
                                                 cl_mem image,
                                                 cl_bool blocking_map,
                                                 cl_map_flags map_flags,
                                                 const size_t* origin,
                                                 const size_t* region,
                                                 size_t* image_row_pitch,
                                                 size_t* image_slice_pitch,
                                                 cl_uint num_events_in_wait_list,
                                                 const cl_event* event_wait_list,
                                                 cl_event* event,
                                                 cl_int* errcode_ret)
{
    return CrtCreate(&cl_icd_dispatch::clEnqueueMapImage, EnqueueMapImage, command_queue, image, blocking_map,
                     map_flags, origin, region, image_row_pitch, image_slice_pitch, num_events_in_wait_list,
                     event_wait_list, event, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue command_queue,
                                                        cl_mem memobj,
                                                        void* mapped_ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event* event_wait_list,
                                                        cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueUnmapMemObject, EnqueueUnmapMemObject, command_queue, memobj, mapped_ptr,
                   num_events_in_wait_list, event_wait_list, event);
}

}  // extern "C"
