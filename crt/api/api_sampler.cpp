// Exported entry points: samplers of shared contexts.

#include "crt/api/crt_api.h"
#include "crt/program/crt_sampler.h"

extern "C" {

CL_API_ENTRY cl_sampler CL_API_CALL clCreateSampler(cl_context context,
                                                    cl_bool normalized_coords,
                                                    cl_addressing_mode addressing_mode,
                                                    cl_filter_mode filter_mode,
                                                    cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateSampler, context, CreateSampler, normalized_coords, addressing_mode,
                       filter_mode, errcode_ret);
}

CL_API_ENTRY cl_sampler CL_API_CALL clCreateSamplerWithProperties(cl_context context,
                                                                  const cl_sampler_properties* sampler_properties,
                                                                  cl_int* errcode_ret)
{
    // The version is checked before the context.
    return CrtCreate(&cl_icd_dispatch::clCreateSamplerWithProperties, CreateSamplerWithProperties, context,
                     sampler_properties, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainSampler(cl_sampler sampler)
{
    return CrtCallOn(&cl_icd_dispatch::clRetainSampler, sampler, RetainSampler);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseSampler(cl_sampler sampler)
{
    return CrtCallOn(&cl_icd_dispatch::clReleaseSampler, sampler, ReleaseSampler);
}

CL_API_ENTRY cl_int CL_API_CALL clGetSamplerInfo(cl_sampler sampler,
                                                 cl_sampler_info param_name,
                                                 size_t param_value_size,
                                                 void* param_value,
                                                 size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetSamplerInfo, sampler, GetSamplerInfo, param_name, param_value_size,
                     param_value, param_value_size_ret);
}

}  // extern "C"
