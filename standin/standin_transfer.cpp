// Transfer, fill, map and migration commands: handles translated, pointers passed through.
#include "standin_api.h"
#include "standin_enqueue.h"

namespace {

// A map command: queue and wait list, the memory object, then the engine's slot, checked in
// that order; `map(engineSlot, call, engineMem, &status)` makes the engine call.
template <typename Slot, typename Map>
void* RunMap(Slot cl_icd_dispatch::*slot,
             cl_command_queue queue,
             cl_mem object,
             cl_uint count,
             const cl_event* waits,
             cl_event* event,
             cl_int* errcodeRet,
             Map&& map)
{
    // Built directly rather than through SI_ENQUEUE_BEGIN, because a map command returns a pointer
    // and has to store its error in errcodeRet instead of returning it.
    SiEnqueueCall call(queue, count, waits);
    cl_int status = call.Status();
    // Each check runs only while status is still CL_SUCCESS, so the first error wins: a bad queue
    // together with a bad memory object reports the queue's error, and the object is not looked
    // up.
    cl_mem engineMem = status == CL_SUCCESS ? call.Mem(object) : nullptr;
    if (status == CL_SUCCESS && !engineMem) status = CL_INVALID_MEM_OBJECT;
    // slot is a pointer to a member of the dispatch table, which lets one template test and call
    // either map function. It is read through call.Engine(), so this test has to follow the check
    // of the call's own status.
    if (status == CL_SUCCESS && !(call.Engine()->*slot)) status = CL_INVALID_OPERATION;
    if (status != CL_SUCCESS) {
        SiSetError(errcodeRet, status);
        return nullptr;
    }
    // status enters as CL_SUCCESS and the engine overwrites it through the pointer. The mapped
    // address is kept apart, since it counts only once Finish has given the final status.
    void* mapped = map(call.Engine()->*slot, call, engineMem, &status);
    // Finish takes the engine's status and the caller's event pointer, and its result replaces
    // status. An error from Finish therefore reaches the caller even when the engine's map call
    // succeeded.
    status = call.Finish(status, event);
    SiSetError(errcodeRet, status);
    // The pointer and the error code agree: a non-success status gives NULL, whatever address the
    // engine returned.
    return status == CL_SUCCESS ? mapped : nullptr;
}

}  // namespace

// The buffer commands follow one sequence: enter the slot, set up the call, translate the memory
// handles, synchronise, call the engine, finish. Offset, size and ptr are not examined here; the
// engine judges them and its error comes back through Finish.
cl_int CL_API_CALL SiEnqueueReadBuffer(cl_command_queue queue,
                                       cl_mem buffer,
                                       cl_bool blocking,
                                       size_t offset,
                                       size_t size,
                                       void* ptr,
                                       cl_uint count,
                                       const cl_event* waits,
                                       cl_event* event)
{
    // Entered before the handles are translated, with the handles exactly as the caller passed
    // them, so a call with a bad queue or buffer passes through here too.
    SI_ENTER(clEnqueueReadBuffer, queue, buffer);
    // Declares call and engineclEnqueueReadBuffer, the engine function used in the return
    // statement. The second name is built from the slot name, so the slot given here must match
    // the function called below.
    SI_ENQUEUE_BEGIN(call, clEnqueueReadBuffer, queue, count, waits);
    SI_MEM_ARG(call, engineBuffer, buffer);
    // The last argument is false for the two buffer reads and true for the write, copy and fill
    // commands, which change a buffer. The step stands after the handle translation and before the
    // engine call, so it has to stay between them.
    SI_SYNC_BEFORE(call, CL_COMMAND_READ_BUFFER, false);
    // The engine call is an argument of Finish, so it has completed, and EventOut has supplied the
    // engine's event pointer, before Finish starts. Finish also receives blocking: after a
    // successful blocking read the data is already in ptr.
    return call.Finish(engineclEnqueueReadBuffer(call.EngineQueue(), engineBuffer, blocking, offset, size, ptr,
                                                 call.Count(), call.Waits(), call.EventOut(event)),
                       event, blocking);
}

// Works as the buffer read does, with the data going the other way. For a non-blocking write the
// caller must leave ptr unchanged until the command has ended, because the pointer is handed on
// and no copy is made here.
cl_int CL_API_CALL SiEnqueueWriteBuffer(cl_command_queue queue,
                                        cl_mem buffer,
                                        cl_bool blocking,
                                        size_t offset,
                                        size_t size,
                                        const void* ptr,
                                        cl_uint count,
                                        const cl_event* waits,
                                        cl_event* event)
{
    SI_ENTER(clEnqueueWriteBuffer, queue, buffer);
    SI_ENQUEUE_BEGIN(call, clEnqueueWriteBuffer, queue, count, waits);
    SI_MEM_ARG(call, engineBuffer, buffer);
    // Passes true because the command changes the contents of the buffer.
    SI_SYNC_BEFORE(call, CL_COMMAND_WRITE_BUFFER, true);
    // The blocking flag goes to both the engine and Finish; the two must be given the same value,
    // or Finish would treat the command differently from the way the engine ran it.
    return call.Finish(engineclEnqueueWriteBuffer(call.EngineQueue(), engineBuffer, blocking, offset, size, ptr,
                                                  call.Count(), call.Waits(), call.EventOut(event)),
                       event, blocking);
}

// Both buffers are translated separately and may be the same object. Overlapping ranges are not
// looked for here: copying 16 bytes from offset 0 to offset 8 of one buffer goes to the engine as
// it is, and the engine decides.
cl_int CL_API_CALL SiEnqueueCopyBuffer(cl_command_queue queue,
                                       cl_mem src,
                                       cl_mem dst,
                                       size_t srcOffset,
                                       size_t dstOffset,
                                       size_t size,
                                       cl_uint count,
                                       const cl_event* waits,
                                       cl_event* event)
{
    SI_ENTER(clEnqueueCopyBuffer, queue, src, dst);
    SI_ENQUEUE_BEGIN(call, clEnqueueCopyBuffer, queue, count, waits);
    SI_MEM_ARG(call, engineSrc, src);
    SI_MEM_ARG(call, engineDst, dst);
    // One call covers the whole command although two buffers take part; it passes true because dst
    // is written.
    SI_SYNC_BEFORE(call, CL_COMMAND_COPY_BUFFER, true);
    return call.Finish(engineclEnqueueCopyBuffer(call.EngineQueue(), engineSrc, engineDst, srcOffset, dstOffset, size,
                                                 call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// The origin and region arrays are passed by address without being read here, so a NULL array or a
// region outside the image is left to the engine to reject. Both pitches are in bytes and describe
// the host memory at ptr, not the image.
cl_int CL_API_CALL SiEnqueueReadImage(cl_command_queue queue,
                                      cl_mem image,
                                      cl_bool blocking,
                                      const size_t* origin,
                                      const size_t* region,
                                      size_t rowPitch,
                                      size_t slicePitch,
                                      void* ptr,
                                      cl_uint count,
                                      const cl_event* waits,
                                      cl_event* event)
{
    SI_ENTER(clEnqueueReadImage, queue, image);
    SI_ENQUEUE_BEGIN(call, clEnqueueReadImage, queue, count, waits);
    // The macro is not told whether an image or a buffer is wanted. A buffer handle given to an
    // image command is therefore a matter for the engine's own check.
    SI_MEM_ARG(call, engineImage, image);
    return call.Finish(engineclEnqueueReadImage(call.EngineQueue(), engineImage, blocking, origin, region, rowPitch,
                                                slicePitch, ptr, call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// Mirrors the image read, with ptr as the source. A rowPitch of 0 has its OpenCL meaning of
// tightly packed rows: 10 pixels of 4 bytes make a row of 40 bytes. The zero is forwarded as it is
// and not worked out here.
cl_int CL_API_CALL SiEnqueueWriteImage(cl_command_queue queue,
                                       cl_mem image,
                                       cl_bool blocking,
                                       const size_t* origin,
                                       const size_t* region,
                                       size_t rowPitch,
                                       size_t slicePitch,
                                       const void* ptr,
                                       cl_uint count,
                                       const cl_event* waits,
                                       cl_event* event)
{
    SI_ENTER(clEnqueueWriteImage, queue, image);
    SI_ENQUEUE_BEGIN(call, clEnqueueWriteImage, queue, count, waits);
    SI_MEM_ARG(call, engineImage, image);
    return call.Finish(engineclEnqueueWriteImage(call.EngineQueue(), engineImage, blocking, origin, region, rowPitch,
                                                 slicePitch, ptr, call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// Needs no pitches, since both sides are images and the engine knows their layouts. Differing
// image formats and overlapping regions are likewise left to the engine.
cl_int CL_API_CALL SiEnqueueCopyImage(cl_command_queue queue,
                                      cl_mem src,
                                      cl_mem dst,
                                      const size_t* srcOrigin,
                                      const size_t* dstOrigin,
                                      const size_t* region,
                                      cl_uint count,
                                      const cl_event* waits,
                                      cl_event* event)
{
    SI_ENTER(clEnqueueCopyImage, queue, src, dst);
    SI_ENQUEUE_BEGIN(call, clEnqueueCopyImage, queue, count, waits);
    SI_MEM_ARG(call, engineSrc, src);
    SI_MEM_ARG(call, engineDst, dst);
    return call.Finish(engineclEnqueueCopyImage(call.EngineQueue(), engineSrc, engineDst, srcOrigin, dstOrigin, region,
                                                call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// src is the image and dst the buffer. The region counts pixels while dstOffset counts bytes: a
// region of 4 by 2 by 1 with 4-byte pixels fills 32 bytes, so with dstOffset 64 it covers bytes 64
// to 95.
cl_int CL_API_CALL SiEnqueueCopyImageToBuffer(cl_command_queue queue,
                                              cl_mem src,
                                              cl_mem dst,
                                              const size_t* srcOrigin,
                                              const size_t* region,
                                              size_t dstOffset,
                                              cl_uint count,
                                              const cl_event* waits,
                                              cl_event* event)
{
    SI_ENTER(clEnqueueCopyImageToBuffer, queue, src, dst);
    SI_ENQUEUE_BEGIN(call, clEnqueueCopyImageToBuffer, queue, count, waits);
    SI_MEM_ARG(call, engineSrc, src);
    SI_MEM_ARG(call, engineDst, dst);
    return call.Finish(engineclEnqueueCopyImageToBuffer(call.EngineQueue(), engineSrc, engineDst, srcOrigin, region,
                                                        dstOffset, call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// The reverse of the image-to-buffer copy: the byte offset now belongs to src and the pixel origin
// to dst. The two functions order their parameters differently, so the arguments cannot be carried
// over from one to the other.
cl_int CL_API_CALL SiEnqueueCopyBufferToImage(cl_command_queue queue,
                                              cl_mem src,
                                              cl_mem dst,
                                              size_t srcOffset,
                                              const size_t* dstOrigin,
                                              const size_t* region,
                                              cl_uint count,
                                              const cl_event* waits,
                                              cl_event* event)
{
    SI_ENTER(clEnqueueCopyBufferToImage, queue, src, dst);
    SI_ENQUEUE_BEGIN(call, clEnqueueCopyBufferToImage, queue, count, waits);
    // Both handles are translated before the engine is called, so a bad dst stops the command
    // before the engine has seen any part of it.
    SI_MEM_ARG(call, engineSrc, src);
    SI_MEM_ARG(call, engineDst, dst);
    return call.Finish(engineclEnqueueCopyBufferToImage(call.EngineQueue(), engineSrc, engineDst, srcOffset, dstOrigin,
                                                        region, call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// Returns the engine's own address, so the application works directly on the memory the engine
// mapped. The checks and the error reporting are in RunMap; this function adds the buffer-specific
// arguments.
void* CL_API_CALL SiEnqueueMapBuffer(cl_command_queue queue,
                                     cl_mem buffer,
                                     cl_bool blocking,
                                     cl_map_flags flags,
                                     size_t offset,
                                     size_t size,
                                     cl_uint count,
                                     const cl_event* waits,
                                     cl_event* event,
                                     cl_int* errcodeRet)
{
    // The variant with errcodeRet is needed because the function returns a pointer and has no
    // other way to hand back a status.
    SI_ENTER_HANDLE(clEnqueueMapBuffer, errcodeRet, queue, buffer);
    // The lambda captures by reference, which is sound because RunMap calls it before returning
    // and does not keep it. Its auto parameter takes the type of the slot, so RunMap need not know
    // the signature of the map function.
    return RunMap(&cl_icd_dispatch::clEnqueueMapBuffer, queue, buffer, count, waits, event, errcodeRet,
                  [&](auto engineMap, SiEnqueueCall& call, cl_mem engineBuffer, cl_int* status) {
                      // The event pointer comes from EventOut and not straight from the caller:
                      // the engine produces its own event, and RunMap then calls Finish with the
                      // caller's pointer.
                      return engineMap(call.EngineQueue(), engineBuffer, blocking, flags, offset, size, call.Count(),
                                       call.Waits(), call.EventOut(event), status);
                  });
}

// Differs from the buffer map in its region arguments and in rowPitch and slicePitch, which are
// outputs here. The engine writes the pitches straight into the caller's variables, and the caller
// needs them to step through the mapped rows and slices.
void* CL_API_CALL SiEnqueueMapImage(cl_command_queue queue,
                                    cl_mem image,
                                    cl_bool blocking,
                                    cl_map_flags flags,
                                    const size_t* origin,
                                    const size_t* region,
                                    size_t* rowPitch,
                                    size_t* slicePitch,
                                    cl_uint count,
                                    const cl_event* waits,
                                    cl_event* event,
                                    cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clEnqueueMapImage, errcodeRet, queue, image);
    return RunMap(&cl_icd_dispatch::clEnqueueMapImage, queue, image, count, waits, event, errcodeRet,
                  [&](auto engineMap, SiEnqueueCall& call, cl_mem engineImage, cl_int* status) {
                      // RunMap has already checked the queue, the image and the slot when this
                      // runs, so the lambda can use engineMap and engineImage without testing
                      // them.
                      return engineMap(call.EngineQueue(), engineImage, blocking, flags, origin, region, rowPitch,
                                       slicePitch, call.Count(), call.Waits(), call.EventOut(event), status);
                  });
}

// mapped must be the address that a map call returned. RunMap gives out the engine's pointer
// unaltered, so it can go back to the engine here without any lookup.
cl_int CL_API_CALL SiEnqueueUnmapMemObject(cl_command_queue queue,
                                           cl_mem mem,
                                           void* mapped,
                                           cl_uint count,
                                           const cl_event* waits,
                                           cl_event* event)
{
    SI_ENTER(clEnqueueUnmapMemObject, queue, mem);
    SI_ENQUEUE_BEGIN(call, clEnqueueUnmapMemObject, queue, count, waits);
    SI_MEM_ARG(call, engineMem, mem);
    return call.Finish(engineclEnqueueUnmapMemObject(call.EngineQueue(), engineMem, mapped, call.Count(), call.Waits(),
                                                     call.EventOut(event)),
                       event);
}

// Origins and region are three-element arrays with the first element in bytes, the second in rows
// and the third in slices. With bufferRowPitch 64 and bufferOrigin 4, 2, 0 the read starts at byte
// 2 * 64 + 4 = 132 of the buffer. The engine does this arithmetic; the values pass through
// untouched.
cl_int CL_API_CALL SiEnqueueReadBufferRect(cl_command_queue queue,
                                           cl_mem buffer,
                                           cl_bool blocking,
                                           const size_t* bufferOrigin,
                                           const size_t* hostOrigin,
                                           const size_t* region,
                                           size_t bufferRowPitch,
                                           size_t bufferSlicePitch,
                                           size_t hostRowPitch,
                                           size_t hostSlicePitch,
                                           void* ptr,
                                           cl_uint count,
                                           const cl_event* waits,
                                           cl_event* event)
{
    SI_ENTER(clEnqueueReadBufferRect, queue, buffer);
    SI_ENQUEUE_BEGIN(call, clEnqueueReadBufferRect, queue, count, waits);
    SI_MEM_ARG(call, engineBuffer, buffer);
    // False as in the plain buffer read: the rectangle is copied out and the buffer keeps its
    // contents.
    SI_SYNC_BEFORE(call, CL_COMMAND_READ_BUFFER_RECT, false);
    return call.Finish(engineclEnqueueReadBufferRect(call.EngineQueue(), engineBuffer, blocking, bufferOrigin,
                                                     hostOrigin, region, bufferRowPitch, bufferSlicePitch, hostRowPitch,
                                                     hostSlicePitch, ptr, call.Count(), call.Waits(),
                                                     call.EventOut(event)),
                       event, blocking);
}

// The buffer and the host memory have separate origins and pitches, so a packed host block can be
// written into a wider buffer layout. With region 16, 4, 1 and hostRowPitch 0, each host row takes
// 16 bytes and the source covers 64 bytes. Keep the buffer arguments ahead of the host ones: they
// have the same types, and the compiler would not notice a swap.
cl_int CL_API_CALL SiEnqueueWriteBufferRect(cl_command_queue queue,
                                            cl_mem buffer,
                                            cl_bool blocking,
                                            const size_t* bufferOrigin,
                                            const size_t* hostOrigin,
                                            const size_t* region,
                                            size_t bufferRowPitch,
                                            size_t bufferSlicePitch,
                                            size_t hostRowPitch,
                                            size_t hostSlicePitch,
                                            const void* ptr,
                                            cl_uint count,
                                            const cl_event* waits,
                                            cl_event* event)
{
    SI_ENTER(clEnqueueWriteBufferRect, queue, buffer);
    SI_ENQUEUE_BEGIN(call, clEnqueueWriteBufferRect, queue, count, waits);
    SI_MEM_ARG(call, engineBuffer, buffer);
    SI_SYNC_BEFORE(call, CL_COMMAND_WRITE_BUFFER_RECT, true);
    // As in the plain write, ptr is handed on without a copy, and blocking is given to Finish as
    // well as to the engine.
    return call.Finish(engineclEnqueueWriteBufferRect(call.EngineQueue(), engineBuffer, blocking, bufferOrigin,
                                                      hostOrigin, region, bufferRowPitch, bufferSlicePitch,
                                                      hostRowPitch, hostSlicePitch, ptr, call.Count(), call.Waits(),
                                                      call.EventOut(event)),
                       event, blocking);
}

// Here both sides are buffers, each with its own pitches. With srcRowPitch 32, srcSlicePitch 256
// and srcOrigin 0, 1, 2 the copy starts at byte 2 * 256 + 1 * 32 = 544 of src. There is no
// blocking parameter, so the caller follows the command through its event or the queue.
cl_int CL_API_CALL SiEnqueueCopyBufferRect(cl_command_queue queue,
                                           cl_mem src,
                                           cl_mem dst,
                                           const size_t* srcOrigin,
                                           const size_t* dstOrigin,
                                           const size_t* region,
                                           size_t srcRowPitch,
                                           size_t srcSlicePitch,
                                           size_t dstRowPitch,
                                           size_t dstSlicePitch,
                                           cl_uint count,
                                           const cl_event* waits,
                                           cl_event* event)
{
    SI_ENTER(clEnqueueCopyBufferRect, queue, src, dst);
    SI_ENQUEUE_BEGIN(call, clEnqueueCopyBufferRect, queue, count, waits);
    SI_MEM_ARG(call, engineSrc, src);
    SI_MEM_ARG(call, engineDst, dst);
    // True on account of dst; src is only read.
    SI_SYNC_BEFORE(call, CL_COMMAND_COPY_BUFFER_RECT, true);
    return call.Finish(engineclEnqueueCopyBufferRect(call.EngineQueue(), engineSrc, engineDst, srcOrigin, dstOrigin,
                                                     region, srcRowPitch, srcSlicePitch, dstRowPitch, dstSlicePitch,
                                                     call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// Repeats the pattern over the range: with patternSize 4, offset 8 and size 16 it is written four
// times, over bytes 8 to 23. OpenCL wants offset and size to be multiples of patternSize, and that
// check is left to the engine.
cl_int CL_API_CALL SiEnqueueFillBuffer(cl_command_queue queue,
                                       cl_mem buffer,
                                       const void* pattern,
                                       size_t patternSize,
                                       size_t offset,
                                       size_t size,
                                       cl_uint count,
                                       const cl_event* waits,
                                       cl_event* event)
{
    SI_ENTER(clEnqueueFillBuffer, queue, buffer);
    SI_ENQUEUE_BEGIN(call, clEnqueueFillBuffer, queue, count, waits);
    SI_MEM_ARG(call, engineBuffer, buffer);
    SI_SYNC_BEFORE(call, CL_COMMAND_FILL_BUFFER, true);
    return call.Finish(engineclEnqueueFillBuffer(call.EngineQueue(), engineBuffer, pattern, patternSize, offset, size,
                                                 call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}

// color points to a single four-component value, whose component type depends on the image format.
// It stays an untyped pointer here, and the conversion to the format of the image is the engine's
// work.
cl_int CL_API_CALL SiEnqueueFillImage(cl_command_queue queue,
                                      cl_mem image,
                                      const void* color,
                                      const size_t* origin,
                                      const size_t* region,
                                      cl_uint count,
                                      const cl_event* waits,
                                      cl_event* event)
{
    SI_ENTER(clEnqueueFillImage, queue, image);
    SI_ENQUEUE_BEGIN(call, clEnqueueFillImage, queue, count, waits);
    SI_MEM_ARG(call, engineImage, image);
    return call.Finish(engineclEnqueueFillImage(call.EngineQueue(), engineImage, color, origin, region, call.Count(),
                                                call.Waits(), call.EventOut(event)),
                       event);
}

// Takes a list of memory objects, so the single-handle macro does not fit and the whole list is
// translated before the engine is called.
cl_int CL_API_CALL SiEnqueueMigrateMemObjects(cl_command_queue queue,
                                              cl_uint numObjects,
                                              const cl_mem* objects,
                                              cl_mem_migration_flags flags,
                                              cl_uint count,
                                              const cl_event* waits,
                                              cl_event* event)
{
    SI_ENTER(clEnqueueMigrateMemObjects, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueMigrateMemObjects, queue, count, waits);
    // Tested before the list is translated, so SiTranslateMemList is not called with a NULL array
    // or a zero count.
    if (numObjects == 0 || !objects) return CL_INVALID_VALUE;
    std::vector<cl_mem> engines;
    // refs is filled beside engines and lives until the function returns, so it outlasts the
    // engine call that uses the translated handles. Do not move it into a narrower scope.
    std::vector<SiRef<SiMem>> refs;
    cl_int status = SiTranslateMemList(numObjects, objects, engines, refs);
    // One failing entry ends the whole command: nothing is migrated, and the status of the
    // translation is returned as it is.
    if (status != CL_SUCCESS) return status;
    // numObjects is passed on unchanged, which relies on a successful translation having put one
    // engine handle into engines for each entry of objects.
    return call.Finish(engineclEnqueueMigrateMemObjects(call.EngineQueue(), numObjects, engines.data(), flags,
                                                        call.Count(), call.Waits(), call.EventOut(event)),
                       event);
}
