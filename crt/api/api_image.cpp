// Exported entry points: images of shared contexts, their queries and the supported formats.

#include "crt/api/crt_api.h"
#include "crt/memory/crt_mem_object.h"

extern "C" {

// A row pitch of 0 with a host pointer means tightly packed rows: 640 pixels of 4 bytes give 2560
// bytes per row. Without a host pointer the pitch has to be 0.
CL_API_ENTRY cl_mem CL_API_CALL clCreateImage2D(cl_context context,
                                                cl_mem_flags flags,
                                                const cl_image_format* image_format,
                                                size_t image_width,
                                                size_t image_height,
                                                size_t image_row_pitch,
                                                void* host_ptr,
                                                cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateImage2D, context, CreateImage2D, flags, image_format, image_width,
                       image_height, image_row_pitch, host_ptr, errcode_ret);
}

// Adds depth and slice pitch to the 2D form. A slice pitch of 0 with a host pointer means row
// pitch times height, so 256 bytes by 64 rows gives 16384. The adjacent size_t arguments must keep
// their order, since the compiler would not notice a swap.
CL_API_ENTRY cl_mem CL_API_CALL clCreateImage3D(cl_context context,
                                                cl_mem_flags flags,
                                                const cl_image_format* image_format,
                                                size_t image_width,
                                                size_t image_height,
                                                size_t image_depth,
                                                size_t image_row_pitch,
                                                size_t image_slice_pitch,
                                                void* host_ptr,
                                                cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateImage3D, context, CreateImage3D, flags, image_format, image_width,
                       image_height, image_depth, image_row_pitch, image_slice_pitch, host_ptr, errcode_ret);
}

// The context is passed among the arguments of CreateImage, not ahead of it as in the 2D and 3D
// calls; moving it would change which check comes first. One descriptor carries the image type,
// sizes and pitches that those calls take separately.
CL_API_ENTRY cl_mem CL_API_CALL clCreateImage(cl_context context,
                                              cl_mem_flags flags,
                                              const cl_image_format* image_format,
                                              const cl_image_desc* image_desc,
                                              void* host_ptr,
                                              cl_int* errcode_ret)
{
    // The version is checked before the context.
    return CrtCreate(&cl_icd_dispatch::clCreateImage, CreateImage, context, flags, image_format, image_desc, host_ptr,
                     errcode_ret);
}

// num_entries counts cl_image_format structures, not bytes as param_value_size does in the info
// queries. The answer depends on flags and image_type as well as the context, so all three are
// passed on.
CL_API_ENTRY cl_int CL_API_CALL clGetSupportedImageFormats(cl_context context,
                                                           cl_mem_flags flags,
                                                           cl_mem_object_type image_type,
                                                           cl_uint num_entries,
                                                           cl_image_format* image_formats,
                                                           cl_uint* num_image_formats)
{
    return CrtCallOn(&cl_icd_dispatch::clGetSupportedImageFormats, context, GetSupportedImageFormats, flags, image_type,
                     num_entries, image_formats, num_image_formats);
}

// Routed on the image itself, since the caller supplies no context.
CL_API_ENTRY cl_int CL_API_CALL clGetImageInfo(cl_mem image,
                                               cl_image_info param_name,
                                               size_t param_value_size,
                                               void* param_value,
                                               size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetImageInfo, image, GetImageInfo, param_name, param_value_size, param_value,
                     param_value_size_ret);
}

}  // extern "C"
