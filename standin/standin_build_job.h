// A build or compile as the engine gets it, and the asynchronous mode's worker that runs it
// after the call returned.
#pragma once

#include "standin_program.h"

#include <memory>
#include <string>
#include <vector>

// One build or compile: its arguments, copied so that the asynchronous mode can run it after the
// call returned, and the stand-in programs they name, held.
struct SiBuildJob {
    SiBuildJob() = default;
    SiBuildJob(const SiBuildJob&) = delete;
    SiBuildJob& operator=(const SiBuildJob&) = delete;
    ~SiBuildJob();

    // Retains the engine program and headers, so that the application's last release of the
    // program (which releases the engine program) leaves them to the worker; false when the
    // engine lacks the slots.
    bool HoldEngine();
    void ReleaseEngine();

    bool m_compile = false;
    SiRef<SiProgram> m_program;
    std::vector<SiDevice*> m_devices;  // held by the program
    std::vector<cl_device_id> m_engineDevices;
    bool m_hasOptions = false;
    std::string m_options;
    std::vector<SiRef<SiProgram>> m_headers;
    std::vector<cl_program> m_engineHeaders;
    std::vector<std::string> m_headerNames;
    std::vector<const char*> m_headerNamePointers;  // into m_headerNames (NULL for a NULL name)
    SiBuildNotify m_pNotify = nullptr;
    void* m_pUserData = nullptr;
    bool m_engineHeld = false;
};

// Runs the job's build or compile on the engine, with the engine callback given (NULL: the
// engine returns once the build is done).
cl_int SiRunOnEngine(SiBuildJob& job, SiBuildNotify notify, void* data);

// Refuses a build or compile while an asynchronous one of the program runs; `async` claims the
// program for a new one.
cl_int SiClaimProgram(const SiBuildJob& job, bool async);

// Asynchronous mode: holds the job's engine objects, claims the program and queues the job for
// the worker, which runs it after the configured delay and then calls the job's callback.
cl_int SiStartAsyncBuild(std::unique_ptr<SiBuildJob> job);
