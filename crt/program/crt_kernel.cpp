// Kernel creation, cloning and release on programs of shared contexts.

#include "crt/program/crt_kernel.h"

#include <algorithm>
#include <new>
#include <vector>

CrtKernel::CrtKernel(CrtProgram* program) : m_program(program)
{
    AddKind(kCrtKindKernel);
}

cl_kernel CrtKernel::BackendKernelFor(cl_context backendContext) const
{
    auto it = m_backendKernels.find(backendContext);
    return it == m_backendKernels.end() ? nullptr : it->second;
}

cl_int CrtKernel::ReleaseBackendKernels()
{
    cl_int result = CL_SUCCESS;
    for (const auto& item : m_backendKernels) {
        const cl_int status = IcdOf(item.first)->clReleaseKernel(item.second);
        if (status != CL_SUCCESS) result = status;
    }
    return result;
}

void CrtKernel::PrepareArgClasses()
{
    if (m_backendKernels.empty()) return;
    const cl_kernel first = m_backendKernels.begin()->second;
    cl_uint count = 0;
    if (IcdOf(first)->clGetKernelInfo(first, CL_KERNEL_NUM_ARGS, sizeof(count), &count, nullptr) != CL_SUCCESS) return;
    m_argClasses.reset(new (std::nothrow) std::atomic<uint8_t>[count == 0 ? 1 : count]());
    if (m_argClasses != nullptr) m_numArgs = count;
}

uint8_t CrtKernel::ArgTypeClass(cl_uint index) const
{
    return index < m_numArgs ? m_argClasses[index].load(std::memory_order_relaxed) : 0;
}

void CrtKernel::SetArgTypeClass(cl_uint index, uint8_t typeClass)
{
    if (index < m_numArgs) m_argClasses[index].store(typeClass, std::memory_order_relaxed);
}

CrtKernel* KernelOf(cl_kernel kernel)
{
    return ObjectOfKind<CrtKernel>(ObjectOf(kernel), kCrtKindKernel);
}

namespace {

cl_kernel Fail(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

// A kernel being made: its backend kernels are given back unless it is published.
class KernelCreation {
public:
    explicit KernelCreation(CrtProgram* program)
        : m_kernel(CrtRef<CrtKernel>::Adopt(new (std::nothrow) CrtKernel(program)))
    {}
    ~KernelCreation()
    {
        if (m_kernel != nullptr) m_kernel->ReleaseBackendKernels();
    }
    KernelCreation(KernelCreation&&) = default;
    KernelCreation(const KernelCreation&) = delete;
    KernelCreation& operator=(const KernelCreation&) = delete;

    CrtKernel* Kernel() const { return m_kernel; }

    // Stores a backend kernel; on failure releases it and returns false.
    bool Add(cl_context backendContext, cl_kernel backendKernel)
    {
        try {
            m_kernel->m_backendKernels.emplace(backendContext, backendKernel);
            return true;
        } catch (...) {
            IcdOf(backendKernel)->clReleaseKernel(backendKernel);
            return false;
        }
    }

    cl_kernel Publish()
    {
        CrtKernel* kernel = m_kernel.Detach();
        kernel->PrepareArgClasses();
        kernel->Publish();
        return kernel->Handle();
    }

private:
    CrtRef<CrtKernel> m_kernel;
};

cl_uint NumArgs(cl_kernel backendKernel, cl_int& status)
{
    cl_uint count = 0;
    status = IcdOf(backendKernel)->clGetKernelInfo(backendKernel, CL_KERNEL_NUM_ARGS, sizeof(count), &count, nullptr);
    return count;
}

}  // namespace

cl_kernel CreateKernel(CrtProgram& program, const char* name, cl_int* errcodeRet)
{
    KernelCreation creation(&program);
    if (creation.Kernel() == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    const std::vector<cl_context> built = program.BuiltContexts();
    cl_uint reference = 0;
    for (size_t position = 0; position < built.size(); ++position) {
        const cl_program backendProgram = program.BackendProgramFor(built[position]);
        if (backendProgram == nullptr) continue;
        cl_int status = CL_SUCCESS;
        const cl_kernel backendKernel = IcdOf(built[position])->clCreateKernel(backendProgram, name, &status);
        // A backend that does not know the kernel leaves it out.
        if (status != CL_SUCCESS || backendKernel == nullptr) continue;
        if (!creation.Add(built[position], backendKernel)) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
        // Every backend must see the same arguments, which are set on all of them at once.
        const cl_uint count = NumArgs(backendKernel, status);
        if (status != CL_SUCCESS) return Fail(status, errcodeRet);
        if (position == 0) {
            reference = count;
        } else if (count != reference) {
            return Fail(CL_INVALID_KERNEL_DEFINITION, errcodeRet);
        }
    }
    if (creation.Kernel()->m_backendKernels.empty()) return Fail(CL_INVALID_PROGRAM_EXECUTABLE, errcodeRet);
    const cl_kernel handle = creation.Publish();
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return handle;
}

cl_int CreateKernelsInProgram(CrtProgram& program, cl_uint numKernels, cl_kernel* kernels, cl_uint* numKernelsRet)
{
    if (kernels == nullptr && numKernelsRet == nullptr) return CL_INVALID_VALUE;
    const std::vector<cl_context> built = program.BuiltContexts();
    // Nothing built anywhere: there is no executable to take kernels from.
    if (built.empty()) return CL_INVALID_PROGRAM_EXECUTABLE;
    const bool fill = kernels != nullptr && numKernels > 0;
    if (fill) {
        for (cl_uint j = 0; j < numKernels; ++j) kernels[j] = nullptr;
    }
    std::vector<cl_kernel> work(fill ? numKernels : 0);
    std::vector<KernelCreation> made;
    made.reserve(work.size());
    bool answered = false;
    cl_uint common = 0;
    cl_int result = CL_SUCCESS;
    for (cl_context backendContext : built) {
        const cl_program backendProgram = program.BackendProgramFor(backendContext);
        if (backendProgram == nullptr) continue;
        cl_uint count = 0;
        // Without an array to fill the backend only counts, so it makes no kernel that could
        // be lost.
        const cl_int status =
            IcdOf(backendContext)
                ->clCreateKernelsInProgram(backendProgram, fill ? numKernels : 0, fill ? work.data() : nullptr, &count);
        if (status != CL_SUCCESS) {
            result = status;
            break;
        }
        const cl_uint madeHere = fill ? std::min(count, numKernels) : 0;
        if (answered && count != common) {
            for (cl_uint j = 0; j < madeHere; ++j) IcdOf(work[j])->clReleaseKernel(work[j]);
            result = CL_OUT_OF_RESOURCES;
            break;
        }
        answered = true;
        common = count;
        // Kernels are matched by position: the j-th kernel of every backend is one kernel.
        for (cl_uint j = 0; j < madeHere; ++j) {
            if (j == made.size()) made.emplace_back(&program);
            if (made[j].Kernel() == nullptr || !made[j].Add(backendContext, work[j])) {
                if (made[j].Kernel() == nullptr) IcdOf(work[j])->clReleaseKernel(work[j]);
                for (cl_uint k = j + 1; k < madeHere; ++k) IcdOf(work[k])->clReleaseKernel(work[k]);
                result = CL_OUT_OF_HOST_MEMORY;
                break;
            }
        }
        if (result != CL_SUCCESS) break;
    }
    if (answered && numKernelsRet != nullptr) *numKernelsRet = common;
    if (result != CL_SUCCESS) return result;  // `made` gives back what was created
    for (size_t j = 0; j < made.size(); ++j) kernels[j] = made[j].Publish();
    return CL_SUCCESS;
}

cl_kernel CloneKernel(CrtKernel& source, cl_int* errcodeRet)
{
    KernelCreation creation(source.m_program);
    if (creation.Kernel() == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    for (const auto& item : source.m_backendKernels) {
        const cl_icd_dispatch* table = IcdOf(item.first);
        // The platform's version is the highest of its backends: this one may predate clones.
        if (table->clCloneKernel == nullptr) return Fail(CL_INVALID_OPERATION, errcodeRet);
        cl_int status = CL_SUCCESS;
        const cl_kernel clone = table->clCloneKernel(item.second, &status);
        if (status == CL_SUCCESS && clone == nullptr) status = CL_OUT_OF_RESOURCES;
        if (status != CL_SUCCESS) {
            if (clone != nullptr) IcdOf(clone)->clReleaseKernel(clone);
            return Fail(status, errcodeRet);
        }
        if (!creation.Add(item.first, clone)) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    }
    const cl_kernel handle = creation.Publish();
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return handle;
}

cl_int RetainKernel(CrtKernel& kernel)
{
    kernel.Retain();
    return CL_SUCCESS;
}

cl_int ReleaseKernel(CrtKernel& kernel)
{
    // The object itself lives on while a release in progress or a clone's creation holds it.
    ReleaseUserReference(kernel, [&] { return kernel.ReleaseBackendKernels(); });
    return CL_SUCCESS;
}
