// Samplers of shared contexts: one backend sampler per backend context.
#pragma once

#include <map>

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"
#include "crt/platform/crt_object.h"

class CrtSampler : public CrtObject {
public:
    // Holds the context for the sampler's whole life.
    explicit CrtSampler(CrtContext* context);

    cl_sampler Handle() const { return HandleAs<cl_sampler>(); }

    // The backend sampler of a backend context, or NULL. Never inserts.
    cl_sampler BackendSamplerFor(cl_context backendContext) const;
    // Releases every backend sampler and empties the map; returns the first failure.
    cl_int ReleaseBackendSamplers();

    std::map<cl_context, cl_sampler, CrtPointerLess> m_backendSamplers;
    CrtRef<CrtContext> m_context;
};

// The CrtSampler behind a runtime sampler handle, or NULL (CL_INVALID_SAMPLER).
CrtSampler* SamplerOf(cl_sampler sampler);

// Entry-point bodies.
cl_sampler CreateSampler(CrtContext& context,
                         cl_bool normalizedCoords,
                         cl_addressing_mode addressingMode,
                         cl_filter_mode filterMode,
                         cl_int* errcodeRet);
cl_sampler CreateSamplerWithProperties(cl_context context, const cl_sampler_properties* properties, cl_int* errcodeRet);
cl_int RetainSampler(CrtSampler& sampler);
cl_int ReleaseSampler(CrtSampler& sampler);
cl_int GetSamplerInfo(CrtSampler& sampler, cl_sampler_info name, size_t size, void* value, size_t* sizeRet);
