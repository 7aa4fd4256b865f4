// Entry points of object kinds the runtime does not build yet: each forwards a backend's
// own handle (an object of a pass-through context) through its table and answers
// CL_INVALID_OPERATION (or NULL with that code) for anything else. An entry point leaves
// this file when its kind is built.

#include "crt/api/crt_api.h"

// The stubs ignore their arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// --- image ---

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage2D(cl_context context,
                                                cl_mem_flags flags,
                                                const cl_image_format* image_format,
                                                size_t image_width,
                                                size_t image_height,
                                                size_t image_row_pitch,
                                                void* host_ptr,
                                                cl_int* errcode_ret)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clCreateImage2D, context, flags, image_format, image_width,
                              image_height, image_row_pitch, host_ptr, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage3D(cl_context context,
                                                cl_mem_flags flags,
                                                const cl_image_format* image_format,
                                                size_t image_width,
                                                size_t image_height,
                                                size_t image_depth,
                                                size_t image_row_pitch,
                                                size_t image_slice_pitch,
                                                void* host_ptr,
                                                cl_int* errcode_ret)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clCreateImage3D, context, flags, image_format, image_width,
                              image_height, image_depth, image_row_pitch, image_slice_pitch, host_ptr, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateImage(cl_context context,
                                              cl_mem_flags flags,
                                              const cl_image_format* image_format,
                                              const cl_image_desc* image_desc,
                                              void* host_ptr,
                                              cl_int* errcode_ret)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clCreateImage, context, flags, image_format, image_desc, host_ptr,
                              errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetSupportedImageFormats(cl_context context,
                                                           cl_mem_flags flags,
                                                           cl_mem_object_type image_type,
                                                           cl_uint num_entries,
                                                           cl_image_format* image_formats,
                                                           cl_uint* num_image_formats)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clGetSupportedImageFormats, context, flags, image_type, num_entries,
                              image_formats, num_image_formats);
}

CL_API_ENTRY cl_int CL_API_CALL clGetImageInfo(cl_mem image,
                                               cl_image_info param_name,
                                               size_t param_value_size,
                                               void* param_value,
                                               size_t* param_value_size_ret)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clGetImageInfo, image, param_name, param_value_size, param_value,
                              param_value_size_ret);
}

// --- map ---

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
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueMapBuffer, command_queue, buffer, blocking_map, map_flags,
                              offset, size, num_events_in_wait_list, event_wait_list, event, errcode_ret);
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
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueMapImage, command_queue, image, blocking_map, map_flags,
                              origin, region, image_row_pitch, image_slice_pitch, num_events_in_wait_list,
                              event_wait_list, event, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue command_queue,
                                                        cl_mem memobj,
                                                        void* mapped_ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event* event_wait_list,
                                                        cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueUnmapMemObject, command_queue, memobj, mapped_ptr,
                              num_events_in_wait_list, event_wait_list, event);
}

// --- transfer ---

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue command_queue,
                                                   cl_mem image,
                                                   cl_bool blocking_read,
                                                   const size_t* origin,
                                                   const size_t* region,
                                                   size_t row_pitch,
                                                   size_t slice_pitch,
                                                   void* ptr,
                                                   cl_uint num_events_in_wait_list,
                                                   const cl_event* event_wait_list,
                                                   cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueReadImage, command_queue, image, blocking_read, origin, region,
                              row_pitch, slice_pitch, ptr, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteImage(cl_command_queue command_queue,
                                                    cl_mem image,
                                                    cl_bool blocking_write,
                                                    const size_t* origin,
                                                    const size_t* region,
                                                    size_t input_row_pitch,
                                                    size_t input_slice_pitch,
                                                    const void* ptr,
                                                    cl_uint num_events_in_wait_list,
                                                    const cl_event* event_wait_list,
                                                    cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueWriteImage, command_queue, image, blocking_write, origin,
                              region, input_row_pitch, input_slice_pitch, ptr, num_events_in_wait_list, event_wait_list,
                              event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImage(cl_command_queue command_queue,
                                                   cl_mem src_image,
                                                   cl_mem dst_image,
                                                   const size_t* src_origin,
                                                   const size_t* dst_origin,
                                                   const size_t* region,
                                                   cl_uint num_events_in_wait_list,
                                                   const cl_event* event_wait_list,
                                                   cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueCopyImage, command_queue, src_image, dst_image, src_origin,
                              dst_origin, region, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue command_queue,
                                                           cl_mem src_image,
                                                           cl_mem dst_buffer,
                                                           const size_t* src_origin,
                                                           const size_t* region,
                                                           size_t dst_offset,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list,
                                                           cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueCopyImageToBuffer, command_queue, src_image, dst_buffer,
                              src_origin, region, dst_offset, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferToImage(cl_command_queue command_queue,
                                                           cl_mem src_buffer,
                                                           cl_mem dst_image,
                                                           size_t src_offset,
                                                           const size_t* dst_origin,
                                                           const size_t* region,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list,
                                                           cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueCopyBufferToImage, command_queue, src_buffer, dst_image,
                              src_offset, dst_origin, region, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillImage(cl_command_queue command_queue,
                                                   cl_mem image,
                                                   const void* fill_color,
                                                   const size_t* origin,
                                                   const size_t* region,
                                                   cl_uint num_events_in_wait_list,
                                                   const cl_event* event_wait_list,
                                                   cl_event* event)
{
    return CrtForwardOrRefuse(&cl_icd_dispatch::clEnqueueFillImage, command_queue, image, fill_color, origin, region,
                              num_events_in_wait_list, event_wait_list, event);
}

}  // extern "C"
