// Build, compile and link entry points: the engine builds, and the application's callback
// receives the stand-in's program.
#include "standin_api.h"
#include "standin_enqueue.h"
#include "standin_program.h"

#include <atomic>

namespace {

cl_program Fail(cl_int* errcodeRet, cl_int status)
{
    SiSetError(errcodeRet, status);
    return nullptr;
}

// A build callback in flight: the application's callback, given the stand-in program.
struct BuildCallback {
    SiProgram* m_pProgram;  // internal ref (NULL for link: found when the callback comes)
    SiContext* m_pContext;  // link: the context of the new program
    std::vector<SiDevice*> m_devices;
    SiBuildNotify m_pFunction;
    void* m_pUserData;
    std::atomic<bool> m_called{false};
};

std::mutex g_linkLock;

// The stand-in program of an engine program made by a link, created on first sight (the engine
// may report a link's completion before clLinkProgram returns).
SiProgram* LinkedProgram(cl_program engine, SiContext* context, const std::vector<SiDevice*>& devices, bool& made)
{
    std::lock_guard<std::mutex> guard(g_linkLock);
    made = false;
    if (SiObject* known = SiAcquireByEngine(engine, SiKind::Program)) {
        SiDropInternal(known);
        return static_cast<SiProgram*>(known);
    }
    made = true;
    return SiNewProgram(engine, context, devices);
}

void CL_CALLBACK BuildTrampoline(cl_program engine, void* data)
{
    auto* callback = static_cast<BuildCallback*>(data);
    SiProgram* program = callback->m_pProgram;
    if (!program) {
        bool made = false;
        program = LinkedProgram(engine, callback->m_pContext, callback->m_devices, made);
    }
    callback->m_pFunction(reinterpret_cast<cl_program>(program), callback->m_pUserData);
    callback->m_called.store(true);
    if (callback->m_pProgram) SiDropInternal(callback->m_pProgram);
    SiDropInternal(callback->m_pContext);
    delete callback;
}

BuildCallback* NewCallback(SiProgram* program,
                           SiContext* context,
                           const std::vector<SiDevice*>& devices,
                           SiBuildNotify notify,
                           void* userData)
{
    if (!notify) return nullptr;
    auto* callback = new (std::nothrow) BuildCallback();
    if (!callback) return nullptr;
    callback->m_pProgram = program;
    callback->m_pContext = context;
    callback->m_devices = devices;
    callback->m_pFunction = notify;
    callback->m_pUserData = userData;
    if (program) SiAddInternal(program);
    SiAddInternal(context);
    return callback;
}

// After the engine call: a callback the engine did not take (the call failed before building)
// is freed here.
void SettleCallback(BuildCallback* callback, cl_int status)
{
    if (!callback || status == CL_SUCCESS || callback->m_called.load()) return;
    if (status == CL_BUILD_PROGRAM_FAILURE || status == CL_COMPILE_PROGRAM_FAILURE || status == CL_LINK_PROGRAM_FAILURE)
        return;  // the engine reports failed builds through the callback too
    if (callback->m_pProgram) SiDropInternal(callback->m_pProgram);
    SiDropInternal(callback->m_pContext);
    delete callback;
}

}  // namespace

cl_int CL_API_CALL SiBuildProgram(cl_program handle,
                                  cl_uint count,
                                  const cl_device_id* handles,
                                  const char* options,
                                  SiBuildNotify notify,
                                  void* userData)
{
    SI_ENTER(clBuildProgram, handle);
    SiRef<SiProgram> program(handle, SiKind::Program);
    if (!program) return CL_INVALID_PROGRAM;
    if (!notify && userData) return CL_INVALID_VALUE;
    std::vector<SiDevice*> devices;
    cl_int status = SiProgramDevices(count, handles, program->m_devices, devices);
    if (status != CL_SUCCESS) return status;
    SI_ENGINE_OR_FAIL(build, program->m_pEngine, clBuildProgram);
    BuildCallback* callback = NewCallback(program.Get(), program->m_pContext, devices, notify, userData);
    if (notify && !callback) return CL_OUT_OF_HOST_MEMORY;
    std::vector<cl_device_id> engines = SiEngineDeviceList(devices);
    status = build(static_cast<cl_program>(program->m_pEngine), static_cast<cl_uint>(engines.size()), engines.data(),
                   options, callback ? &BuildTrampoline : nullptr, callback);
    SettleCallback(callback, status);
    return status;
}

cl_int CL_API_CALL SiCompileProgram(cl_program handle,
                                    cl_uint count,
                                    const cl_device_id* handles,
                                    const char* options,
                                    cl_uint numHeaders,
                                    const cl_program* headers,
                                    const char** headerNames,
                                    SiBuildNotify notify,
                                    void* userData)
{
    SI_ENTER(clCompileProgram, handle);
    SiRef<SiProgram> program(handle, SiKind::Program);
    if (!program) return CL_INVALID_PROGRAM;
    if (!notify && userData) return CL_INVALID_VALUE;
    if ((numHeaders == 0) != (headers == nullptr) || (numHeaders && !headerNames)) return CL_INVALID_VALUE;
    std::vector<SiDevice*> devices;
    cl_int status = SiProgramDevices(count, handles, program->m_devices, devices);
    if (status != CL_SUCCESS) return status;
    std::vector<cl_program> engineHeaders;
    std::vector<SiRef<SiProgram>> refs;
    for (cl_uint i = 0; i < numHeaders; ++i) {
        SiRef<SiProgram> header(headers[i], SiKind::Program);
        if (!header) return CL_INVALID_PROGRAM;
        engineHeaders.push_back(static_cast<cl_program>(header->m_pEngine));
        refs.push_back(std::move(header));
    }
    SI_ENGINE_OR_FAIL(compile, program->m_pEngine, clCompileProgram);
    BuildCallback* callback = NewCallback(program.Get(), program->m_pContext, devices, notify, userData);
    if (notify && !callback) return CL_OUT_OF_HOST_MEMORY;
    std::vector<cl_device_id> engines = SiEngineDeviceList(devices);
    status = compile(static_cast<cl_program>(program->m_pEngine), static_cast<cl_uint>(engines.size()), engines.data(),
                     options, numHeaders, engineHeaders.empty() ? nullptr : engineHeaders.data(), headerNames,
                     callback ? &BuildTrampoline : nullptr, callback);
    SettleCallback(callback, status);
    return status;
}

cl_program CL_API_CALL SiLinkProgram(cl_context handle,
                                     cl_uint count,
                                     const cl_device_id* handles,
                                     const char* options,
                                     cl_uint numInputs,
                                     const cl_program* inputs,
                                     SiBuildNotify notify,
                                     void* userData,
                                     cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clLinkProgram, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail(errcodeRet, CL_INVALID_CONTEXT);
    if ((!notify && userData) || numInputs == 0 || !inputs) return Fail(errcodeRet, CL_INVALID_VALUE);
    std::vector<SiDevice*> devices;
    cl_int status = SiProgramDevices(count, handles, context->m_devices, devices);
    if (status != CL_SUCCESS) return Fail(errcodeRet, status);
    std::vector<cl_program> engineInputs;
    std::vector<SiRef<SiProgram>> refs;
    for (cl_uint i = 0; i < numInputs; ++i) {
        SiRef<SiProgram> input(inputs[i], SiKind::Program);
        if (!input) return Fail(errcodeRet, CL_INVALID_PROGRAM);
        engineInputs.push_back(static_cast<cl_program>(input->m_pEngine));
        refs.push_back(std::move(input));
    }
    auto link = SI_ENGINE_FN(context->m_pEngine, clLinkProgram);
    if (!link) return Fail(errcodeRet, CL_INVALID_OPERATION);
    BuildCallback* callback = NewCallback(nullptr, context.Get(), devices, notify, userData);
    if (notify && !callback) return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    std::vector<cl_device_id> engines = SiEngineDeviceList(devices);
    cl_program engine =
        link(static_cast<cl_context>(context->m_pEngine), static_cast<cl_uint>(engines.size()), engines.data(), options,
             numInputs, engineInputs.data(), callback ? &BuildTrampoline : nullptr, callback, &status);
    SettleCallback(engine ? callback : nullptr, status);
    if (!engine) {
        SettleCallback(callback, status == CL_SUCCESS ? CL_OUT_OF_RESOURCES : status);
        return Fail(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    }
    bool made = false;
    SiProgram* program = LinkedProgram(engine, context.Get(), devices, made);
    if (!program) return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    SiSetError(errcodeRet, status);
    return reinterpret_cast<cl_program>(program);
}
