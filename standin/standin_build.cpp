// Build, compile and link entry points. The application's callback always receives the
// stand-in's program; an engine callback goes through a record the call and the engine share,
// freed by whichever of them is done last. Injected failures report as a backend's build that
// failed or never began. In the asynchronous mode (<P>ASYNC_BUILD) a build or compile with a
// callback is left to the worker of standin_build_job.cpp.
#include "standin_api.h"
#include "standin_build_job.h"

#include <memory>
#include <mutex>

namespace {

cl_program Fail(cl_int* errcodeRet, cl_int status)
{
    SiSetError(errcodeRet, status);
    return nullptr;
}

// An engine callback in flight. Two references: the calling entry point's, dropped once the
// engine call returned, and the engine's, dropped by the trampoline when the engine calls back
// (inside the call or later, on any thread) or by the entry point when the engine never will.
struct EngineCallback {
    SiBuildNotify m_pFunction = nullptr;
    void* m_pUserData = nullptr;
    bool m_link = false;
    std::atomic<int> m_refs{2};
    std::mutex m_lock;
    SiProgram* m_pProgram = nullptr;  // internal ref; for a link, set once clLinkProgram returned
    bool m_called = false;            // m_lock: the engine called back
    bool m_returned = false;          // m_lock: the engine call returned
};

void DropCallback(EngineCallback* callback)
{
    if (callback->m_refs.fetch_sub(1) != 1) return;
    SiDropInternal(callback->m_pProgram);
    delete callback;
}

EngineCallback* NewCallback(SiProgram* program, bool link, SiBuildNotify notify, void* userData)
{
    auto* callback = new (std::nothrow) EngineCallback();
    if (!callback) return nullptr;
    callback->m_pFunction = notify;
    callback->m_pUserData = userData;
    callback->m_link = link;
    SiHold(callback->m_pProgram, program);
    return callback;
}

// The engine's callback. A link's callback that comes before clLinkProgram returned is left to
// the entry point, which delivers it once it has made the stand-in program of the result.
void CL_CALLBACK EngineTrampoline(cl_program, void* data)
{
    auto* callback = static_cast<EngineCallback*>(data);
    SiProgram* program = nullptr;
    {
        std::lock_guard<std::mutex> guard(callback->m_lock);
        callback->m_called = true;
        if (!callback->m_link || callback->m_returned) program = callback->m_pProgram;
    }
    if (program) callback->m_pFunction(reinterpret_cast<cl_program>(program), callback->m_pUserData);
    DropCallback(callback);
}

// Whether an engine status means that a build ran, which the engine reports (or has reported)
// through its callback; other statuses come with a callback inside the call or none.
bool BuildRan(cl_int status)
{
    return status == CL_SUCCESS || status == CL_BUILD_PROGRAM_FAILURE || status == CL_COMPILE_PROGRAM_FAILURE ||
           status == CL_LINK_PROGRAM_FAILURE;
}

// After the engine's build or compile: drops the entry point's reference, and the engine's
// when the engine did not call back and never will.
void SettleCallback(EngineCallback* callback, cl_int status)
{
    if (!callback) return;
    bool called = false;
    {
        std::lock_guard<std::mutex> guard(callback->m_lock);
        callback->m_returned = true;
        called = callback->m_called;
    }
    if (!called && !BuildRan(status)) DropCallback(callback);
    DropCallback(callback);
}

// After the engine's link: records the stand-in program of the result (NULL: none) for a
// callback still to come, and delivers one that came during the call. A link that made no
// engine program has none to report: its callback is never delivered.
void SettleLinkCallback(EngineCallback* callback, bool engineProgram, SiProgram* program)
{
    if (!callback) return;
    bool called = false;
    {
        std::lock_guard<std::mutex> guard(callback->m_lock);
        SiHold(callback->m_pProgram, program);
        callback->m_returned = true;
        called = callback->m_called;
    }
    if (called && program) callback->m_pFunction(reinterpret_cast<cl_program>(program), callback->m_pUserData);
    if (!called && !engineProgram) DropCallback(callback);
    DropCallback(callback);
}

// An injected failure of clBuildProgram / clCompileProgram. The status of a build that ran and
// failed (`ranAndFailed`) is reported through the callback first, as a backend does; any other
// status means that no build began.
cl_int ReportInjected(cl_program handle, cl_int status, cl_int ranAndFailed, SiBuildNotify notify, void* userData)
{
    if (status != ranAndFailed || !notify) return status;
    SiRef<SiProgram> program(handle, SiKind::Program);
    if (program) notify(handle, userData);
    return status;
}

// The argument checks of both calls, in their order, filling the job.
cl_int Prepare(SiBuildJob& job, cl_program handle, SiBuildNotify notify, void* userData)
{
    job.m_program = SiRef<SiProgram>(handle, SiKind::Program);
    if (!job.m_program) return CL_INVALID_PROGRAM;
    if (!notify && userData) return CL_INVALID_VALUE;
    job.m_pNotify = notify;
    job.m_pUserData = userData;
    return CL_SUCCESS;
}

cl_int AddDevices(SiBuildJob& job, cl_uint count, const cl_device_id* handles, const char* options)
{
    cl_int status = SiProgramDevices(count, handles, job.m_program->m_devices, job.m_devices);
    if (status != CL_SUCCESS) return status;
    job.m_engineDevices = SiEngineDeviceList(job.m_devices);
    job.m_hasOptions = options != nullptr;
    if (options) job.m_options = options;
    return CL_SUCCESS;
}

cl_int AddHeaders(SiBuildJob& job, cl_uint count, const cl_program* headers, const char** names)
{
    for (cl_uint i = 0; i < count; ++i) {
        SiRef<SiProgram> header(headers[i], SiKind::Program);
        if (!header) return CL_INVALID_PROGRAM;
        job.m_engineHeaders.push_back(static_cast<cl_program>(header->m_pEngine));
        job.m_headers.push_back(std::move(header));
        job.m_headerNames.emplace_back(names[i] ? names[i] : "");
    }
    for (cl_uint i = 0; i < count; ++i)
        job.m_headerNamePointers.push_back(names[i] ? job.m_headerNames[i].c_str() : nullptr);
    return CL_SUCCESS;
}

// CL_INVALID_OPERATION when the engine lacks the call's slot.
cl_int EngineSlot(const SiBuildJob& job)
{
    const cl_icd_dispatch* engine = SiIcdOf(job.m_program->m_pEngine);
    return (job.m_compile ? engine->clCompileProgram != nullptr : engine->clBuildProgram != nullptr)
               ? CL_SUCCESS
               : CL_INVALID_OPERATION;
}

// Runs the job inside the call; the engine's callback, if any, goes through a shared record.
cl_int RunNow(SiBuildJob& job)
{
    EngineCallback* callback = nullptr;
    if (job.m_pNotify) {
        callback = NewCallback(job.m_program.Get(), false, job.m_pNotify, job.m_pUserData);
        if (!callback) return CL_OUT_OF_HOST_MEMORY;
    }
    const cl_int status = SiRunOnEngine(job, callback ? &EngineTrampoline : nullptr, callback);
    SettleCallback(callback, status);
    return status;
}

// Runs the job inside the call, or, in the asynchronous mode and with a callback, leaves it to
// the worker.
cl_int Start(std::unique_ptr<SiBuildJob> job)
{
    cl_int status = EngineSlot(*job);
    if (status != CL_SUCCESS) return status;
    if (!job->m_pNotify || SiCfg().m_asyncBuildMs < 0) {
        status = SiClaimProgram(*job, false);
        return status != CL_SUCCESS ? status : RunNow(*job);
    }
    return SiStartAsyncBuild(std::move(job));
}

}  // namespace

cl_int CL_API_CALL SiBuildProgram(cl_program handle,
                                  cl_uint count,
                                  const cl_device_id* handles,
                                  const char* options,
                                  SiBuildNotify notify,
                                  void* userData)
{
    const cl_int injected = SiEnterSlot(SI_SLOT(clBuildProgram), {handle});
    if (injected != CL_SUCCESS) return ReportInjected(handle, injected, CL_BUILD_PROGRAM_FAILURE, notify, userData);
    std::unique_ptr<SiBuildJob> job;
    try {
        job.reset(new SiBuildJob());
        cl_int status = Prepare(*job, handle, notify, userData);
        if (status == CL_SUCCESS) status = AddDevices(*job, count, handles, options);
        if (status != CL_SUCCESS) return status;
    } catch (...) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    return Start(std::move(job));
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
    const cl_int injected = SiEnterSlot(SI_SLOT(clCompileProgram), {handle});
    if (injected != CL_SUCCESS) return ReportInjected(handle, injected, CL_COMPILE_PROGRAM_FAILURE, notify, userData);
    std::unique_ptr<SiBuildJob> job;
    try {
        job.reset(new SiBuildJob());
        job->m_compile = true;
        cl_int status = Prepare(*job, handle, notify, userData);
        if (status != CL_SUCCESS) return status;
        if ((numHeaders == 0) != (headers == nullptr) || (numHeaders && !headerNames)) return CL_INVALID_VALUE;
        status = AddDevices(*job, count, handles, options);
        if (status == CL_SUCCESS) status = AddHeaders(*job, numHeaders, headers, headerNames);
        if (status != CL_SUCCESS) return status;
    } catch (...) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    return Start(std::move(job));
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
        // An input still compiling on the worker is no compiled object yet.
        if (SiAsyncBuildRunning(input.Get(), nullptr)) return Fail(errcodeRet, CL_INVALID_OPERATION);
        engineInputs.push_back(static_cast<cl_program>(input->m_pEngine));
        refs.push_back(std::move(input));
    }
    auto link = SI_ENGINE_FN(context->m_pEngine, clLinkProgram);
    if (!link) return Fail(errcodeRet, CL_INVALID_OPERATION);
    EngineCallback* callback = nullptr;
    if (notify) {
        callback = NewCallback(nullptr, true, notify, userData);
        if (!callback) return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    }
    std::vector<cl_device_id> engines = SiEngineDeviceList(devices);
    cl_program engine =
        link(static_cast<cl_context>(context->m_pEngine), static_cast<cl_uint>(engines.size()), engines.data(), options,
             numInputs, engineInputs.data(), callback ? &EngineTrampoline : nullptr, callback, &status);
    SiProgram* program = engine ? SiNewProgram(engine, context.Get(), devices) : nullptr;
    SettleLinkCallback(callback, engine != nullptr, program);
    if (!engine) return Fail(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    if (!program) return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    SiSetError(errcodeRet, status);
    return reinterpret_cast<cl_program>(program);
}
