// Image layout of the GPU identity: pixel sizes and pitches with rows aligned to the configured
// alignment; and the limits every image creation is held to, answered with OpenCL's codes.
#include "standin_kinds.h"
#include "standin_memory.h"

#include <cstdint>
#include <vector>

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
    // Rows are a whole number of pixels (the engine takes no other pitch) and of the alignment.
    size_t align = config.m_imageRowAlign;
    while (align % pixel != 0) align += config.m_imageRowAlign;
    size_t bytes = 0;
    if (__builtin_mul_overflow(desc->image_width, pixel, &bytes) || bytes > SIZE_MAX - align)
        return CL_INVALID_IMAGE_SIZE;
    const size_t row = (bytes + align - 1) / align * align;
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
    size_t slice = 0;
    if (__builtin_mul_overflow(row, rows, &slice)) return CL_INVALID_IMAGE_SIZE;
    *rowPitch = row;
    *slicePitch = slice;
    return CL_SUCCESS;
}

namespace {

size_t DeviceSize(cl_device_id device, cl_device_info name)
{
    size_t value = 0;
    if (SI_ENGINE_FN(device, clGetDeviceInfo)(device, name, sizeof(value), &value, nullptr) != CL_SUCCESS) return 0;
    return value;
}

// True when a device of the engine takes an image of these dimensions.
bool WithinLimits(cl_device_id device, const cl_image_desc& desc)
{
    const bool array = desc.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY || desc.image_type == CL_MEM_OBJECT_IMAGE2D_ARRAY;
    if (array && desc.image_array_size > DeviceSize(device, CL_DEVICE_IMAGE_MAX_ARRAY_SIZE)) return false;
    switch (desc.image_type) {
    case CL_MEM_OBJECT_IMAGE1D_BUFFER: return desc.image_width <= DeviceSize(device, CL_DEVICE_IMAGE_MAX_BUFFER_SIZE);
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_ARRAY: return desc.image_width <= DeviceSize(device, CL_DEVICE_IMAGE2D_MAX_WIDTH);
    case CL_MEM_OBJECT_IMAGE2D:
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
        return desc.image_width <= DeviceSize(device, CL_DEVICE_IMAGE2D_MAX_WIDTH) &&
               desc.image_height <= DeviceSize(device, CL_DEVICE_IMAGE2D_MAX_HEIGHT);
    case CL_MEM_OBJECT_IMAGE3D:
        return desc.image_width <= DeviceSize(device, CL_DEVICE_IMAGE3D_MAX_WIDTH) &&
               desc.image_height <= DeviceSize(device, CL_DEVICE_IMAGE3D_MAX_HEIGHT) &&
               desc.image_depth <= DeviceSize(device, CL_DEVICE_IMAGE3D_MAX_DEPTH);
    default: return true;  // the engine judges the type
    }
}

}  // namespace

cl_int SiCheckImage(const SiContext& context,
                    cl_mem_flags flags,
                    const cl_image_format& format,
                    const cl_image_desc& desc)
{
    // The engine answers CL_INVALID_OPERATION for both of these; OpenCL names its own codes,
    // which tell a caller that this runtime refused the image for its size or its format.
    for (cl_device_id device : SiEngineDeviceList(context.m_devices)) {
        if (!WithinLimits(device, desc)) return CL_INVALID_IMAGE_SIZE;
    }
    auto engine = static_cast<cl_context>(context.m_pEngine);
    auto query = SI_ENGINE_FN(engine, clGetSupportedImageFormats);
    if (!query) return CL_SUCCESS;
    const cl_mem_flags access =
        flags & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY | CL_MEM_KERNEL_READ_AND_WRITE);
    cl_uint count = 0;
    if (query(engine, access ? access : CL_MEM_READ_WRITE, desc.image_type, 0, nullptr, &count) != CL_SUCCESS) {
        return CL_SUCCESS;  // the engine judges the type
    }
    std::vector<cl_image_format> formats(count);
    if (count && query(engine, access ? access : CL_MEM_READ_WRITE, desc.image_type, count, formats.data(), nullptr) !=
                     CL_SUCCESS)
        return CL_SUCCESS;
    for (const cl_image_format& listed : formats) {
        if (listed.image_channel_order == format.image_channel_order &&
            listed.image_channel_data_type == format.image_channel_data_type)
            return CL_SUCCESS;
    }
    return CL_IMAGE_FORMAT_NOT_SUPPORTED;
}
