// Samplers of shared contexts: creation on every backend context, release and queries.

#include "crt/program/crt_sampler.h"
#include "crt/platform/crt_platform.h"

#include <cstring>
#include <new>

// Presents one sampler to the application while a separate backend sampler exists in each backend
// context. Creation asks the backends one after another, records their handles in
// m_backendSamplers and publishes the object once all have accepted; a refusal releases what was
// made so far. Queries about the reference count and the context are answered from the runtime
// object, and others go to the first backend sampler. Releasing a user reference hands
// ReleaseBackendSamplers over as the cleanup step.
CrtSampler::CrtSampler(CrtContext* context) : m_context(context)
{
    AddKind(kCrtKindSampler);
}

cl_sampler CrtSampler::BackendSamplerFor(cl_context backendContext) const
{
    auto it = m_backendSamplers.find(backendContext);
    return it == m_backendSamplers.end() ? nullptr : it->second;
}

cl_int CrtSampler::ReleaseBackendSamplers()
{
    // Every backend sampler is released even when one release fails, so none is leaked.
    cl_int result = CL_SUCCESS;
    for (const auto& item : m_backendSamplers) {
        const cl_int status = IcdOf(item.second)->clReleaseSampler(item.second);
        // The first failure is kept: success, CL_OUT_OF_RESOURCES, CL_OUT_OF_HOST_MEMORY returns
        // CL_OUT_OF_RESOURCES.
        if (status != CL_SUCCESS && result == CL_SUCCESS) result = status;
    }
    // With the handles gone from the map, a repeated call releases nothing and returns CL_SUCCESS.
    m_backendSamplers.clear();
    return result;
}

CrtSampler* SamplerOf(cl_sampler sampler)
{
    return ObjectOfKind<CrtSampler>(ObjectOf(sampler), kCrtKindSampler);
}

namespace {

cl_sampler Fail(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

// One backend sampler per backend context in map order; everything undone on the first
// refusal.
template <typename CreateOne>
cl_sampler CreateOnEveryBackend(CrtContext& context, cl_int* errcodeRet, CreateOne&& createOne)
{
    // The reference drops the runtime object on any early return, but failures in the loop must
    // release the backend samplers explicitly.
    CrtRef<CrtSampler> sampler = CrtRef<CrtSampler>::Adopt(new (std::nothrow) CrtSampler(&context));
    if (sampler == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    for (const auto& item : context.m_backendContexts) {
        cl_int status = CL_SUCCESS;
        const cl_sampler backendSampler = createOne(item.first, status);
        // Success without a handle counts as a refusal, so no null sampler enters the map.
        if (status == CL_SUCCESS && backendSampler == nullptr) status = CL_OUT_OF_RESOURCES;
        if (status == CL_SUCCESS) {
            try {
                sampler->m_backendSamplers.emplace(item.first, backendSampler);
            } catch (...) {
                // This handle did not reach the map, so ReleaseBackendSamplers below would miss
                // it. Setting status then leads into the common undo.
                IcdOf(backendSampler)->clReleaseSampler(backendSampler);
                status = CL_OUT_OF_HOST_MEMORY;
            }
        } else if (backendSampler != nullptr) {
            // An error that still came with a handle: it is not in the map either and is released
            // on its own.
            IcdOf(backendSampler)->clReleaseSampler(backendSampler);
        }
        if (status != CL_SUCCESS) {
            // If the second of three backends refuses, the first one's sampler is released here
            // and the third is not asked.
            sampler->ReleaseBackendSamplers();
            return Fail(status, errcodeRet);
        }
    }
    // Gives up the local reference, so the object outlives this function and belongs to the
    // returned handle.
    CrtSampler* created = sampler.Detach();
    created->Publish();
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return created->Handle();
}

}  // namespace

cl_sampler CreateSampler(CrtContext& context,
                         cl_bool normalizedCoords,
                         cl_addressing_mode addressingMode,
                         cl_filter_mode filterMode,
                         cl_int* errcodeRet)
{
    return CreateOnEveryBackend(context, errcodeRet, [&](cl_context backendContext, cl_int& status) {
        return IcdOf(backendContext)
            ->clCreateSampler(backendContext, normalizedCoords, addressingMode, filterMode, &status);
    });
}

cl_sampler CreateSamplerWithProperties(cl_context contextHandle,
                                       const cl_sampler_properties* properties,
                                       cl_int* errcodeRet)
{
    // Checked before the context handle, so a version that is too low gives CL_INVALID_DEVICE even
    // with a bad context.
    if (Globals().m_version.load(std::memory_order_acquire) < 20) return Fail(CL_INVALID_DEVICE, errcodeRet);
    CrtContext* context = SharedContextOf(contextHandle);
    if (context == nullptr) return Fail(CL_INVALID_CONTEXT, errcodeRet);
    return CreateOnEveryBackend(*context, errcodeRet, [&](cl_context backendContext, cl_int& status) -> cl_sampler {
        const cl_icd_dispatch* table = IcdOf(backendContext);
        // The table slot can be empty for a backend, and calling it would jump through a null
        // pointer. The error set here fails the creation on all backends.
        if (table->clCreateSamplerWithProperties == nullptr) {
            status = CL_INVALID_OPERATION;
            return nullptr;
        }
        return table->clCreateSamplerWithProperties(backendContext, properties, &status);
    });
}

cl_int RetainSampler(CrtSampler& sampler)
{
    sampler.Retain();
    return CL_SUCCESS;
}

cl_int ReleaseSampler(CrtSampler& sampler)
{
    return ReleaseUserReference(sampler, [&] { return sampler.ReleaseBackendSamplers(); });
}

cl_int GetSamplerInfo(CrtSampler& sampler, cl_sampler_info name, size_t size, void* value, size_t* sizeRet)
{
    switch (name) {
    case CL_SAMPLER_REFERENCE_COUNT: return AnswerOf(static_cast<cl_uint>(sampler.UserRefs()), size, value, sizeRet);
    // Answers with the runtime's context handle; a backend would name its own context instead.
    case CL_SAMPLER_CONTEXT: return AnswerOf(sampler.m_context->Handle(), size, value, sizeRet);
    default: break;
    }
    // Samplers are created on every backend context, so the map is never empty while the
    // handle is valid.
    const cl_sampler target = sampler.m_backendSamplers.begin()->second;
    // One backend can speak for all, since creation passed the same arguments to each.
    return IcdOf(target)->clGetSamplerInfo(target, name, size, value, sizeRet);
}
