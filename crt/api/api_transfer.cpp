// Exported entry points: buffer and image transfer commands (read, write, copy, fill). The
// queue and the memory objects are checked together, in the order the subsystem gives.

#include "crt/api/crt_api.h"
#include "crt/memory/crt_transfer.h"

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue command_queue,
                                                    cl_mem buffer,
                                                    cl_bool blocking_read,
                                                    size_t offset,
                                                    size_t size,
                                                    void* ptr,
                                                    cl_uint num_events_in_wait_list,
                                                    const cl_event* event_wait_list,
                                                    cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueReadBuffer, EnqueueReadBuffer, command_queue, buffer, blocking_read,
                   offset, size, ptr, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue command_queue,
                                                     cl_mem buffer,
                                                     cl_bool blocking_write,
                                                     size_t offset,
                                                     size_t size,
                                                     const void* ptr,
                                                     cl_uint num_events_in_wait_list,
                                                     const cl_event* event_wait_list,
                                                     cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueWriteBuffer, EnqueueWriteBuffer, command_queue, buffer, blocking_write,
                   offset, size, ptr, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBufferRect(cl_command_queue command_queue,
                                                        cl_mem buffer,
                                                        cl_bool blocking_read,
                                                        const size_t* buffer_origin,
                                                        const size_t* host_origin,
                                                        const size_t* region,
                                                        size_t buffer_row_pitch,
                                                        size_t buffer_slice_pitch,
                                                        size_t host_row_pitch,
                                                        size_t host_slice_pitch,
                                                        void* ptr,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event* event_wait_list,
                                                        cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueReadBufferRect, EnqueueReadBufferRect, command_queue, buffer,
                   blocking_read, buffer_origin, host_origin, region, buffer_row_pitch, buffer_slice_pitch,
                   host_row_pitch, host_slice_pitch, ptr, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBufferRect(cl_command_queue command_queue,
                                                         cl_mem buffer,
                                                         cl_bool blocking_write,
                                                         const size_t* buffer_origin,
                                                         const size_t* host_origin,
                                                         const size_t* region,
                                                         size_t buffer_row_pitch,
                                                         size_t buffer_slice_pitch,
                                                         size_t host_row_pitch,
                                                         size_t host_slice_pitch,
                                                         const void* ptr,
                                                         cl_uint num_events_in_wait_list,
                                                         const cl_event* event_wait_list,
                                                         cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueWriteBufferRect, EnqueueWriteBufferRect, command_queue, buffer,
                   blocking_write, buffer_origin, host_origin, region, buffer_row_pitch, buffer_slice_pitch,
                   host_row_pitch, host_slice_pitch, ptr, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue command_queue,
                                                    cl_mem src_buffer,
                                                    cl_mem dst_buffer,
                                                    size_t src_offset,
                                                    size_t dst_offset,
                                                    size_t size,
                                                    cl_uint num_events_in_wait_list,
                                                    const cl_event* event_wait_list,
                                                    cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueCopyBuffer, EnqueueCopyBuffer, command_queue, src_buffer, dst_buffer,
                   src_offset, dst_offset, size, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferRect(cl_command_queue command_queue,
                                                        cl_mem src_buffer,
                                                        cl_mem dst_buffer,
                                                        const size_t* src_origin,
                                                        const size_t* dst_origin,
                                                        const size_t* region,
                                                        size_t src_row_pitch,
                                                        size_t src_slice_pitch,
                                                        size_t dst_row_pitch,
                                                        size_t dst_slice_pitch,
                                                        cl_uint num_events_in_wait_list,
                                                        const cl_event* event_wait_list,
                                                        cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueCopyBufferRect, EnqueueCopyBufferRect, command_queue, src_buffer,
                   dst_buffer, src_origin, dst_origin, region, src_row_pitch, src_slice_pitch, dst_row_pitch,
                   dst_slice_pitch, num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue command_queue,
                                                    cl_mem buffer,
                                                    const void* pattern,
                                                    size_t pattern_size,
                                                    size_t offset,
                                                    size_t size,
                                                    cl_uint num_events_in_wait_list,
                                                    const cl_event* event_wait_list,
                                                    cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueFillBuffer, EnqueueFillBuffer, command_queue, buffer, pattern,
                   pattern_size, offset, size, num_events_in_wait_list, event_wait_list, event);
}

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
    return CrtCall(&cl_icd_dispatch::clEnqueueReadImage, EnqueueReadImage, command_queue, image, blocking_read, origin,
                   region, row_pitch, slice_pitch, ptr, num_events_in_wait_list, event_wait_list, event);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueWriteImage, EnqueueWriteImage, command_queue, image, blocking_write,
                   origin, region, input_row_pitch, input_slice_pitch, ptr, num_events_in_wait_list, event_wait_list,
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
    return CrtCall(&cl_icd_dispatch::clEnqueueCopyImage, EnqueueCopyImage, command_queue, src_image, dst_image,
                   src_origin, dst_origin, region, num_events_in_wait_list, event_wait_list, event);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueCopyImageToBuffer, EnqueueCopyImageToBuffer, command_queue, src_image,
                   dst_buffer, src_origin, region, dst_offset, num_events_in_wait_list, event_wait_list, event);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueCopyBufferToImage, EnqueueCopyBufferToImage, command_queue, src_buffer,
                   dst_image, src_offset, dst_origin, region, num_events_in_wait_list, event_wait_list, event);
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
    return CrtCall(&cl_icd_dispatch::clEnqueueFillImage, EnqueueFillImage, command_queue, image, fill_color, origin,
                   region, num_events_in_wait_list, event_wait_list, event);
}

}  // extern "C"
