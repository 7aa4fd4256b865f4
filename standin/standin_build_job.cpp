// The asynchronous builds and compiles: the engine objects a job holds, the claim on its
// program, and the worker that runs the queued jobs in order.
#include "standin_build_job.h"

#include "standin_os.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

bool SiBuildJob::HoldEngine()
{
    auto engine = static_cast<cl_program>(m_program->m_pEngine);
    auto retain = SI_ENGINE_FN(engine, clRetainProgram);
    if (!retain || !SI_ENGINE_FN(engine, clReleaseProgram)) return false;
    retain(engine);
    for (cl_program header : m_engineHeaders) retain(header);
    m_engineHeld = true;
    return true;
}

void SiBuildJob::ReleaseEngine()
{
    if (!m_engineHeld) return;
    auto engine = static_cast<cl_program>(m_program->m_pEngine);
    auto release = SI_ENGINE_FN(engine, clReleaseProgram);
    for (cl_program header : m_engineHeaders) release(header);
    release(engine);
    m_engineHeld = false;
}

SiBuildJob::~SiBuildJob()
{
    ReleaseEngine();
}

cl_int SiRunOnEngine(SiBuildJob& job, SiBuildNotify notify, void* data)
{
    auto engine = static_cast<cl_program>(job.m_program->m_pEngine);
    const char* options = job.m_hasOptions ? job.m_options.c_str() : nullptr;
    const auto count = static_cast<cl_uint>(job.m_engineDevices.size());
    const cl_device_id* devices = job.m_engineDevices.data();
    if (!job.m_compile) return SI_ENGINE_FN(engine, clBuildProgram)(engine, count, devices, options, notify, data);
    const auto headers = static_cast<cl_uint>(job.m_engineHeaders.size());
    return SI_ENGINE_FN(engine, clCompileProgram)(engine, count, devices, options, headers,
                                                  headers ? job.m_engineHeaders.data() : nullptr,
                                                  headers ? job.m_headerNamePointers.data() : nullptr, notify, data);
}

cl_int SiClaimProgram(const SiBuildJob& job, bool async)
{
    SiProgram* program = job.m_program.Get();
    std::lock_guard<std::mutex> guard(program->m_buildLock);
    if (program->m_asyncBuild) return CL_INVALID_OPERATION;
    if (async) {
        program->m_asyncDevices = job.m_devices;
        program->m_asyncBuild = true;
    }
    return CL_SUCCESS;
}

bool SiAsyncBuildRunning(SiProgram* program, const SiDevice* device)
{
    std::lock_guard<std::mutex> guard(program->m_buildLock);
    if (!program->m_asyncBuild) return false;
    const std::vector<SiDevice*>& devices = program->m_asyncDevices;
    return !device || std::find(devices.begin(), devices.end(), device) != devices.end();
}

namespace {

void EndAsyncBuild(SiProgram* program)
{
    std::lock_guard<std::mutex> guard(program->m_buildLock);
    program->m_asyncBuild = false;
    program->m_asyncDevices.clear();
}

// The asynchronous builds and compiles, run in order by one worker thread at a time, which
// ends when the queue is empty. The queue is never freed: a worker may run at process exit.
struct BuildQueue {
    std::mutex m_lock;
    std::deque<std::unique_ptr<SiBuildJob>> m_jobs;
    bool m_working = false;
};

BuildQueue& TheQueue()
{
    static BuildQueue* queue = new BuildQueue();
    return *queue;
}

void RunLater(SiBuildJob& job)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(SiCfg().m_asyncBuildMs));
    SiRunOnEngine(job, nullptr, nullptr);  // without a callback the engine returns when it is done
    EndAsyncBuild(job.m_program.Get());
    job.m_pNotify(reinterpret_cast<cl_program>(job.m_program.Get()), job.m_pUserData);
}

void Work()
{
    BuildQueue& queue = TheQueue();
    while (true) {
        std::unique_ptr<SiBuildJob> job;
        {
            std::lock_guard<std::mutex> guard(queue.m_lock);
            if (queue.m_jobs.empty()) {
                queue.m_working = false;
                return;
            }
            job = std::move(queue.m_jobs.front());
            queue.m_jobs.pop_front();
        }
        RunLater(*job);
        job.reset();  // the holds end after the callback returned
    }
}

// Queues a job (taking it) and starts a worker when none runs; false (the job left to the
// caller) when either fails.
bool Enqueue(std::unique_ptr<SiBuildJob>& job)
{
    static std::once_flag pinned;
    std::call_once(pinned, SiOsPinLibrary);  // a worker never runs in an unloaded library
    BuildQueue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.m_lock);
    try {
        queue.m_jobs.push_back(nullptr);
    } catch (...) {
        return false;
    }
    if (!queue.m_working) {
        try {
            std::thread(Work).detach();
        } catch (...) {
            queue.m_jobs.pop_back();
            return false;
        }
        queue.m_working = true;
    }
    queue.m_jobs.back() = std::move(job);
    return true;
}

}  // namespace

cl_int SiStartAsyncBuild(std::unique_ptr<SiBuildJob> job)
{
    if (!job->HoldEngine()) return CL_INVALID_OPERATION;
    cl_int status = CL_SUCCESS;
    try {
        status = SiClaimProgram(*job, true);
    } catch (...) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    if (status != CL_SUCCESS) return status;
    SiProgram* program = job->m_program.Get();
    if (Enqueue(job)) return CL_SUCCESS;
    EndAsyncBuild(program);
    return CL_OUT_OF_HOST_MEMORY;
}
