// Kernel entry points: creation, arguments (stand-in memory objects, samplers and queues given
// as arguments are replaced by the engine's), queries and launches.
#include "standin_api.h"
#include "standin_enqueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

cl_kernel Fail(cl_int* errcodeRet, cl_int status)
{
    SiSetError(errcodeRet, status);
    return nullptr;
}

SiKernel* NewKernel(cl_kernel engine, SiProgram* program)
{
    SiKernel* kernel = new (std::nothrow) SiKernel();
    if (!kernel || !SiRegister(kernel)) {
        delete kernel;
        SI_ENGINE_FN(engine, clReleaseKernel)(engine);
        return nullptr;
    }
    SiHold(kernel->m_pProgram, program);
    SiSetEngine(kernel, engine);
    return kernel;
}

// The answer of a kernel-making call: the engine's status when it made no kernel (out of
// resources when it said success), otherwise the new kernel of the program.
cl_kernel WrapKernel(cl_kernel engine, cl_int status, SiProgram* program, cl_int* errcodeRet)
{
    if (!engine) return Fail(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    SiKernel* kernel = NewKernel(engine, program);
    SiSetError(errcodeRet, kernel ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY);
    return reinterpret_cast<cl_kernel>(kernel);
}

// Engine device of a device of the kernel's program (NULL device allowed when the program has
// one device); false when the device is not the program's.
bool KernelDevice(SiKernel* kernel, cl_device_id handle, cl_device_id& engine)
{
    const std::vector<SiDevice*>& devices = kernel->m_pProgram->m_devices;
    if (!handle) {
        engine = nullptr;
        return true;
    }
    auto* device = reinterpret_cast<SiDevice*>(handle);
    if (std::find(devices.begin(), devices.end(), device) == devices.end()) return false;
    engine = static_cast<cl_device_id>(device->m_pEngine);
    return true;
}

// A sub-group query (core or KHR engine slot) for a device of the kernel's program.
template <typename Query>
cl_int SubGroupInfo(Query cl_icd_dispatch::*slot,
                    cl_kernel handle,
                    cl_device_id device,
                    cl_kernel_sub_group_info name,
                    size_t inputSize,
                    const void* input,
                    size_t size,
                    void* value,
                    size_t* ret)
{
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    cl_device_id engineDevice = nullptr;
    if (!KernelDevice(kernel.Get(), device, engineDevice)) return CL_INVALID_DEVICE;
    const Query query = SiIcdOf(kernel->m_pEngine)->*slot;
    if (!query) return CL_INVALID_OPERATION;
    return query(static_cast<cl_kernel>(kernel->m_pEngine), engineDevice, name, inputSize, input, size, value, ret);
}

}  // namespace

cl_kernel CL_API_CALL SiCreateKernel(cl_program handle, const char* name, cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateKernel, errcodeRet, handle);
    SiRef<SiProgram> program(handle, SiKind::Program);
    if (!program) return Fail(errcodeRet, CL_INVALID_PROGRAM);
    auto create = SI_ENGINE_FN(program->m_pEngine, clCreateKernel);
    if (!create) return Fail(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_kernel engine = create(static_cast<cl_program>(program->m_pEngine), name, &status);
    return WrapKernel(engine, status, program.Get(), errcodeRet);
}

cl_int CL_API_CALL SiCreateKernelsInProgram(cl_program handle, cl_uint count, cl_kernel* kernels, cl_uint* numRet)
{
    SI_ENTER(clCreateKernelsInProgram, handle);
    SiRef<SiProgram> program(handle, SiKind::Program);
    if (!program) return CL_INVALID_PROGRAM;
    SI_ENGINE_OR_FAIL(create, program->m_pEngine, clCreateKernelsInProgram);
    auto engineProgram = static_cast<cl_program>(program->m_pEngine);
    cl_uint total = 0;
    cl_int status = create(engineProgram, 0, nullptr, &total);
    if (status != CL_SUCCESS) return status;
    if (kernels && count < total) return CL_INVALID_VALUE;
    if (kernels && total) {
        std::vector<cl_kernel> engines(total);
        status = create(engineProgram, total, engines.data(), nullptr);
        if (status != CL_SUCCESS) return status;
        std::vector<SiKernel*> made;
        for (cl_uint i = 0; i < total; ++i) {
            SiKernel* kernel = NewKernel(engines[i], program.Get());
            if (!kernel) {
                for (cl_uint j = i + 1; j < total; ++j) SI_ENGINE_FN(engines[j], clReleaseKernel)(engines[j]);
                for (SiKernel* other : made) SiReleaseUser(other);
                return CL_OUT_OF_HOST_MEMORY;
            }
            made.push_back(kernel);
        }
        for (cl_uint i = 0; i < total; ++i) kernels[i] = reinterpret_cast<cl_kernel>(made[i]);
    }
    if (numRet) *numRet = total;
    return CL_SUCCESS;
}

cl_kernel CL_API_CALL SiCloneKernel(cl_kernel handle, cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCloneKernel, errcodeRet, handle);
    SiRef<SiKernel> source(handle, SiKind::Kernel);
    if (!source) return Fail(errcodeRet, CL_INVALID_KERNEL);
    auto clone = SI_ENGINE_FN(source->m_pEngine, clCloneKernel);
    if (!clone) return Fail(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_kernel engine = clone(static_cast<cl_kernel>(source->m_pEngine), &status);
    cl_kernel made = WrapKernel(engine, status, source->m_pProgram, errcodeRet);
    if (made) {
        auto* copy = reinterpret_cast<SiKernel*>(made);
        std::lock_guard<std::mutex> guard(source->m_argLock);
        copy->m_memArgs = source->m_memArgs;
    }
    return made;
}

cl_int CL_API_CALL SiRetainKernel(cl_kernel handle)
{
    SI_ENTER(clRetainKernel, handle);
    return SiRetainHandle(handle, SiKind::Kernel);
}

cl_int CL_API_CALL SiReleaseKernel(cl_kernel handle)
{
    SI_ENTER(clReleaseKernel, handle);
    return SiReleaseHandle(handle, SiKind::Kernel);
}

namespace {

// Host-sync mode: which arguments name memory objects (NULL `mem`: argument `index` names none).
void RecordMemArg(SiKernel* kernel, cl_uint index, void* mem)
{
    if (!SiCfg().m_engineHostSync) return;
    std::lock_guard<std::mutex> guard(kernel->m_argLock);
    auto& args = kernel->m_memArgs;
    args.erase(std::remove_if(args.begin(), args.end(), [&](const auto& arg) { return arg.first == index; }),
               args.end());
    if (mem) args.emplace_back(index, mem);
}

}  // namespace

cl_int CL_API_CALL SiSetKernelArg(cl_kernel handle, cl_uint index, size_t size, const void* value)
{
    SI_ENTER(clSetKernelArg, handle);
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    SI_ENGINE_OR_FAIL(set, kernel->m_pEngine, clSetKernelArg);
    if (size == sizeof(void*) && value) {
        void* object = nullptr;
        std::memcpy(&object, value, sizeof(object));
        const std::pair<SiKind, const char*> kinds[] = {
            {SiKind::Mem, "mem"}, {SiKind::Sampler, "sampler"}, {SiKind::Queue, "queue"}};
        for (const auto& kind : kinds) {
            SiRef<SiObject> known(object, kind.first);
            if (known) {
                SiLogKernelArg(index, kind.second, object);
                void* engine = known->m_pEngine;
                cl_int status = set(static_cast<cl_kernel>(kernel->m_pEngine), index, size, &engine);
                if (status == CL_SUCCESS)
                    RecordMemArg(kernel.Get(), index, kind.first == SiKind::Mem ? object : nullptr);
                return status;
            }
        }
        SiLogKernelArg(index, object == nullptr ? "null" : "value", object);
    } else {
        SiLogKernelArg(index, value == nullptr ? "local" : "value", nullptr);
    }
    cl_int status = set(static_cast<cl_kernel>(kernel->m_pEngine), index, size, value);
    if (status == CL_SUCCESS) RecordMemArg(kernel.Get(), index, nullptr);
    return status;
}

cl_int CL_API_CALL SiSetKernelArgSVMPointer(cl_kernel handle, cl_uint index, const void* value)
{
    SI_ENTER(clSetKernelArgSVMPointer, handle);
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    SI_ENGINE_OR_FAIL(set, kernel->m_pEngine, clSetKernelArgSVMPointer);
    return set(static_cast<cl_kernel>(kernel->m_pEngine), index, value);
}

cl_int CL_API_CALL SiSetKernelExecInfo(cl_kernel handle, cl_kernel_exec_info name, size_t size, const void* value)
{
    SI_ENTER(clSetKernelExecInfo, handle);
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    SI_ENGINE_OR_FAIL(set, kernel->m_pEngine, clSetKernelExecInfo);
    return set(static_cast<cl_kernel>(kernel->m_pEngine), name, size, value);
}

cl_int CL_API_CALL SiGetKernelInfo(cl_kernel handle, cl_kernel_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetKernelInfo, handle);
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    switch (name) {
    case CL_KERNEL_PROGRAM: return SiAnswerValue(reinterpret_cast<cl_program>(kernel->m_pProgram), size, value, ret);
    case CL_KERNEL_CONTEXT:
        return SiAnswerValue(reinterpret_cast<cl_context>(kernel->m_pProgram->m_pContext), size, value, ret);
    case CL_KERNEL_REFERENCE_COUNT: return SiAnswerValue(cl_uint(kernel->m_userRefs.load()), size, value, ret);
    default:
        return SiEngineInfo(&cl_icd_dispatch::clGetKernelInfo, static_cast<cl_kernel>(kernel->m_pEngine), name, size,
                            value, ret);
    }
}

// The kernel argument query of the extension table forwards here too.
cl_int SiKernelArgInfo(cl_kernel handle, cl_uint index, cl_kernel_arg_info name, size_t size, void* value, size_t* ret)
{
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    SI_ENGINE_OR_FAIL(query, kernel->m_pEngine, clGetKernelArgInfo);
    return query(static_cast<cl_kernel>(kernel->m_pEngine), index, name, size, value, ret);
}

cl_int CL_API_CALL
SiGetKernelArgInfo(cl_kernel handle, cl_uint index, cl_kernel_arg_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetKernelArgInfo, handle);
    return SiKernelArgInfo(handle, index, name, size, value, ret);
}

cl_int CL_API_CALL SiGetKernelWorkGroupInfo(cl_kernel handle,
                                            cl_device_id device,
                                            cl_kernel_work_group_info name,
                                            size_t size,
                                            void* value,
                                            size_t* ret)
{
    SI_ENTER(clGetKernelWorkGroupInfo, handle, device);
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    cl_device_id engineDevice = nullptr;
    if (!KernelDevice(kernel.Get(), device, engineDevice)) return CL_INVALID_DEVICE;
    SI_ENGINE_OR_FAIL(query, kernel->m_pEngine, clGetKernelWorkGroupInfo);
    return query(static_cast<cl_kernel>(kernel->m_pEngine), engineDevice, name, size, value, ret);
}

cl_int CL_API_CALL SiGetKernelSubGroupInfo(cl_kernel handle,
                                           cl_device_id device,
                                           cl_kernel_sub_group_info name,
                                           size_t inputSize,
                                           const void* input,
                                           size_t size,
                                           void* value,
                                           size_t* ret)
{
    SI_ENTER(clGetKernelSubGroupInfo, handle, device);
    return SubGroupInfo(&cl_icd_dispatch::clGetKernelSubGroupInfo, handle, device, name, inputSize, input, size, value,
                        ret);
}

cl_int CL_API_CALL SiGetKernelSubGroupInfoKHR(cl_kernel handle,
                                              cl_device_id device,
                                              cl_kernel_sub_group_info name,
                                              size_t inputSize,
                                              const void* input,
                                              size_t size,
                                              void* value,
                                              size_t* ret)
{
    SI_ENTER(clGetKernelSubGroupInfoKHR, handle, device);
    return SubGroupInfo(&cl_icd_dispatch::clGetKernelSubGroupInfoKHR, handle, device, name, inputSize, input, size,
                        value, ret);
}

cl_int CL_API_CALL SiEnqueueNDRangeKernel(cl_command_queue queue,
                                          cl_kernel handle,
                                          cl_uint dimensions,
                                          const size_t* offset,
                                          const size_t* global,
                                          const size_t* local,
                                          cl_uint count,
                                          const cl_event* waits,
                                          cl_event* event)
{
    SI_ENTER(clEnqueueNDRangeKernel, queue, handle);
    SI_ENQUEUE_BEGIN(call, clEnqueueNDRangeKernel, queue, count, waits);
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    call.KernelMems(kernel.Get());
    SI_SYNC_BEFORE(call, CL_COMMAND_NDRANGE_KERNEL, true);
    return call.Finish(engineclEnqueueNDRangeKernel(call.EngineQueue(), static_cast<cl_kernel>(kernel->m_pEngine),
                                                    dimensions, offset, global, local, call.Count(), call.Waits(),
                                                    call.EventOut(event)),
                       event);
}

cl_int CL_API_CALL
SiEnqueueTask(cl_command_queue queue, cl_kernel handle, cl_uint count, const cl_event* waits, cl_event* event)
{
    SI_ENTER(clEnqueueTask, queue, handle);
    SI_ENQUEUE_BEGIN(call, clEnqueueNDRangeKernel, queue, count, waits);
    SiRef<SiKernel> kernel(handle, SiKind::Kernel);
    if (!kernel) return CL_INVALID_KERNEL;
    call.KernelMems(kernel.Get());
    SI_SYNC_BEFORE(call, CL_COMMAND_TASK, true);
    const size_t one = 1;
    return call.Finish(engineclEnqueueNDRangeKernel(call.EngineQueue(), static_cast<cl_kernel>(kernel->m_pEngine), 1,
                                                    nullptr, &one, &one, call.Count(), call.Waits(),
                                                    call.EventOut(event)),
                       event);
}

cl_int CL_API_CALL SiEnqueueNativeKernel(cl_command_queue queue,
                                         void(CL_CALLBACK* function)(void*),
                                         void* args,
                                         size_t argsSize,
                                         cl_uint numMems,
                                         const cl_mem* mems,
                                         const void** memLocs,
                                         cl_uint count,
                                         const cl_event* waits,
                                         cl_event* event)
{
    SI_ENTER(clEnqueueNativeKernel, queue);
    SI_ENQUEUE_BEGIN(call, clEnqueueNativeKernel, queue, count, waits);
    if (!function || (!args && (argsSize || numMems)) || (args && !argsSize) || ((numMems == 0) != (mems == nullptr)) ||
        (numMems && !memLocs))
        return CL_INVALID_VALUE;
    std::vector<cl_mem> engines;
    std::vector<SiRef<SiMem>> refs;
    cl_int status = SiTranslateMemList(numMems, mems, engines, refs);
    if (status != CL_SUCCESS) return status;
    // The engine copies the arguments and replaces the memory objects at the given places of its
    // copy; give it a copy holding its own handles there.
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(args),
                                    static_cast<const unsigned char*>(args) + (args ? argsSize : 0));
    std::vector<const void*> locations;
    for (cl_uint i = 0; i < numMems; ++i) {
        size_t at = static_cast<const unsigned char*>(memLocs[i]) - static_cast<const unsigned char*>(args);
        if (at + sizeof(cl_mem) > argsSize) return CL_INVALID_VALUE;
        std::memcpy(copy.data() + at, &engines[i], sizeof(cl_mem));
        locations.push_back(copy.data() + at);
    }
    return call.Finish(engineclEnqueueNativeKernel(call.EngineQueue(), function, copy.empty() ? nullptr : copy.data(),
                                                   argsSize, numMems, engines.empty() ? nullptr : engines.data(),
                                                   locations.empty() ? nullptr : locations.data(), call.Count(),
                                                   call.Waits(), call.EventOut(event)),
                       event);
}
