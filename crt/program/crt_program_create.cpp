// Program creation on shared contexts: from source, IL, binaries and built-in kernels, one
// backend program per backend context, everything undone on the first backend failure.

#include <new>

#include "crt/program/crt_program.h"

namespace {

// Stores the code if the caller asked for one and returns the null handle, so a creator can leave
// with a single return statement.
cl_program Fail(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

// A program being created: the backend programs made so far are given back unless the
// creation is published.
class ProgramCreation {
public:
    // A failed allocation leaves m_program null instead of throwing, so creators must test
    // Program() before they call Record or Publish.
    explicit ProgramCreation(CrtContext& context)
        : m_program(CrtRef<CrtProgram>::Adopt(new (std::nothrow) CrtProgram(&context)))
    {}
    // Undoes an unfinished creation on an error return and also when an exception unwinds the
    // creator. The body runs before m_program is destroyed, so the map is still there to walk.
    // After Publish the reference is null and nothing is released.
    ~ProgramCreation()
    {
        if (m_program != nullptr) m_program->ReleaseBackendPrograms();
    }
    // A copy would refer to the same program, and both destructors would release its backend
    // programs.
    ProgramCreation(const ProgramCreation&) = delete;
    ProgramCreation& operator=(const ProgramCreation&) = delete;

    CrtProgram* Program() const { return m_program; }

    // Records a backend's answer; false (with the status to return) when it ends the creation.
    bool Record(cl_context backendContext, cl_program backendProgram, cl_int& status)
    {
        // A null handle reported as success is turned into a failure, so the map never receives a
        // null program from here.
        if (status == CL_SUCCESS && backendProgram == nullptr) status = CL_OUT_OF_RESOURCES;
        if (status != CL_SUCCESS) {
            // A handle that comes with an error is not in the map yet, so the destructor would not
            // find it; it has to be released here.
            if (backendProgram != nullptr) IcdOf(backendProgram)->clReleaseProgram(backendProgram);
            return false;
        }
        try {
            // From here on the map owns the handle and the destructor covers it. Record a backend
            // context at most once: emplace keeps an existing entry, and the second program would
            // then have no owner.
            m_program->m_backendPrograms.emplace(backendContext, backendProgram);
        } catch (...) {
            // The insertion failed, so the handle is still owned by this call alone and is
            // released before the error is reported.
            IcdOf(backendProgram)->clReleaseProgram(backendProgram);
            status = CL_OUT_OF_HOST_MEMORY;
            return false;
        }
        return true;
    }

    cl_program Publish(cl_int* errcodeRet)
    {
        // Detaching comes first: it empties m_program, so the destructor leaves the backend
        // programs alone and the reference passes to the handle that is returned.
        CrtProgram* program = m_program.Detach();
        program->Publish();
        if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
        return program->Handle();
    }

private:
    // Null when the allocation failed or once the program is published; otherwise the creation is
    // still open and will be undone.
    CrtRef<CrtProgram> m_program;
};

// Creation from source or IL: one backend call per backend context in map order.
template <typename CreateOne>
cl_program CreateOnEveryBackend(CrtContext& context, cl_int* errcodeRet, CreateOne&& createOne)
{
    ProgramCreation creation(context);
    CrtProgram* program = creation.Program();
    if (program == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    // A program made this way covers all devices of the context, in the order of m_deviceContexts.
    for (const auto& item : context.m_deviceContexts) program->m_devices.push_back(item.first);
    // With three backends where the second refuses, the first program is released by the
    // destructor of creation, the third backend is not asked, and the caller gets the second's
    // status.
    for (const auto& item : context.m_backendContexts) {
        cl_int status = CL_SUCCESS;
        const cl_program backendProgram = createOne(item.first, status);
        if (!creation.Record(item.first, backendProgram, status)) return Fail(status, errcodeRet);
    }
    return creation.Publish(errcodeRet);
}

// Creation for a device list (binaries, built-in kernels): each backend gets its own devices,
// in list order, with the positions they have in the caller's list.
template <typename CreateOne>
cl_program CreateForDevices(CrtContext& context,
                            cl_uint numDevices,
                            const cl_device_id* deviceList,
                            cl_int* errcodeRet,
                            CreateOne&& createOne)
{
    // Reads numDevices handles straight from the caller's array, so callers must have rejected a
    // null list and a zero count before this point.
    std::vector<cl_device_id> devices(deviceList, deviceList + numDevices);
    // Every device must be one of the context's: a device of no backend context would be
    // counted as a program device that no backend holds.
    for (cl_device_id device : devices) {
        if (context.FindBackendContext(device) == nullptr) return Fail(CL_INVALID_DEVICE, errcodeRet);
    }
    ProgramCreation creation(context);
    CrtProgram* program = creation.Program();
    if (program == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    // The order of the call is kept here, although the backend programs below are made backend by
    // backend.
    program->m_devices = devices;
    for (const BackendPlatform* backend : Globals().m_backends) {
        const std::vector<size_t> positions = BackendDevicesOf(devices, backend->m_platform);
        // A backend without a device in the list gets no program, so BackendProgramFor later
        // returns null for its context.
        if (positions.empty()) continue;
        std::vector<cl_device_id> subDevices;
        // For the list {A0, B0, A1}, backend A gets positions {0, 2} with subDevices {A0, A1}, and
        // backend B gets {1} with {B0}.
        for (size_t position : positions) subDevices.push_back(devices[position]);
        // The first device's context is used for the whole group, which relies on a backend's
        // devices sharing one backend context. It cannot be null, as the check above has looked up
        // every device.
        const cl_context backendContext = context.FindBackendContext(subDevices.front());
        cl_int status = CL_SUCCESS;
        const cl_program backendProgram = createOne(backendContext, positions, subDevices, status);
        if (!creation.Record(backendContext, backendProgram, status)) return Fail(status, errcodeRet);
    }
    return creation.Publish(errcodeRet);
}

uint32_t VersionCode()
{
    // The acquire load also makes visible what a thread wrote before storing this version with
    // release order.
    return Globals().m_version.load(std::memory_order_acquire);
}

}  // namespace

cl_program CreateProgramWithSource(CrtContext& context,
                                   cl_uint count,
                                   const char** strings,
                                   const size_t* lengths,
                                   cl_int* errcodeRet)
{
    // The backends check the arguments.
    return CreateOnEveryBackend(context, errcodeRet, [&](cl_context backendContext, cl_int& status) {
        // Each backend receives the caller's arrays unchanged and reports through status, which
        // Record then judges.
        return IcdOf(backendContext)->clCreateProgramWithSource(backendContext, count, strings, lengths, &status);
    });
}

cl_program CreateProgramWithIL(cl_context contextHandle, const void* il, size_t length, cl_int* errcodeRet)
{
    // The order of the checks decides the answer: a version that is too low gives
    // CL_INVALID_DEVICE even for a null il, and a null il is reported before a bad context.
    if (VersionCode() < 21) return Fail(CL_INVALID_DEVICE, errcodeRet);
    if (il == nullptr || length == 0) return Fail(CL_INVALID_VALUE, errcodeRet);
    CrtContext* context = SharedContextOf(contextHandle);
    if (context == nullptr) return Fail(CL_INVALID_CONTEXT, errcodeRet);
    return CreateOnEveryBackend(*context, errcodeRet, [&](cl_context backendContext, cl_int& status) -> cl_program {
        const cl_icd_dispatch* table = IcdOf(backendContext);
        // The platform's version is the highest of its backends: this one may predate IL.
        if (table->clCreateProgramWithIL == nullptr) {
            // Record treats this as a refusal, so one backend without the entry point fails the
            // creation for the whole context, and programs already made on other backends are
            // released.
            status = CL_INVALID_OPERATION;
            return nullptr;
        }
        return table->clCreateProgramWithIL(backendContext, il, length, &status);
    });
}

cl_program CreateProgramWithBinary(CrtContext& context,
                                   cl_uint numDevices,
                                   const cl_device_id* deviceList,
                                   const size_t* lengths,
                                   const unsigned char** binaries,
                                   cl_int* binaryStatus,
                                   cl_int* errcodeRet)
{
    // These checks cannot be left to the backends, because the list is copied and both arrays are
    // indexed before a backend sees them.
    if (deviceList == nullptr || numDevices == 0 || lengths == nullptr || binaries == nullptr) {
        return Fail(CL_INVALID_VALUE, errcodeRet);
    }
    return CreateForDevices(context, numDevices, deviceList, errcodeRet,
                            [&](cl_context backendContext, const std::vector<size_t>& positions,
                                const std::vector<cl_device_id>& subDevices, cl_int& status) {
                                std::vector<size_t> subLengths;
                                std::vector<const unsigned char*> subBinaries;
                                // Picks the caller's entries for this backend's devices: positions
                                // {0, 2} give {lengths[0], lengths[2]}, so element k matches
                                // subDevices[k].
                                for (size_t position : positions) {
                                    subLengths.push_back(lengths[position]);
                                    subBinaries.push_back(binaries[position]);
                                }
                                std::vector<cl_int> subStatus(positions.size(), CL_SUCCESS);
                                const cl_program backendProgram =
                                    IcdOf(backendContext)
                                        ->clCreateProgramWithBinary(
                                            backendContext, static_cast<cl_uint>(subDevices.size()), subDevices.data(),
                                            subLengths.data(), subBinaries.data(), subStatus.data(), &status);
                                if (status == CL_SUCCESS && binaryStatus != nullptr) {
                                    // Puts the backend's compact answers back at the caller's
                                    // indexes: with positions {0, 2}, subStatus[1] goes to
                                    // binaryStatus[2].
                                    for (size_t k = 0; k < positions.size(); ++k)
                                        binaryStatus[positions[k]] = subStatus[k];
                                }
                                return backendProgram;
                            });
}

cl_program CreateProgramWithBuiltInKernels(cl_context contextHandle,
                                           cl_uint numDevices,
                                           const cl_device_id* deviceList,
                                           const char* kernelNames,
                                           cl_int* errcodeRet)
{
    if (VersionCode() < 12) return Fail(CL_INVALID_DEVICE, errcodeRet);
    CrtContext* context = SharedContextOf(contextHandle);
    if (context == nullptr) return Fail(CL_INVALID_CONTEXT, errcodeRet);
    // Tested after the context, so a bad context handle is reported before a null list or null
    // names.
    if (deviceList == nullptr || numDevices == 0 || kernelNames == nullptr) return Fail(CL_INVALID_VALUE, errcodeRet);
    return CreateForDevices(*context, numDevices, deviceList, errcodeRet,
                            [&](cl_context backendContext, const std::vector<size_t>&,
                                const std::vector<cl_device_id>& subDevices, cl_int& status) {
                                // The name list is not split by backend: each backend that owns a
                                // listed device gets all names, and a refusal by one ends the
                                // creation. Positions are not needed, as no array runs parallel to
                                // the devices.
                                return IcdOf(backendContext)
                                    ->clCreateProgramWithBuiltInKernels(backendContext,
                                                                        static_cast<cl_uint>(subDevices.size()),
                                                                        subDevices.data(), kernelNames, &status);
                            });
}

cl_int RetainProgram(CrtProgram& program)
{
    // Takes a reference on the runtime object; nothing here retains the backend programs.
    program.Retain();
    return CL_SUCCESS;
}

cl_int ReleaseProgram(CrtProgram& program)
{
    // Kernels keep the object alive through their own references; the backend programs go
    // with the application's last reference. Their release status is not reported.
    ReleaseUserReference(program, [&] { return program.ReleaseBackendPrograms(); });
    return CL_SUCCESS;
}
