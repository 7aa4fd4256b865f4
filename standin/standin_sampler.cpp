// Sampler entry points.
#include "standin_api.h"
#include "standin_enqueue.h"

namespace {

cl_sampler Wrap(cl_sampler engine, cl_int status, SiContext* context, cl_int* errcodeRet)
{
    if (!engine) {
        // An engine that returns NULL yet leaves status at CL_SUCCESS is reported as
        // CL_OUT_OF_RESOURCES, so the caller does not get a NULL sampler with a success code.
        SiSetError(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
        return nullptr;
    }
    SiSampler* sampler = new (std::nothrow) SiSampler();
    if (!sampler || !SiRegister(sampler)) {
        delete sampler;
        // Nothing else refers to the engine sampler yet, so it would leak if it were not released
        // here.
        SI_ENGINE_FN(engine, clReleaseSampler)(engine);
        SiSetError(errcodeRet, CL_OUT_OF_HOST_MEMORY);
        return nullptr;
    }
    // The hold is taken after the last failure exit, so the cleanup above has no context to drop.
    SiHoldContext(sampler->m_pContext, context);
    SiSetEngine(sampler, engine);
    SiSetError(errcodeRet, CL_SUCCESS);
    return reinterpret_cast<cl_sampler>(sampler);
}

}  // namespace

cl_sampler CL_API_CALL SiCreateSampler(cl_context handle,
                                       cl_bool normalized,
                                       cl_addressing_mode addressing,
                                       cl_filter_mode filter,
                                       cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateSampler, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    // A null create stands for two cases, a bad context or an engine without this slot; the error
    // below tells them apart by testing context again.
    auto create = context ? SI_ENGINE_FN(context->m_pEngine, clCreateSampler) : nullptr;
    if (!create) {
        SiSetError(errcodeRet, context ? CL_INVALID_OPERATION : CL_INVALID_CONTEXT);
        return nullptr;
    }
    cl_int status = CL_SUCCESS;
    cl_sampler engine = create(static_cast<cl_context>(context->m_pEngine), normalized, addressing, filter, &status);
    return Wrap(engine, status, context.Get(), errcodeRet);
}

cl_sampler CL_API_CALL SiCreateSamplerWithProperties(cl_context handle,
                                                     const cl_sampler_properties* properties,
                                                     cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateSamplerWithProperties, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    auto create = context ? SI_ENGINE_FN(context->m_pEngine, clCreateSamplerWithProperties) : nullptr;
    if (!create) {
        SiSetError(errcodeRet, context ? CL_INVALID_OPERATION : CL_INVALID_CONTEXT);
        return nullptr;
    }
    cl_int status = CL_SUCCESS;
    cl_sampler engine = create(static_cast<cl_context>(context->m_pEngine), properties, &status);
    return Wrap(engine, status, context.Get(), errcodeRet);
}

cl_int CL_API_CALL SiRetainSampler(cl_sampler handle)
{
    SI_ENTER(clRetainSampler, handle);
    return SiRetainHandle(handle, SiKind::Sampler);
}

cl_int CL_API_CALL SiReleaseSampler(cl_sampler handle)
{
    SI_ENTER(clReleaseSampler, handle);
    return SiReleaseHandle(handle, SiKind::Sampler);
}

cl_int CL_API_CALL SiGetSamplerInfo(cl_sampler handle, cl_sampler_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetSamplerInfo, handle);
    SiRef<SiSampler> sampler(handle, SiKind::Sampler);
    if (!sampler) return CL_INVALID_SAMPLER;
    switch (name) {
    case CL_SAMPLER_CONTEXT: return SiAnswerValue(reinterpret_cast<cl_context>(sampler->m_pContext), size, value, ret);
    case CL_SAMPLER_REFERENCE_COUNT: return SiAnswerValue(cl_uint(sampler->m_userRefs.load()), size, value, ret);
    default:
        return SiEngineInfo(&cl_icd_dispatch::clGetSamplerInfo, static_cast<cl_sampler>(sampler->m_pEngine), name, size,
                            value, ret);
    }
}
