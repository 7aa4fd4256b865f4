// Program queries: answered by the runtime, gathered from every backend program, or forwarded
// to one backend.

#include <cstring>

#include "crt/platform/crt_platform.h"
#include "crt/program/crt_program.h"

namespace {

// A backend that refuses the binary queries of a program it has not built (PoCL does): its
// devices have no binary, so their sizes are 0 and their binary pointers are left as they are.
cl_int NoBinaries(cl_program backend, cl_program_info name, size_t left, void* at, size_t* answered)
{
    cl_uint count = 0;
    const cl_int status =
        IcdOf(backend)->clGetProgramInfo(backend, CL_PROGRAM_NUM_DEVICES, sizeof(count), &count, nullptr);
    if (status != CL_SUCCESS) return CL_INVALID_PROGRAM;
    *answered = sizeof(void*) * count;
    if (name == CL_PROGRAM_BINARY_SIZES && at != nullptr && *answered <= left) std::memset(at, 0, *answered);
    return CL_SUCCESS;
}

// One pointer-sized element per program device, each backend filling its own consecutive
// elements in map order (its devices, binary sizes, or binaries into the caller's buffers).
cl_int Gather(const CrtProgram& program, cl_program_info name, size_t size, void* value, size_t* sizeRet)
{
    const size_t required = sizeof(void*) * program.m_devices.size();
    if (value != nullptr && size < required) return CL_INVALID_VALUE;
    size_t offset = 0;
    for (const auto& item : program.m_backendPrograms) {
        // Each backend is given only the elements that are left, so a backend that answers
        // more than its share cannot write past the caller's buffer.
        const size_t left = required - sizeof(void*) * offset;
        void* at = value != nullptr ? static_cast<char*>(value) + sizeof(void*) * offset : nullptr;
        size_t answered = 0;
        cl_int status = IcdOf(item.second)->clGetProgramInfo(item.second, name, left, at, &answered);
        if (status == CL_INVALID_PROGRAM && name != CL_PROGRAM_DEVICES)
            status = NoBinaries(item.second, name, left, at, &answered);
        if (status != CL_SUCCESS) return status;
        if (answered > left) return CL_OUT_OF_HOST_MEMORY;
        offset += answered / sizeof(void*);
    }
    if (sizeRet != nullptr) *sizeRet = required;
    return CL_SUCCESS;
}

}  // namespace

cl_int GetProgramInfo(CrtProgram& program, cl_program_info name, size_t size, void* value, size_t* sizeRet)
{
    switch (name) {
    case CL_PROGRAM_REFERENCE_COUNT: return AnswerOf(static_cast<cl_uint>(program.UserRefs()), size, value, sizeRet);
    case CL_PROGRAM_CONTEXT: return AnswerOf(program.m_context->Handle(), size, value, sizeRet);
    case CL_PROGRAM_NUM_DEVICES: return AnswerOf(static_cast<cl_uint>(program.m_devices.size()), size, value, sizeRet);
    case CL_PROGRAM_DEVICES:
    case CL_PROGRAM_BINARY_SIZES:
    case CL_PROGRAM_BINARIES: return Gather(program, name, size, value, sizeRet);
    default: break;
    }
    // The backend on which a build started first answers, else the first backend program.
    cl_program target = program.BackendProgramFor(program.FirstBuiltContext());
    if (target == nullptr && !program.m_backendPrograms.empty()) target = program.m_backendPrograms.begin()->second;
    if (target == nullptr) return CL_INVALID_PROGRAM;
    return IcdOf(target)->clGetProgramInfo(target, name, size, value, sizeRet);
}

cl_int GetProgramBuildInfo(CrtProgram& program,
                           cl_device_id device,
                           cl_program_build_info name,
                           size_t size,
                           void* value,
                           size_t* sizeRet)
{
    if (name == CL_PROGRAM_BUILD_OPTIONS) {
        // The application's own string, without what the runtime adds for the backends.
        const std::string options = program.Options();
        const size_t required = options.size() + 1;
        if (value != nullptr && size < required) return CL_INVALID_VALUE;
        if (value != nullptr) std::memcpy(value, options.c_str(), required);
        if (sizeRet != nullptr) *sizeRet = required;
        return CL_SUCCESS;
    }
    const cl_program target = program.BackendProgramOfDevice(device);
    if (target == nullptr) return CL_INVALID_DEVICE;
    return IcdOf(target)->clGetProgramBuildInfo(target, device, name, size, value, sizeRet);
}
