// Accelerator, performance, profiling and media extension functions: the checks, in order,
// then one call into the backend's BackendExtensionTable.
#include "crt/extensions/crt_vendor_functions.h"

#include "crt/extensions/crt_extension_support.h"

namespace {

using CreateAcceleratorFn = cl_accelerator_valmo(CL_API_CALL*)(cl_context, cl_uint, size_t, const void*, cl_int*);
using GetAcceleratorInfoFn = cl_int(CL_API_CALL*)(cl_accelerator_valmo, cl_uint, size_t, void*, size_t*);
using SetAcceleratorInfoFn = cl_int(CL_API_CALL*)(cl_accelerator_valmo, cl_uint, size_t, const void*);
using AcceleratorFn = cl_int(CL_API_CALL*)(cl_accelerator_valmo);
using CreatePerfQueueFn =
    cl_command_queue(CL_API_CALL*)(cl_context, cl_device_id, cl_command_queue_properties, cl_uint, cl_int*);
using SetPerformanceConfigurationFn = cl_int(CL_API_CALL*)(cl_device_id, cl_uint, const cl_uint*, const cl_uint*);
using CreateProfiledProgramFn =
    cl_program(CL_API_CALL*)(cl_context, cl_uint, const char**, const size_t*, void*, cl_uint, cl_int*);
using CreateJournalFn = cl_int(CL_API_CALL*)(cl_context, void*);
using EnqueueMediaPakFn = cl_int(CL_API_CALL*)(cl_command_queue,
                                               cl_accelerator_valmo,
                                               void*,
                                               cl_uint,
                                               void*,
                                               void*,
                                               void*,
                                               void*,
                                               void*,
                                               void*,
                                               void*,
                                               void*,
                                               cl_uint,
                                               void*,
                                               void*,
                                               void*,
                                               void*,
                                               void*,
                                               cl_uint,
                                               void*,
                                               void*);

// Result has to be a pointer-like handle type, since null is the returned object. The status is
// lost when the caller passed no errcodeRet.
template <typename Result>
Result Refuse(cl_int* errcodeRet, cl_int status)
{
    if (errcodeRet != nullptr) *errcodeRet = status;
    return nullptr;
}

// The one backend call of a creating function: entry `index` of the context, with a local
// status that reaches errcode_ret. The context is a GPU pass-through context.
template <typename Fn, typename... Args>
auto CreateOnContext(int index, cl_context context, cl_int* errcodeRet, Args... args)
    -> decltype(Fn{}(context, args..., errcodeRet))
{
    using Result = decltype(Fn{}(context, args..., errcodeRet));
    // ContextKindOf answers kNoContextEntry for null and unknown handles, so this one comparison
    // refuses them along with the other kinds. It must come before BackendEntryOf, which reads the
    // handle's own words.
    if (ContextKindOf(context) != kContextPassThroughGpu) return Refuse<Result>(errcodeRet, CL_INVALID_CONTEXT);
    const Fn create = BackendEntryOf<Fn>(context, index);
    // The context is right but its backend does not offer the function, hence a different status
    // from the check above.
    if (create == nullptr) return Refuse<Result>(errcodeRet, CL_INVALID_OPERATION);
    // The backend is given a valid pointer even when the caller passed null. The starting value
    // stands if the backend writes nothing.
    cl_int status = CL_SUCCESS;
    // The forwarded arguments sit between the context and the status pointer, in the order the
    // caller listed them; Fn has to have that shape.
    Result created = create(context, args..., &status);
    if (errcodeRet != nullptr) *errcodeRet = status;
    // The object is returned as the backend gave it, so a null one travels with the backend's own
    // status.
    return created;
}

// The one backend call of an accelerator function: entry `index` of the accelerator.
template <typename Fn, typename... Args>
cl_int CallOnAccelerator(int index, cl_accelerator_valmo accelerator, Args... args)
{
    if (accelerator == nullptr) return kInvalidAcceleratorValmo;
    // A handle of the runtime's own has no extension table: it is not an accelerator.
    const Fn function = BackendEntryOf<Fn>(accelerator, index);
    // A missing table entry gets the same status as a null handle, where CreateOnContext would say
    // CL_INVALID_OPERATION.
    if (function == nullptr) return kInvalidAcceleratorValmo;
    // No map is consulted for accelerators, so the caller must pass a live handle: finding the
    // entry has already read its first word.
    return function(accelerator, args...);
}

}  // namespace

cl_accelerator_valmo CreateAccelerator(cl_context context,
                                       cl_uint acceleratorType,
                                       size_t descriptorSize,
                                       const void* descriptor,
                                       cl_int* errcodeRet)
{
    // errcodeRet comes before the forwarded arguments in this call, but CreateOnContext puts the
    // status pointer last when it calls the backend.
    return CreateOnContext<CreateAcceleratorFn>(kEntryCreateAccelerator, context, errcodeRet, acceleratorType,
                                                descriptorSize, descriptor);
}

cl_int GetAcceleratorInfo(cl_accelerator_valmo accelerator,
                          cl_uint paramName,
                          size_t paramValueSize,
                          void* paramValue,
                          size_t* paramValueSizeRet)
{
    // The name, size and both outputs are forwarded unchecked, so a size-only query or an unknown
    // name is answered by the backend.
    return CallOnAccelerator<GetAcceleratorInfoFn>(kEntryGetAcceleratorInfo, accelerator, paramName, paramValueSize,
                                                   paramValue, paramValueSizeRet);
}

cl_int SetAcceleratorInfo(cl_accelerator_valmo accelerator,
                          cl_uint paramName,
                          size_t paramValueSize,
                          const void* paramValue)
{
    // Same path as the getter but through another entry, and with no size to return.
    return CallOnAccelerator<SetAcceleratorInfoFn>(kEntrySetAcceleratorInfo, accelerator, paramName, paramValueSize,
                                                   paramValue);
}

cl_int RetainAccelerator(cl_accelerator_valmo accelerator)
{
    // The runtime keeps no count of its own for accelerators; the count changed is the backend's.
    return CallOnAccelerator<AcceleratorFn>(kEntryRetainAccelerator, accelerator);
}

cl_int ReleaseAccelerator(cl_accelerator_valmo accelerator)
{
    return CallOnAccelerator<AcceleratorFn>(kEntryReleaseAccelerator, accelerator);
}

cl_command_queue CreatePerfCountersCommandQueue(cl_context context,
                                                cl_device_id device,
                                                cl_command_queue_properties properties,
                                                cl_uint configuration,
                                                cl_int* errcodeRet)
{
    // A null device is reported as CL_INVALID_CONTEXT too. Only a device that is not null can
    // yield CL_INVALID_DEVICE.
    if (context == nullptr || device == nullptr) return Refuse<cl_command_queue>(errcodeRet, CL_INVALID_CONTEXT);
    // Runs before the context's kind is known, so a CPU device with a shared context gives
    // CL_INVALID_DEVICE. The type must equal the GPU bit, so a type with further bits is refused
    // as well.
    if (!IsGpuDevice(device)) return Refuse<cl_command_queue>(errcodeRet, CL_INVALID_DEVICE);
    // The context is still checked for its kind inside this call, after the device.
    return CreateOnContext<CreatePerfQueueFn>(kEntryCreatePerfCountersCommandQueue, context, errcodeRet, device,
                                              properties, configuration);
}

cl_int SetPerformanceConfiguration(cl_device_id device, cl_uint count, const cl_uint* offsets, const cl_uint* values)
{
    // The device is looked up first; the arguments are refused before its answer is used.
    const bool gpu = IsGpuDevice(device);
    // An unknown device with count 0 therefore gives CL_INVALID_VALUE, not CL_INVALID_DEVICE.
    if (count == 0 || offsets == nullptr || values == nullptr) return CL_INVALID_VALUE;
    if (!gpu) return CL_INVALID_DEVICE;
    // There is no context here, so the entry comes from the device handle's own table.
    const auto configure = BackendEntryOf<SetPerformanceConfigurationFn>(device, kEntrySetPerformanceConfiguration);
    if (configure == nullptr) return CL_INVALID_OPERATION;
    return configure(device, count, offsets, values);
}

cl_program CreateProfiledProgramWithSource(cl_context context,
                                           cl_uint count,
                                           const char** strings,
                                           const size_t* lengths,
                                           void* profiling,
                                           cl_uint mode,
                                           cl_int* errcodeRet)
{
    // Only the context is checked. count, strings, lengths, profiling and mode reach the backend
    // as given.
    return CreateOnContext<CreateProfiledProgramFn>(kEntryCreateProfiledProgramWithSource, context, errcodeRet, count,
                                                    strings, lengths, profiling, mode);
}

cl_int CreateKernelProfilingJournal(cl_context context, void* journal)
{
    // Repeats the checks of CreateOnContext in the same order. That helper does not fit, because
    // this function returns a status instead of an object and has no errcodeRet.
    if (ContextKindOf(context) != kContextPassThroughGpu) return CL_INVALID_CONTEXT;
    const auto create = BackendEntryOf<CreateJournalFn>(context, kEntryCreateKernelProfilingJournal);
    if (create == nullptr) return CL_INVALID_OPERATION;
    return create(context, journal);
}

// The first failing check decides the status, so with both handles null the accelerator is the one
// reported. The numbered arguments are passed by position without being read. Most of them are
// void*, so the compiler would not notice two being swapped; their order must follow
// EnqueueMediaPakFn.
cl_int EnqueueMediaPak(cl_command_queue queue,
                       cl_accelerator_valmo accelerator,
                       void* arg3,
                       cl_uint arg4,
                       void* arg5,
                       void* arg6,
                       void* arg7,
                       void* arg8,
                       void* arg9,
                       void* arg10,
                       void* arg11,
                       void* arg12,
                       cl_uint arg13,
                       void* arg14,
                       void* arg15,
                       void* arg16,
                       void* arg17,
                       void* arg18,
                       cl_uint arg19,
                       void* arg20,
                       void* arg21)
{
    if (accelerator == nullptr) return kInvalidAcceleratorValmo;
    // The queue's words are read only once it is known to be a handle at all.
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    // Reads the third pointer-sized word of the queue object. The queue must therefore be a live
    // handle, as null is the only bad value caught before this.
    if (static_cast<void* const*>(static_cast<const void*>(queue))[2] == nullptr) return CL_INVALID_CONTEXT;
    // A queue of a shared context is the runtime's own handle: never handed to a backend.
    if (IsRuntimeHandle(queue)) return CL_INVALID_CONTEXT;
    // Asks about the platform as a whole, not about the device behind this queue.
    if (!PlatformHasGpuDevice()) return CL_INVALID_CONTEXT;
    // The entry comes from the accelerator, not from the queue, so the accelerator decides which
    // backend is called. A lacking entry gives CL_INVALID_CONTEXT here, where the other
    // accelerator functions return kInvalidAcceleratorValmo.
    const auto enqueue = BackendEntryOf<EnqueueMediaPakFn>(accelerator, kEntryEnqueueMediaPak);
    if (enqueue == nullptr) return CL_INVALID_CONTEXT;
    return enqueue(queue, accelerator, arg3, arg4, arg5, arg6, arg7, arg8, arg9, arg10, arg11, arg12, arg13, arg14,
                   arg15, arg16, arg17, arg18, arg19, arg20, arg21);
}
