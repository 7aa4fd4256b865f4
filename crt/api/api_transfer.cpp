// Exported entry points: transfer commands (read, write, copy, fill).

#include "crt/api/crt_api.h"
#include "crt/events/crt_enqueue_frame.h"
#include "crt/memory/crt_transfer.h"
#include "crt/platform/crt_globals.h"

// Entry points still answering CL_INVALID_OPERATION ignore their arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// Forwards buffer reads, writes, copies and fills to the backend behind the queue, and answers the
// image commands with CL_INVALID_OPERATION. A read, write or copy wraps its offsets and sizes in a
// lambda and gives it to a helper along with the application's handles and wait list. The helper
// supplies the lambda with backend handles, a wait list and an event slot for the one backend
// call. The lambdas capture by reference, so they must run before the entry point returns. The
// fill resolves its handles itself, because it must inspect the backend's table before enqueuing.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read, size_t offset, size_t size, void * ptr, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    // The blocking flag travels twice: the helper receives it as an argument, and the lambda
    // captures it for the backend call.
    return RunHostTransfer(command_queue, buffer, CrtHostAccess::kRead, blocking_read, num_events_in_wait_list,
        event_wait_list, event,
        [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
            cl_event* backendEvent) -> cl_int {
            // The call uses the lambda's count, events and backendEvent. The captured application
            // list and event slot must not be passed here, as the backend expects handles of its
            // own. The table comes from the same queue that is passed, so function and handle
            // belong to one backend.
            return IcdOf(backendQueue)->clEnqueueReadBuffer(backendQueue, backend, blocking_read, offset, size, ptr,
                count, events, backendEvent);
        });
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_write, size_t offset, size_t size, const void * ptr, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    // kWrite is named from the buffer's side: the host memory at ptr is the source and the buffer
    // is modified.
    return RunHostTransfer(command_queue, buffer, CrtHostAccess::kWrite, blocking_write, num_events_in_wait_list,
        event_wait_list, event,
        [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
            cl_event* backendEvent) -> cl_int {
            return IcdOf(backendQueue)->clEnqueueWriteBuffer(backendQueue, backend, blocking_write, offset, size,
                ptr, count, events, backendEvent);
        });
}

// The origins and region are arrays of three values, passed on as pointers without a null check or
// a copy here.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBufferRect(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_read, const size_t * buffer_origin, const size_t * host_origin, const size_t * region, size_t buffer_row_pitch, size_t buffer_slice_pitch, size_t host_row_pitch, size_t host_slice_pitch, void * ptr, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return RunHostTransfer(command_queue, buffer, CrtHostAccess::kRead, blocking_read, num_events_in_wait_list,
        event_wait_list, event,
        [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
            cl_event* backendEvent) -> cl_int {
            // Buffer pitches come before host pitches. All four are size_t, so swapping them would
            // still compile and address the wrong rows. A pitch of 0 is forwarded as 0, leaving
            // the backend to derive it from the region: with a region 16 bytes wide, rows are then
            // 16 bytes apart.
            return IcdOf(backendQueue)->clEnqueueReadBufferRect(backendQueue, backend, blocking_read, buffer_origin,
                host_origin, region, buffer_row_pitch, buffer_slice_pitch, host_row_pitch, host_slice_pitch, ptr,
                count, events, backendEvent);
        });
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBufferRect(cl_command_queue command_queue, cl_mem buffer, cl_bool blocking_write, const size_t * buffer_origin, const size_t * host_origin, const size_t * region, size_t buffer_row_pitch, size_t buffer_slice_pitch, size_t host_row_pitch, size_t host_slice_pitch, const void * ptr, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return RunHostTransfer(command_queue, buffer, CrtHostAccess::kWrite, blocking_write, num_events_in_wait_list,
        event_wait_list, event,
        [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
            cl_event* backendEvent) -> cl_int {
            // The argument order matches the read form, buffer side first, although the data flows
            // from host to buffer.
            return IcdOf(backendQueue)->clEnqueueWriteBufferRect(backendQueue, backend, blocking_write,
                buffer_origin, host_origin, region, buffer_row_pitch, buffer_slice_pitch, host_row_pitch,
                host_slice_pitch, ptr, count, events, backendEvent);
        });
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, size_t src_offset, size_t dst_offset, size_t size, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    // No access mode or blocking flag is passed, since a copy touches no host memory and OpenCL
    // gives it no blocking form.
    return RunBufferCopy(command_queue, src_buffer, dst_buffer, num_events_in_wait_list, event_wait_list, event,
        [&](cl_command_queue backendQueue, cl_mem source, cl_mem destination, cl_uint count, const cl_event* events,
            cl_event* backendEvent) -> cl_int {
            // One backend queue serves both buffers, so source and destination must be handles of
            // the same backend. Both offsets are in bytes and are passed without a range check
            // here.
            return IcdOf(backendQueue)->clEnqueueCopyBuffer(backendQueue, source, destination, src_offset,
                dst_offset, size, count, events, backendEvent);
        });
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferRect(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, const size_t * src_origin, const size_t * dst_origin, const size_t * region, size_t src_row_pitch, size_t src_slice_pitch, size_t dst_row_pitch, size_t dst_slice_pitch, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return RunBufferCopy(command_queue, src_buffer, dst_buffer, num_events_in_wait_list, event_wait_list, event,
        [&](cl_command_queue backendQueue, cl_mem source, cl_mem destination, cl_uint count, const cl_event* events,
            cl_event* backendEvent) -> cl_int {
            // Source pitches precede destination pitches, and each pair is row then slice.
            return IcdOf(backendQueue)->clEnqueueCopyBufferRect(backendQueue, source, destination, src_origin,
                dst_origin, region, src_row_pitch, src_slice_pitch, dst_row_pitch, dst_slice_pitch, count, events,
                backendEvent);
        });
}

// Checks run from the general to the specific: runtime state, version, handles, then the backend's
// own table. The first failure decides the error code, and nothing is enqueued before all of them
// pass.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue command_queue, cl_mem buffer, const void * pattern, size_t pattern_size, size_t offset, size_t size, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    // This must come first, because the next line already reads the globals.
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    // A version of 11 stops here with CL_INVALID_DEVICE even if the handles are bad too, while 12
    // goes on.
    if (Globals().m_version.load() < 12) return CL_INVALID_DEVICE;
    CrtQueue* queue = nullptr;
    CrtBuffer* object = nullptr;
    cl_mem backend = nullptr;
    // Fills the three pointers that start as null. They may be used only after the status check,
    // as the table lookup below dereferences queue.
    const cl_int status = ResolveBufferCommand(command_queue, buffer, &queue, &object, &backend);
    if (status != CL_SUCCESS) return status;
    // The platform's version is the highest of its backends: a backend of an earlier version
    // may have no fill at all.
    if (IcdOf(queue->m_backendQueue)->clEnqueueFillBuffer == nullptr) return CL_INVALID_OPERATION;
    // This lambda receives no queue or buffer, unlike those above, so it captures the ones
    // resolved earlier.
    return RunEnqueueFrame(queue, num_events_in_wait_list, event_wait_list, event, false,
        [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
            // Reads the same table slot that was tested for null above, so the call cannot go
            // through an empty slot.
            return IcdOf(queue->m_backendQueue)->clEnqueueFillBuffer(queue->m_backendQueue, backend, pattern,
                pattern_size, offset, size, count, events, backendEvent);
        });
}

// Returns before looking at any argument: ptr receives no data and event is not written, whatever
// blocking_read says.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_read, const size_t * origin, const size_t * region, size_t row_pitch, size_t slice_pitch, void * ptr, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteImage(cl_command_queue command_queue, cl_mem image, cl_bool blocking_write, const size_t * origin, const size_t * region, size_t input_row_pitch, size_t input_slice_pitch, const void * ptr, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImage(cl_command_queue command_queue, cl_mem src_image, cl_mem dst_image, const size_t * src_origin, const size_t * dst_origin, const size_t * region, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

// The buffer handle is not examined either, so an invalid one also yields CL_INVALID_OPERATION
// rather than a buffer error.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue command_queue, cl_mem src_image, cl_mem dst_buffer, const size_t * src_origin, const size_t * region, size_t dst_offset, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferToImage(cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_image, size_t src_offset, const size_t * dst_origin, const size_t * region, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

// Unlike the buffer fill, this does not consult the platform version, so the answer is the same
// for any backend.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillImage(cl_command_queue command_queue, cl_mem image, const void * fill_color, const size_t * origin, const size_t * region, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

}  // extern "C"
