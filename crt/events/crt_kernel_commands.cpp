// Kernel commands on shared queues.

#include "crt/events/crt_kernel_commands.h"

#include <vector>

#include "crt/context/crt_queue.h"
#include "crt/events/crt_enqueue_frame.h"
#include "crt/memory/crt_mem_object.h"
#include "crt/platform/crt_globals.h"
#include "crt/program/crt_kernel.h"

namespace {

// The backend kernel that runs on the queue; the kernel is checked after the wait list.
// `needsProgram`: the program must have been built on the queue's backend.
cl_int BackendKernelOn(const CrtQueue& queue, cl_kernel handle, bool needsProgram, cl_kernel& backendKernel)
{
    CrtKernel* kernel = KernelOf(handle);
    if (kernel == nullptr) return CL_INVALID_KERNEL;
    if (kernel->m_program->m_context.Get() != queue.m_context.Get()) return CL_INVALID_CONTEXT;
    if (needsProgram && !kernel->m_program->IsBuiltOn(queue.m_backendContext)) return CL_INVALID_PROGRAM_EXECUTABLE;
    backendKernel = kernel->BackendKernelFor(queue.m_backendContext);
    // A program built on the queue's backend without this kernel: no backend is handed a
    // NULL kernel.
    if (backendKernel == nullptr) return needsProgram ? CL_INVALID_KERNEL : CL_INVALID_PROGRAM_EXECUTABLE;
    return CL_SUCCESS;
}

}  // namespace

cl_int EnqueueNDRangeKernel(cl_command_queue queue,
                            cl_kernel kernel,
                            cl_uint workDim,
                            const size_t* globalWorkOffset,
                            const size_t* globalWorkSize,
                            const size_t* localWorkSize,
                            cl_uint numEvents,
                            const cl_event* waitList,
                            cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (kernel == nullptr) return CL_INVALID_KERNEL;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return RunEnqueueFrame(
        object, numEvents, waitList, event, false, [&](cl_uint count, const cl_event* events, cl_event* out) {
            cl_kernel backendKernel = nullptr;
            const cl_int status = BackendKernelOn(*object, kernel, true, backendKernel);
            if (status != CL_SUCCESS) return status;
            return IcdOf(object->m_backendQueue)
                ->clEnqueueNDRangeKernel(object->m_backendQueue, backendKernel, workDim, globalWorkOffset,
                                         globalWorkSize, localWorkSize, count, events, out);
        });
}

cl_int EnqueueTask(cl_command_queue queue,
                   cl_kernel kernel,
                   cl_uint numEvents,
                   const cl_event* waitList,
                   cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (kernel == nullptr) return CL_INVALID_KERNEL;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    return RunEnqueueFrame(object, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* out) {
                               cl_kernel backendKernel = nullptr;
                               const cl_int status = BackendKernelOn(*object, kernel, false, backendKernel);
                               if (status != CL_SUCCESS) return status;
                               return IcdOf(object->m_backendQueue)
                                   ->clEnqueueTask(object->m_backendQueue, backendKernel, count, events, out);
                           });
}

cl_int EnqueueNativeKernel(cl_command_queue queue,
                           void(CL_CALLBACK* userFunc)(void*),
                           void* args,
                           size_t cbArgs,
                           cl_uint numMemObjects,
                           const cl_mem* memList,
                           const void** argsMemLoc,
                           cl_uint numEvents,
                           const cl_event* waitList,
                           cl_event* event)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (userFunc == nullptr || (args != nullptr && cbArgs == 0) ||
        (args != nullptr && numMemObjects > 0 && (memList == nullptr || argsMemLoc == nullptr)) ||
        (args == nullptr && (cbArgs != 0 || numMemObjects > 0)) ||
        (numMemObjects == 0 && (memList != nullptr || argsMemLoc != nullptr))) {
        return CL_INVALID_VALUE;
    }
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    const DeviceEntry* entry = FindDevice(object->m_device);
    if (entry == nullptr) return CL_INVALID_DEVICE;
    if ((entry->m_execCaps & CL_EXEC_NATIVE_KERNEL) == 0) return CL_INVALID_OPERATION;
    return RunEnqueueFrame(
        object, numEvents, waitList, event, false, [&](cl_uint count, const cl_event* events, cl_event* out) -> cl_int {
            // The backend copies the args block and writes its own memory
            // addresses over the handles at argsMemLoc; it is given its own
            // memory objects.
            std::vector<cl_mem> backendMems;
            try {
                backendMems.reserve(numMemObjects);
            } catch (...) {
                return CL_OUT_OF_HOST_MEMORY;
            }
            for (cl_uint i = 0; i < numMemObjects; ++i) {
                const CrtMemObject* mem = MemObjectOf(memList[i]);
                if (mem == nullptr || mem->m_context.Get() != object->m_context.Get()) {
                    return CL_INVALID_MEM_OBJECT;
                }
                const cl_mem backend = mem->BackendObjectFor(object->m_backendContext);
                // An object this backend refused cannot be handed to it.
                if (!IsLiveMem(backend)) return CL_INVALID_MEM_OBJECT;
                backendMems.push_back(backend);
            }
            return IcdOf(object->m_backendQueue)
                ->clEnqueueNativeKernel(object->m_backendQueue, userFunc, args, cbArgs, numMemObjects,
                                        numMemObjects ? backendMems.data() : nullptr, argsMemLoc, count, events, out);
        });
}
