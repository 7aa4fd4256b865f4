// clBuildProgram and clCompileProgram on shared contexts: one backend call per backend that
// owns devices of the call, joined into one application callback (or one wait).

#include <string>
#include <vector>

#include "crt/program/crt_build_join.h"
#include "crt/program/crt_program.h"

namespace {

// Every backend keeps kernel-argument information, which setting kernel arguments needs.
std::string BackendOptions(const char* options)
{
    std::string text = options != nullptr ? options : "";
    if (text.find("-cl-kernel-arg-info") == std::string::npos) text += " -cl-kernel-arg-info";
    return text;
}

// The devices of the call: those of the list, each one of the program's devices (so its
// backend holds a program of it), or all the program's devices.
cl_int SelectProgramDevices(const CrtProgram& program,
                            cl_uint numDevices,
                            const cl_device_id* deviceList,
                            std::vector<cl_device_id>& devices)
{
    if (deviceList == nullptr) {
        devices = program.m_devices;
        return devices.empty() ? CL_INVALID_PROGRAM : CL_SUCCESS;
    }
    for (cl_uint i = 0; i < numDevices; ++i) {
        const cl_device_id device = deviceList[i];
        bool known = false;
        for (cl_device_id own : program.m_devices) known = known || own == device;
        if (device == nullptr || !known || program.BackendProgramOfDevice(device) == nullptr) return CL_INVALID_DEVICE;
        devices.push_back(device);
    }
    return CL_SUCCESS;
}

// The part of a call that goes to one backend.
struct BackendPart {
    cl_context m_backendContext = nullptr;
    cl_program m_backendProgram = nullptr;
    std::vector<cl_device_id> m_devices;
    std::vector<cl_program> m_headers;  // compile: the headers' programs on this backend
};

// The call's devices split by backend, backends in load order.
std::vector<BackendPart> SplitByBackend(const CrtProgram& program, const std::vector<cl_device_id>& devices)
{
    std::vector<BackendPart> parts;
    for (const BackendPlatform* backend : Globals().m_backends) {
        BackendPart part;
        part.m_devices = BackendDeviceListOf(devices, backend->m_platform);
        if (part.m_devices.empty()) continue;
        part.m_backendContext = program.m_context->FindBackendContext(part.m_devices.front());
        part.m_backendProgram = program.BackendProgramFor(part.m_backendContext);
        parts.push_back(std::move(part));
    }
    return parts;
}

// Checks shared by build and compile, after the options are stored.
cl_int PrepareCall(CrtProgram& program,
                   cl_uint numDevices,
                   const cl_device_id* deviceList,
                   CrtBuildNotify notify,
                   void* userData,
                   std::vector<cl_device_id>& devices,
                   std::vector<BackendPart>& parts)
{
    if ((numDevices != 0) != (deviceList != nullptr)) return CL_INVALID_VALUE;
    // The backends always receive the runtime's callback, so they cannot see this.
    if (notify == nullptr && userData != nullptr) return CL_INVALID_VALUE;
    const cl_int status = SelectProgramDevices(program, numDevices, deviceList, devices);
    if (status != CL_SUCCESS) return status;
    parts = SplitByBackend(program, devices);
    return CL_SUCCESS;
}

// Runs one backend call per part, joined. `tolerated` is the failure code with which a
// backend reports a build that ran and failed; any other failure ends the call, and the
// application's callback then never comes. Without a callback, waits for every started
// backend and then checks that every device was built.
template <typename CallOne>
cl_int RunJoined(CrtProgram& program,
                 std::vector<BackendPart>& parts,
                 const std::vector<cl_device_id>& devices,
                 CrtBuildNotify notify,
                 void* userData,
                 cl_int tolerated,
                 CallOne&& callOne)
{
    CrtBuildJoin* join = CrtBuildJoin::Create(notify, userData, &program, parts.size());
    if (join == nullptr) return CL_OUT_OF_HOST_MEMORY;
    cl_int result = CL_SUCCESS;
    bool ended = false;
    for (BackendPart& part : parts) {
        try {
            program.NoteBuildStarted(part.m_backendContext);
        } catch (...) {
            result = CL_OUT_OF_HOST_MEMORY;
            ended = true;
            break;
        }
        void* share = join->StartBackend();
        const cl_int status = callOne(part, &CrtBuildJoin::OnBackendBuildComplete, share);
        join->SettleBackend(share, status, status == tolerated);
        if (status == CL_SUCCESS) continue;
        result = status;
        if (status != tolerated) {
            ended = true;
            break;
        }
    }
    join->Finish(!ended);
    if (ended || notify != nullptr) return result;
    if (!program.AllBuilt(devices)) return tolerated;
    return result;
}

}  // namespace

cl_int BuildProgram(CrtProgram& program,
                    cl_uint numDevices,
                    const cl_device_id* deviceList,
                    const char* options,
                    CrtBuildNotify notify,
                    void* userData)
{
    program.SetOptions(options);
    std::vector<cl_device_id> devices;
    std::vector<BackendPart> parts;
    const cl_int status = PrepareCall(program, numDevices, deviceList, notify, userData, devices, parts);
    if (status != CL_SUCCESS) return status;
    const std::string backendOptions = BackendOptions(options);
    return RunJoined(program, parts, devices, notify, userData, CL_BUILD_PROGRAM_FAILURE,
                     [&](const BackendPart& part, CrtBuildNotify callback, void* share) {
                         return IcdOf(part.m_backendProgram)
                             ->clBuildProgram(part.m_backendProgram, static_cast<cl_uint>(part.m_devices.size()),
                                              part.m_devices.data(), backendOptions.c_str(), callback, share);
                     });
}

cl_int CompileProgram(cl_program handle,
                      cl_uint numDevices,
                      const cl_device_id* deviceList,
                      const char* options,
                      cl_uint numHeaders,
                      const cl_program* headers,
                      const char** headerNames,
                      CrtBuildNotify notify,
                      void* userData)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return CL_INVALID_DEVICE;
    CrtProgram* program = ProgramOf(handle);
    if (program == nullptr) return CL_INVALID_PROGRAM;
    program->SetOptions(options);
    if (numHeaders != 0 ? headers == nullptr || headerNames == nullptr : headers != nullptr || headerNames != nullptr) {
        return CL_INVALID_VALUE;
    }
    std::vector<cl_device_id> devices;
    std::vector<BackendPart> parts;
    cl_int status = PrepareCall(*program, numDevices, deviceList, notify, userData, devices, parts);
    if (status != CL_SUCCESS) return status;
    // Each backend receives the headers' own programs on it; a header that is not a program
    // of this context, or has none on a backend of the call, is refused before any backend
    // is called.
    for (cl_uint i = 0; i < numHeaders; ++i) {
        const CrtProgram* header = ProgramOf(headers[i]);
        if (header == nullptr || header->m_context.Get() != program->m_context.Get()) return CL_INVALID_PROGRAM;
        for (BackendPart& part : parts) {
            const cl_program backendHeader = header->BackendProgramFor(part.m_backendContext);
            if (backendHeader == nullptr) return CL_INVALID_PROGRAM;
            part.m_headers.push_back(backendHeader);
        }
    }
    const std::string backendOptions = BackendOptions(options);
    return RunJoined(*program, parts, devices, notify, userData, CL_COMPILE_PROGRAM_FAILURE,
                     [&](const BackendPart& part, CrtBuildNotify callback, void* share) {
                         return IcdOf(part.m_backendProgram)
                             ->clCompileProgram(part.m_backendProgram, static_cast<cl_uint>(part.m_devices.size()),
                                                part.m_devices.data(), backendOptions.c_str(), numHeaders,
                                                numHeaders != 0 ? part.m_headers.data() : nullptr, headerNames,
                                                callback, share);
                     });
}
