// The library's BackendExtensionTable: vendor functions reached through word 1 of its handles.
// The first argument is always the stand-in object the entry is called on.
#include "standin_enqueue.h"
#include "standin_interop.h"
#include "standin_memory.h"

#include <cstring>

cl_int SiKernelArgInfo(cl_kernel kernel, cl_uint index, cl_kernel_arg_info name, size_t size, void* value, size_t* ret);
cl_command_queue SiCreateQueueInternal(cl_context context,
                                       cl_device_id device,
                                       cl_command_queue_properties properties,
                                       cl_int* errcodeRet);
cl_program SiCreateProgramInternal(cl_context context,
                                   cl_uint count,
                                   const char** strings,
                                   const size_t* lengths,
                                   cl_int* errcodeRet);
cl_int SiImagePitches(cl_context context,
                      const cl_image_format* format,
                      const cl_image_desc* desc,
                      size_t* rowPitch,
                      size_t* slicePitch);

namespace {

// Accelerator queries (the values of the common accelerator extension).
constexpr cl_uint kAcceleratorDescriptor = 0x4090;
constexpr cl_uint kAcceleratorReferenceCount = 0x4091;
constexpr cl_uint kAcceleratorContext = 0x4092;
constexpr cl_uint kAcceleratorType = 0x4093;

constexpr cl_uint kDx9PreferredDevices = 0x4024;
constexpr cl_int kInvalidDx9Surface = -1011;  // the Direct3D 9 media sharing status for a bad surface
constexpr cl_uint kDx9AllDevices = 0x4025;

cl_int CL_API_CALL
KernelArgInfo(cl_kernel kernel, cl_uint index, cl_kernel_arg_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER_EXT(0, kernel);
    return SiKernelArgInfo(kernel, index, name, size, value, ret);
}

// Direct3D 9 device query. Without Direct3D every object is taken as one the configured
// sharing devices can share with: the preferred set is the first of them, the full set all.
cl_int CL_API_CALL GetDeviceIDsFromDX9(cl_platform_id platform,
                                       cl_uint source,
                                       void* object,
                                       cl_uint set,
                                       cl_uint numEntries,
                                       cl_device_id* devices,
                                       cl_uint* numDevices)
{
    SI_ENTER_EXT(1, platform, SiArg(source), object, SiArg(set), SiArg(numEntries), devices, numDevices);
    return SiAnswerSharingDevices(platform, set, kDx9PreferredDevices, kDx9AllDevices, numEntries, devices, numDevices);
}

cl_mem CL_API_CALL CreateFromDX9MediaSurface(cl_context context,
                                             cl_mem_flags flags,
                                             void* surface,
                                             void* shared,
                                             cl_uint plane,
                                             cl_int* errcodeRet)
{
    SI_ENTER_EXT_HANDLE(2, errcodeRet, context, SiArg(flags), surface, shared, SiArg(plane), errcodeRet);
    if (!SiIsLive(context, SiKind::Context))
        SiSetError(errcodeRet, CL_INVALID_CONTEXT);
    else if (!surface)
        SiSetError(errcodeRet, CL_INVALID_VALUE);
    else
        SiSetError(errcodeRet, kInvalidDx9Surface);  // there is no Direct3D surface to share
    return nullptr;
}

cl_int Dx9Objects(cl_command_queue queue,
                  cl_uint numObjects,
                  const cl_mem* objects,
                  cl_uint count,
                  const cl_event* waits)
{
    SiEnqueueCall call(queue, count, waits);
    if (call.Status() != CL_SUCCESS) return call.Status();
    if (numObjects == 0 || !objects) return CL_INVALID_VALUE;
    for (cl_uint i = 0; i < numObjects; ++i) {
        if (!SiIsLive(objects[i], SiKind::Mem)) return CL_INVALID_MEM_OBJECT;
    }
    return kInvalidDx9Surface;  // no memory object of this library comes from Direct3D
}

cl_int CL_API_CALL AcquireDX9Objects(cl_command_queue queue,
                                     cl_uint numObjects,
                                     const cl_mem* objects,
                                     cl_uint count,
                                     const cl_event* waits,
                                     cl_event* event)
{
    SI_ENTER_EXT(3, queue, SiArg(numObjects), objects, SiArg(count), waits, event);
    return Dx9Objects(queue, numObjects, objects, count, waits);
}

cl_int CL_API_CALL ReleaseDX9Objects(cl_command_queue queue,
                                     cl_uint numObjects,
                                     const cl_mem* objects,
                                     cl_uint count,
                                     const cl_event* waits,
                                     cl_event* event)
{
    SI_ENTER_EXT(4, queue, SiArg(numObjects), objects, SiArg(count), waits, event);
    return Dx9Objects(queue, numObjects, objects, count, waits);
}

cl_int CL_API_CALL GetImageParams(cl_context context,
                                  const cl_image_format* format,
                                  const cl_image_desc* desc,
                                  size_t* rowPitch,
                                  size_t* slicePitch)
{
    SI_ENTER_EXT(5, context);
    return SiImagePitches(context, format, desc, rowPitch, slicePitch);
}

cl_command_queue CL_API_CALL CreatePerfCountersCommandQueue(cl_context context,
                                                            cl_device_id device,
                                                            cl_command_queue_properties properties,
                                                            cl_uint configuration,
                                                            cl_int* errcodeRet)
{
    SI_ENTER_EXT_HANDLE(6, errcodeRet, context, device, SiArg(properties), SiArg(configuration), errcodeRet);
    // Performance counters ride on the queue's profiling.
    return SiCreateQueueInternal(context, device, properties | CL_QUEUE_PROFILING_ENABLE, errcodeRet);
}

void* CL_API_CALL
CreateAccelerator(cl_context handle, cl_uint type, size_t descriptorSize, const void* descriptor, cl_int* errcodeRet)
{
    SI_ENTER_EXT_HANDLE(7, errcodeRet, handle, SiArg(type), SiArg(descriptorSize), descriptor, errcodeRet);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) {
        SiSetError(errcodeRet, CL_INVALID_CONTEXT);
        return nullptr;
    }
    if (descriptorSize == 0 || !descriptor) {
        SiSetError(errcodeRet, CL_INVALID_VALUE);
        return nullptr;
    }
    SiAccelerator* accelerator = new (std::nothrow) SiAccelerator();
    if (accelerator) {
        try {
            accelerator->m_descriptor.assign(static_cast<const unsigned char*>(descriptor),
                                             static_cast<const unsigned char*>(descriptor) + descriptorSize);
        } catch (...) {
            delete accelerator;
            accelerator = nullptr;
        }
    }
    if (!accelerator || !SiRegister(accelerator)) {
        delete accelerator;
        SiSetError(errcodeRet, CL_OUT_OF_HOST_MEMORY);
        return nullptr;
    }
    accelerator->m_type = type;
    SiHoldContext(accelerator->m_pContext, context.Get());
    SiSetError(errcodeRet, CL_SUCCESS);
    return accelerator;
}

cl_int CL_API_CALL GetAcceleratorInfo(void* handle, cl_uint name, size_t size, void* value, size_t* ret)
{
    SI_ENTER_EXT(8, handle, SiArg(name), SiArg(size), value, ret);
    SiRef<SiAccelerator> accelerator(handle, SiKind::Accelerator);
    if (!accelerator) return kSiInvalidAccelerator;
    switch (name) {
    case kAcceleratorDescriptor:
        return SiAnswer(accelerator->m_descriptor.data(), accelerator->m_descriptor.size(), size, value, ret);
    case kAcceleratorReferenceCount: return SiAnswerValue(cl_uint(accelerator->m_userRefs.load()), size, value, ret);
    case kAcceleratorContext:
        return SiAnswerValue(reinterpret_cast<cl_context>(accelerator->m_pContext), size, value, ret);
    case kAcceleratorType: return SiAnswerValue(accelerator->m_type, size, value, ret);
    default: return CL_INVALID_VALUE;
    }
}

cl_int CL_API_CALL RetainAccelerator(void* handle)
{
    SI_ENTER_EXT(9, handle);
    return SiRetainHandle(handle, SiKind::Accelerator);
}

cl_int CL_API_CALL ReleaseAccelerator(void* handle)
{
    SI_ENTER_EXT(10, handle);
    return SiReleaseHandle(handle, SiKind::Accelerator);
}

cl_program CL_API_CALL CreateProfiledProgramWithSource(cl_context context,
                                                       cl_uint count,
                                                       const char** strings,
                                                       const size_t* lengths,
                                                       void* profiling,
                                                       cl_uint mode,
                                                       cl_int* errcodeRet)
{
    SI_ENTER_EXT_HANDLE(11, errcodeRet, context, SiArg(count), strings, lengths, profiling, SiArg(mode), errcodeRet);
    return SiCreateProgramInternal(context, count, strings, lengths, errcodeRet);
}

cl_int CL_API_CALL CreateKernelProfilingJournal(cl_context handle, void* journal)
{
    SI_ENTER_EXT(12, handle, journal);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return CL_INVALID_CONTEXT;
    if (!journal) return CL_INVALID_VALUE;
    context->m_pJournal = journal;
    return CL_SUCCESS;
}

// Answers for table positions 13 to 16. The index is a template parameter because one plain
// function shared by all four could not tell which position it was called through.
template <int Entry>
cl_int CL_API_CALL UnusedEntry(void* first)
{
    SI_ENTER_EXT(Entry, first);
    return CL_INVALID_OPERATION;
}

cl_mem CL_API_CALL CreatePipeWithStore(cl_context context,
                                       cl_mem_flags flags,
                                       cl_uint packetSize,
                                       cl_uint maxPackets,
                                       const cl_pipe_properties* properties,
                                       void* store,
                                       size_t* storeSize,
                                       cl_int* errcodeRet)
{
    SI_ENTER_EXT_HANDLE(17, errcodeRet, context);
    if (properties && *properties) {
        SiSetError(errcodeRet, CL_INVALID_VALUE);
        return nullptr;
    }
    // The size is reported through storeSize; with a store it also gives the store's size.
    if (!storeSize) {
        SiSetError(errcodeRet, CL_INVALID_VALUE);
        return nullptr;
    }
    if (!store) {
        // Size query only: the arguments are checked as for a creation, the capacity is not.
        const cl_int check = SiCheckPipe(context, flags, packetSize, maxPackets);
        if (check == CL_SUCCESS) *storeSize = SiPipeStoreSize(packetSize, maxPackets);
        SiSetError(errcodeRet, check);
        return nullptr;
    }
    cl_mem pipe = SiCreatePipeOver(context, flags, packetSize, maxPackets, store, *storeSize, errcodeRet);
    if (pipe) *storeSize = SiPipeStoreSize(packetSize, maxPackets);
    return pipe;
}

cl_int CL_API_CALL SetDebugVariable(void* handle, void* variable, cl_uint value)
{
    SI_ENTER_EXT(18, handle);
    (void)variable;
    (void)value;
    if (handle == SiGlobal().m_pPlatform) return CL_SUCCESS;
    SiRef<SiDevice> device(SiAcquireDevice(static_cast<cl_device_id>(handle)));
    return device ? CL_SUCCESS : CL_INVALID_DEVICE;
}

cl_int CL_API_CALL SetAcceleratorInfo(void* handle, cl_uint name, size_t size, const void* value)
{
    SI_ENTER_EXT(19, handle, SiArg(name), SiArg(size), value);
    SiRef<SiAccelerator> accelerator(handle, SiKind::Accelerator);
    if (!accelerator) return kSiInvalidAccelerator;
    if (name != kAcceleratorDescriptor || !value || size != accelerator->m_descriptor.size()) return CL_INVALID_VALUE;
    std::memcpy(accelerator->m_descriptor.data(), value, size);
    return CL_SUCCESS;
}

// Media enqueue: (queue, accelerator, 16 pass-through arguments, then the wait list and event).
cl_int CL_API_CALL EnqueueMediaPak(cl_command_queue queue,
                                   void* accelerator,
                                   void* a3,
                                   cl_uint a4,
                                   void* a5,
                                   void* a6,
                                   void* a7,
                                   void* a8,
                                   void* a9,
                                   void* a10,
                                   void* a11,
                                   void* a12,
                                   cl_uint a13,
                                   void* a14,
                                   void* a15,
                                   void* a16,
                                   void* a17,
                                   void* a18,
                                   cl_uint count,
                                   const cl_event* waits,
                                   cl_event* event)
{
    SI_ENTER_EXT(20, queue, accelerator, a3, SiArg(a4), a5, a6, a7, a8, a9, a10, a11, a12, SiArg(a13), a14, a15, a16,
                 a17, a18, SiArg(count), waits, event);
    SiEnqueueCall call(queue, count, waits);
    if (!call.Queue()) return CL_INVALID_COMMAND_QUEUE;
    if (!SiIsLive(accelerator, SiKind::Accelerator)) return kSiInvalidAccelerator;
    if (call.Status() != CL_SUCCESS) return call.Status();
    SI_ENGINE_OR_FAIL(marker, call.EngineQueue(), clEnqueueMarkerWithWaitList);
    cl_event engineEvent = nullptr;
    const cl_int status = marker(call.EngineQueue(), call.Count(), call.Waits(), &engineEvent);
    return SiFinishSyncPoint(status, engineEvent, call.Queue(), event);
}

cl_int CL_API_CALL SetPerformanceConfiguration(cl_device_id handle,
                                               cl_uint count,
                                               const cl_uint* offsets,
                                               const cl_uint* values)
{
    SI_ENTER_EXT(21, handle, SiArg(count), offsets, values);
    SiRef<SiDevice> device(SiAcquireDevice(handle));
    if (!device) return CL_INVALID_DEVICE;
    if (count == 0 || !offsets || !values) return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

struct ExtensionTable {
    void* m_entries[kSiExtensionCount];
};

// Position is the contract: each function must stand at the index it passes to SI_ENTER_EXT.
// CreatePipeWithStore passes 17, so it is the 18th initializer, right after UnusedEntry<16>. The
// casts drop the signatures, so two swapped entries would still compile.
ExtensionTable g_extensions = {{
    reinterpret_cast<void*>(&KernelArgInfo),
    reinterpret_cast<void*>(&GetDeviceIDsFromDX9),
    reinterpret_cast<void*>(&CreateFromDX9MediaSurface),
    reinterpret_cast<void*>(&AcquireDX9Objects),
    reinterpret_cast<void*>(&ReleaseDX9Objects),
    reinterpret_cast<void*>(&GetImageParams),
    reinterpret_cast<void*>(&CreatePerfCountersCommandQueue),
    reinterpret_cast<void*>(&CreateAccelerator),
    reinterpret_cast<void*>(&GetAcceleratorInfo),
    reinterpret_cast<void*>(&RetainAccelerator),
    reinterpret_cast<void*>(&ReleaseAccelerator),
    reinterpret_cast<void*>(&CreateProfiledProgramWithSource),
    reinterpret_cast<void*>(&CreateKernelProfilingJournal),
    reinterpret_cast<void*>(&UnusedEntry<13>),
    reinterpret_cast<void*>(&UnusedEntry<14>),
    reinterpret_cast<void*>(&UnusedEntry<15>),
    reinterpret_cast<void*>(&UnusedEntry<16>),
    reinterpret_cast<void*>(&CreatePipeWithStore),
    reinterpret_cast<void*>(&SetDebugVariable),
    reinterpret_cast<void*>(&SetAcceleratorInfo),
    reinterpret_cast<void*>(&EnqueueMediaPak),
    reinterpret_cast<void*>(&SetPerformanceConfiguration),
}};

}  // namespace

// The table has static storage: the pointer stays valid while the library is loaded, and the
// caller must not free it.
void* SiExtensionTable()
{
    return &g_extensions;
}
