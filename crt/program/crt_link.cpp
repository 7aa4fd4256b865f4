// clLinkProgram on shared contexts: a new program linked on every backend context that owns
// selected devices, the backends' callbacks joined into one application callback.

#include <new>
#include <vector>

#include "crt/program/crt_build_join.h"
#include "crt/program/crt_program.h"

namespace {

cl_program Fail(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

// True when every input holds, for the device's backend, a compiled object or a library.
bool LinkableOn(cl_device_id device, const std::vector<CrtProgram*>& inputs)
{
    for (const CrtProgram* input : inputs) {
        const cl_program backendProgram = input->BackendProgramOfDevice(device);
        if (backendProgram == nullptr) return false;
        cl_program_binary_type type = CL_PROGRAM_BINARY_TYPE_NONE;
        const cl_int status = IcdOf(device)->clGetProgramBuildInfo(backendProgram, device, CL_PROGRAM_BINARY_TYPE,
                                                                   sizeof(type), &type, nullptr);
        if (status != CL_SUCCESS ||
            (type & (CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT | CL_PROGRAM_BINARY_TYPE_LIBRARY)) == 0) {
            return false;
        }
    }
    return true;
}

// The devices to link for: those of the list (each a device of the context) or all the
// context's devices, less those on which some input has nothing to link.
cl_int SelectLinkDevices(CrtContext& context,
                         cl_uint numDevices,
                         const cl_device_id* deviceList,
                         const std::vector<CrtProgram*>& inputs,
                         std::vector<cl_device_id>& selected)
{
    std::vector<cl_device_id> candidates;
    if (deviceList == nullptr) {
        for (const auto& item : context.m_deviceContexts) candidates.push_back(item.first);
    } else {
        for (cl_uint i = 0; i < numDevices; ++i) {
            if (deviceList[i] == nullptr || context.FindBackendContext(deviceList[i]) == nullptr) {
                return CL_INVALID_DEVICE;
            }
            candidates.push_back(deviceList[i]);
        }
    }
    for (cl_device_id device : candidates) {
        if (LinkableOn(device, inputs)) selected.push_back(device);
    }
    return selected.empty() ? CL_INVALID_PROGRAM : CL_SUCCESS;
}

// The backend links made so far are given back unless the link succeeds.
cl_program FailLink(CrtRef<CrtProgram>& program, cl_int code, cl_int* errcodeRet)
{
    program->ReleaseBackendPrograms();
    program.Reset();
    return Fail(code, errcodeRet);
}

}  // namespace

cl_program LinkProgram(cl_context contextHandle,
                       cl_uint numDevices,
                       const cl_device_id* deviceList,
                       const char* options,
                       cl_uint numInputs,
                       const cl_program* inputHandles,
                       CrtBuildNotify notify,
                       void* userData,
                       cl_int* errcodeRet)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return Fail(CL_INVALID_DEVICE, errcodeRet);
    if ((numDevices != 0) != (deviceList != nullptr) || numInputs == 0 || inputHandles == nullptr ||
        (notify == nullptr && userData != nullptr)) {
        return Fail(CL_INVALID_VALUE, errcodeRet);
    }
    CrtContext* context = SharedContextOf(contextHandle);
    if (context == nullptr) return Fail(CL_INVALID_CONTEXT, errcodeRet);
    std::vector<CrtProgram*> inputs;
    for (cl_uint i = 0; i < numInputs; ++i) {
        CrtProgram* input = ProgramOf(inputHandles[i]);
        if (input == nullptr || input->m_context.Get() != context) return Fail(CL_INVALID_PROGRAM, errcodeRet);
        inputs.push_back(input);
    }
    std::vector<cl_device_id> selected;
    const cl_int selection = SelectLinkDevices(*context, numDevices, deviceList, inputs, selected);
    if (selection != CL_SUCCESS) return Fail(selection, errcodeRet);

    CrtRef<CrtProgram> program = CrtRef<CrtProgram>::Adopt(new (std::nothrow) CrtProgram(context));
    if (program == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    program->m_devices = selected;
    program->SetOptions(options);
    CrtBuildJoin* join = CrtBuildJoin::Create(notify, userData, program, context->m_backendContexts.size());
    if (join == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);

    cl_int result = CL_SUCCESS;
    // Nothing in the loop allocates once backends are linking, except the map insert.
    std::vector<cl_device_id> devices;
    devices.reserve(selected.size());
    std::vector<cl_program> backendInputs(inputs.size());
    for (const auto& item : context->m_backendContexts) {
        const cl_context backendContext = item.first;
        devices.clear();
        for (cl_device_id device : selected) {
            if (context->FindBackendContext(device) == backendContext) devices.push_back(device);
        }
        if (devices.empty()) continue;
        for (size_t i = 0; i < inputs.size(); ++i) backendInputs[i] = inputs[i]->BackendProgramFor(backendContext);
        void* share = join->StartBackend();
        cl_int status = CL_SUCCESS;
        const cl_program linked = item.second.Icd()->clLinkProgram(
            backendContext, static_cast<cl_uint>(devices.size()), devices.data(), options, numInputs,
            backendInputs.data(), &CrtBuildJoin::OnBackendBuildComplete, share, &status);
        if (status == CL_SUCCESS && linked == nullptr) status = CL_OUT_OF_RESOURCES;
        // A backend that returned a program has a link to report, even a failed one.
        join->SettleBackend(share, status, linked != nullptr);
        if (linked != nullptr) {
            try {
                program->m_backendPrograms.emplace(backendContext, linked);
                program->NoteBuildStarted(backendContext);
            } catch (...) {
                if (program->BackendProgramFor(backendContext) == nullptr) IcdOf(linked)->clReleaseProgram(linked);
                if (status == CL_SUCCESS) status = CL_OUT_OF_HOST_MEMORY;
            }
        }
        // A link that failed on one backend fails as a whole: the program would miss that
        // backend's devices.
        if (status != CL_SUCCESS) {
            result = status;
            break;
        }
    }
    if (result == CL_SUCCESS && notify != nullptr) program->Publish();  // the callback reports it
    join->Finish(result == CL_SUCCESS);
    if (result != CL_SUCCESS) return FailLink(program, result, errcodeRet);
    if (notify == nullptr) {
        if (!program->AllBuilt(selected)) return FailLink(program, CL_LINK_PROGRAM_FAILURE, errcodeRet);
        program->Publish();
    }
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return program.Detach()->Handle();
}
