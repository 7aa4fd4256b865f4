// Image layout of the GPU identity: pixel sizes and pitches with rows aligned to the configured
// alignment.
#include "standin_kinds.h"

namespace {

size_t ChannelCount(cl_channel_order order)
{
    switch (order) {
    case CL_R:
    case CL_A:
    case CL_INTENSITY:
    case CL_LUMINANCE:
    case CL_Rx:
    case CL_DEPTH: return 1;
    case CL_RG:
    case CL_RA:
    case CL_RGx: return 2;
    case CL_RGB:
    case CL_RGBx:
    case CL_sRGB:
    case CL_sRGBx: return 3;
    case CL_RGBA:
    case CL_BGRA:
    case CL_ARGB:
    case CL_ABGR:
    case CL_sRGBA:
    case CL_sBGRA: return 4;
    default: return 0;
    }
}

// Bytes per pixel, 0 for an invalid format.
size_t PixelSize(const cl_image_format& format)
{
    const size_t channels = ChannelCount(format.image_channel_order);
    if (!channels) return 0;
    switch (format.image_channel_data_type) {
    case CL_SNORM_INT8:
    case CL_UNORM_INT8:
    case CL_SIGNED_INT8:
    case CL_UNSIGNED_INT8: return channels;
    case CL_SNORM_INT16:
    case CL_UNORM_INT16:
    case CL_SIGNED_INT16:
    case CL_UNSIGNED_INT16:
    case CL_HALF_FLOAT: return 2 * channels;
    case CL_SIGNED_INT32:
    case CL_UNSIGNED_INT32:
    case CL_FLOAT: return 4 * channels;
    case CL_UNORM_SHORT_565:
    case CL_UNORM_SHORT_555: return 2;  // packed: the whole pixel
    case CL_UNORM_INT_101010: return 4;
    default: return 0;
    }
}

}  // namespace

cl_int SiImagePitches(cl_context context,
                      const cl_image_format* format,
                      const cl_image_desc* desc,
                      size_t* rowPitch,
                      size_t* slicePitch)
{
    if (!SiIsLive(context, SiKind::Context)) return CL_INVALID_CONTEXT;
    if (!format || !desc || !rowPitch || !slicePitch) return CL_INVALID_VALUE;
    const SiConfig& config = SiCfg();
    if (config.m_refuseImageFormat && format->image_channel_order == config.m_refusedFormat.image_channel_order &&
        format->image_channel_data_type == config.m_refusedFormat.image_channel_data_type)
        return CL_IMAGE_FORMAT_NOT_SUPPORTED;
    const size_t pixel = PixelSize(*format);
    if (!pixel) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    if (desc->image_width == 0) return CL_INVALID_IMAGE_SIZE;
    const size_t align = config.m_imageRowAlign;
    const size_t row = (desc->image_width * pixel + align - 1) / align * align;
    size_t rows = 1;
    switch (desc->image_type) {
    case CL_MEM_OBJECT_IMAGE2D:
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
    case CL_MEM_OBJECT_IMAGE3D: rows = desc->image_height ? desc->image_height : 1; break;
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
    case CL_MEM_OBJECT_IMAGE1D_BUFFER: break;
    default: return CL_INVALID_IMAGE_DESCRIPTOR;
    }
    *rowPitch = row;
    *slicePitch = row * rows;
    return CL_SUCCESS;
}
