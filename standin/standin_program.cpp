// Program entry points: creation, reference counts and queries on the engine, with the
// program's own device list (builds, compiles and links are in standin_build.cpp).
#include "standin_program.h"
#include "standin_api.h"
#include "standin_enqueue.h"

#include <algorithm>

namespace {

// Stores the error and returns null, so each failing exit of a creating entry point is a single
// return statement.
cl_program Fail(cl_int* errcodeRet, cl_int status)
{
    SiSetError(errcodeRet, status);
    return nullptr;
}

cl_program Wrap(cl_program engine,
                cl_int status,
                SiContext* context,
                const std::vector<SiDevice*>& devices,
                cl_int* errcodeRet)
{
    if (!engine) return Fail(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    SiProgram* program = SiNewProgram(engine, context, devices);
    if (!program) return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    SiSetError(errcodeRet, status);
    return reinterpret_cast<cl_program>(program);
}

// Index in the engine's device list of each of the program's devices.
std::vector<size_t> EngineIndexes(const std::vector<SiDevice*>& devices, const std::vector<cl_device_id>& engines)
{
    std::vector<size_t> indexes;
    // Devices that share an engine device get the same index: with A and B on E0 and C on E1,
    // engines {E0, E1} give {0, 0, 1}. An engine device that is not in the list gives
    // engines.size(), so a caller whose list may lack one has to check the range.
    for (SiDevice* device : devices)
        indexes.push_back(std::find(engines.begin(), engines.end(), device->m_pEngine) - engines.begin());
    return indexes;
}

}  // namespace

SiProgram* SiNewProgram(cl_program engine, SiContext* context, const std::vector<SiDevice*>& devices)
{
    SiProgram* program = new (std::nothrow) SiProgram();
    if (!program || !SiRegister(program)) {
        delete program;
        SI_ENGINE_FN(engine, clReleaseProgram)(engine);
        return nullptr;
    }
    SiHoldContext(program->m_pContext, context);
    for (SiDevice* device : devices) {
        SiAddInternal(device);
        program->m_devices.push_back(device);
    }
    SiSetEngine(program, engine);
    return program;
}

cl_int SiProgramDevices(cl_uint count,
                        const cl_device_id* handles,
                        const std::vector<SiDevice*>& all,
                        std::vector<SiDevice*>& devices)
{
    if ((count == 0) != (handles == nullptr)) return CL_INVALID_VALUE;
    if (count == 0) {
        devices = all;
        return CL_SUCCESS;
    }
    for (cl_uint i = 0; i < count; ++i) {
        auto* device = reinterpret_cast<SiDevice*>(handles[i]);
        if (std::find(all.begin(), all.end(), device) == all.end()) return CL_INVALID_DEVICE;
        if (std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
    }
    return CL_SUCCESS;
}

cl_program CL_API_CALL SiCreateProgramWithSource(cl_context handle,
                                                 cl_uint count,
                                                 const char** strings,
                                                 const size_t* lengths,
                                                 cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateProgramWithSource, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail(errcodeRet, CL_INVALID_CONTEXT);
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateProgramWithSource);
    if (!create) return Fail(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_program engine = create(static_cast<cl_context>(context->m_pEngine), count, strings, lengths, &status);
    return Wrap(engine, status, context.Get(), context->m_devices, errcodeRet);
}

// Profiled programs of the extension table are ordinary programs from source.
cl_program SiCreateProgramInternal(cl_context handle,
                                   cl_uint count,
                                   const char** strings,
                                   const size_t* lengths,
                                   cl_int* errcodeRet)
{
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail(errcodeRet, CL_INVALID_CONTEXT);
    cl_int status = CL_SUCCESS;
    cl_program engine = SI_ENGINE_FN(context->m_pEngine, clCreateProgramWithSource)(
        static_cast<cl_context>(context->m_pEngine), count, strings, lengths, &status);
    return Wrap(engine, status, context.Get(), context->m_devices, errcodeRet);
}

cl_program CL_API_CALL SiCreateProgramWithIL(cl_context handle, const void* il, size_t length, cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateProgramWithIL, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail(errcodeRet, CL_INVALID_CONTEXT);
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateProgramWithIL);
    if (!create) return Fail(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_program engine = create(static_cast<cl_context>(context->m_pEngine), il, length, &status);
    return Wrap(engine, status, context.Get(), context->m_devices, errcodeRet);
}

cl_program CL_API_CALL SiCreateProgramWithBinary(cl_context handle,
                                                 cl_uint count,
                                                 const cl_device_id* handles,
                                                 const size_t* lengths,
                                                 const unsigned char** binaries,
                                                 cl_int* binaryStatus,
                                                 cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateProgramWithBinary, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail(errcodeRet, CL_INVALID_CONTEXT);
    if (count == 0 || !handles || !lengths || !binaries) return Fail(errcodeRet, CL_INVALID_VALUE);
    std::vector<SiDevice*> devices;
    for (cl_uint i = 0; i < count; ++i) {
        auto* device = reinterpret_cast<SiDevice*>(handles[i]);
        if (!context->HasDevice(device)) return Fail(errcodeRet, CL_INVALID_DEVICE);
        devices.push_back(device);
    }
    // One binary per engine device: the first one given for it.
    std::vector<cl_device_id> engines = SiEngineDeviceList(devices);
    std::vector<size_t> indexes = EngineIndexes(devices, engines);
    std::vector<size_t> engineLengths(engines.size());
    std::vector<const unsigned char*> engineBinaries(engines.size(), nullptr);
    for (size_t i = devices.size(); i-- > 0;) {
        engineLengths[indexes[i]] = lengths[i];
        engineBinaries[indexes[i]] = binaries[i];
    }
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateProgramWithBinary);
    if (!create) return Fail(errcodeRet, CL_INVALID_OPERATION);
    std::vector<cl_int> engineStatus(engines.size(), CL_SUCCESS);
    cl_int status = CL_SUCCESS;
    cl_program engine =
        create(static_cast<cl_context>(context->m_pEngine), static_cast<cl_uint>(engines.size()), engines.data(),
               engineLengths.data(), engineBinaries.data(), engineStatus.data(), &status);
    if (binaryStatus) {
        for (size_t i = 0; i < devices.size(); ++i) binaryStatus[i] = engineStatus[indexes[i]];
    }
    return Wrap(engine, status, context.Get(), devices, errcodeRet);
}

cl_program CL_API_CALL SiCreateProgramWithBuiltInKernels(cl_context handle,
                                                         cl_uint count,
                                                         const cl_device_id* handles,
                                                         const char* names,
                                                         cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateProgramWithBuiltInKernels, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail(errcodeRet, CL_INVALID_CONTEXT);
    if (count == 0 || !handles || !names) return Fail(errcodeRet, CL_INVALID_VALUE);
    std::vector<SiDevice*> devices;
    cl_int status = SiProgramDevices(count, handles, context->m_devices, devices);
    if (status != CL_SUCCESS) return Fail(errcodeRet, status);
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateProgramWithBuiltInKernels);
    if (!create) return Fail(errcodeRet, CL_INVALID_OPERATION);
    std::vector<cl_device_id> engines = SiEngineDeviceList(devices);
    cl_program engine = create(static_cast<cl_context>(context->m_pEngine), static_cast<cl_uint>(engines.size()),
                               engines.data(), names, &status);
    return Wrap(engine, status, context.Get(), devices, errcodeRet);
}

cl_int CL_API_CALL SiRetainProgram(cl_program handle)
{
    SI_ENTER(clRetainProgram, handle);
    return SiRetainHandle(handle, SiKind::Program);
}

cl_int CL_API_CALL SiReleaseProgram(cl_program handle)
{
    SI_ENTER(clReleaseProgram, handle);
    return SiReleaseHandle(handle, SiKind::Program);
}

cl_int CL_API_CALL SiGetProgramInfo(cl_program handle, cl_program_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetProgramInfo, handle);
    SiRef<SiProgram> program(handle, SiKind::Program);
    if (!program) return CL_INVALID_PROGRAM;
    const std::vector<SiDevice*>& devices = program->m_devices;
    auto engine = static_cast<cl_program>(program->m_pEngine);
    SI_ENGINE_OR_FAIL(query, engine, clGetProgramInfo);
    switch (name) {
    case CL_PROGRAM_CONTEXT: return SiAnswerValue(reinterpret_cast<cl_context>(program->m_pContext), size, value, ret);
    case CL_PROGRAM_REFERENCE_COUNT: return SiAnswerValue(cl_uint(program->m_userRefs.load()), size, value, ret);
    case CL_PROGRAM_NUM_DEVICES: return SiAnswerValue(cl_uint(devices.size()), size, value, ret);
    case CL_PROGRAM_DEVICES: return SiAnswer(devices.data(), devices.size() * sizeof(cl_device_id), size, value, ret);
    case CL_PROGRAM_BINARY_SIZES:
    case CL_PROGRAM_BINARIES: {
        // The engine answers per engine device; the program's devices may share one.
        cl_uint engineCount = 0;
        cl_int status = query(engine, CL_PROGRAM_NUM_DEVICES, sizeof(engineCount), &engineCount, nullptr);
        if (status != CL_SUCCESS) return status;
        std::vector<cl_device_id> engines(engineCount);
        status = query(engine, CL_PROGRAM_DEVICES, engines.size() * sizeof(cl_device_id), engines.data(), nullptr);
        if (status != CL_SUCCESS) return status;
        std::vector<size_t> indexes = EngineIndexes(devices, engines);
        std::vector<size_t> sizes(engineCount);
        status = query(engine, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(size_t), sizes.data(), nullptr);
        if (status != CL_SUCCESS) return status;
        const size_t answerSize = devices.size() * (name == CL_PROGRAM_BINARY_SIZES ? sizeof(size_t) : sizeof(void*));
        if (value && size < answerSize) return CL_INVALID_VALUE;
        if (ret) *ret = answerSize;
        if (!value) return CL_SUCCESS;
        if (name == CL_PROGRAM_BINARY_SIZES) {
            for (size_t i = 0; i < devices.size(); ++i)
                static_cast<size_t*>(value)[i] = indexes[i] < sizes.size() ? sizes[indexes[i]] : 0;
            return CL_SUCCESS;
        }
        std::vector<std::vector<unsigned char>> binaries(engineCount);
        std::vector<unsigned char*> pointers(engineCount);
        for (cl_uint j = 0; j < engineCount; ++j) {
            binaries[j].resize(sizes[j] + 1);
            pointers[j] = binaries[j].data();
        }
        status = query(engine, CL_PROGRAM_BINARIES, pointers.size() * sizeof(void*), pointers.data(), nullptr);
        if (status != CL_SUCCESS) return status;
        auto** out = static_cast<unsigned char**>(value);
        for (size_t i = 0; i < devices.size(); ++i) {
            if (out[i] && indexes[i] < engineCount)
                std::copy(binaries[indexes[i]].begin(), binaries[indexes[i]].begin() + sizes[indexes[i]], out[i]);
        }
        return CL_SUCCESS;
    }
    default: return query(engine, name, size, value, ret);
    }
}

cl_int CL_API_CALL SiGetProgramBuildInfo(cl_program handle,
                                         cl_device_id deviceHandle,
                                         cl_program_build_info name,
                                         size_t size,
                                         void* value,
                                         size_t* ret)
{
    SI_ENTER(clGetProgramBuildInfo, handle, deviceHandle);
    SiRef<SiProgram> program(handle, SiKind::Program);
    if (!program) return CL_INVALID_PROGRAM;
    auto* device = reinterpret_cast<SiDevice*>(deviceHandle);
    if (std::find(program->m_devices.begin(), program->m_devices.end(), device) == program->m_devices.end())
        return CL_INVALID_DEVICE;
    SI_ENGINE_OR_FAIL(query, program->m_pEngine, clGetProgramBuildInfo);
    if (name == CL_PROGRAM_BUILD_STATUS && SiAsyncBuildRunning(program.Get(), device))
        return SiAnswerValue(cl_build_status(CL_BUILD_IN_PROGRESS), size, value, ret);
    return query(static_cast<cl_program>(program->m_pEngine), static_cast<cl_device_id>(device->m_pEngine), name, size,
                 value, ret);
}
