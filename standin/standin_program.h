// What the program entry points (creation and queries) and the build entry points share.
#pragma once

#include "standin_kinds.h"

#include <vector>

using SiBuildNotify = void(CL_CALLBACK*)(cl_program, void*);

// Registers an engine program as a program of the context with the given devices; on
// allocation failure the engine program is released and NULL returned.
SiProgram* SiNewProgram(cl_program engine, SiContext* context, const std::vector<SiDevice*>& devices);

// Devices of a call's device list (all of `all` when the list is empty); each must be in `all`.
cl_int SiProgramDevices(cl_uint count,
                        const cl_device_id* handles,
                        const std::vector<SiDevice*>& all,
                        std::vector<SiDevice*>& devices);

// True while an asynchronous build or compile of the program runs for the device (NULL: for
// any device).
bool SiAsyncBuildRunning(SiProgram* program, const SiDevice* device);
