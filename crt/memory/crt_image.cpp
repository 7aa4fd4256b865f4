// Images: pixel sizes, coordinates, regions, map addresses and pitched copies.

#include <cstring>

#include "crt/memory/crt_mem_object.h"

namespace {

size_t ChannelCount(cl_channel_order order)
{
    switch (order) {
    case CL_R:
    case CL_A:
    case CL_RGB:
    case CL_INTENSITY:
    case CL_LUMINANCE:
    case CL_DEPTH: return 1;
    case CL_RG:
    case CL_RA:
    case CL_DEPTH_STENCIL: return 2;
    case CL_RGBA:
    case CL_BGRA:
    case CL_ARGB: return 4;
    default: return 0;
    }
}

size_t ChannelSize(cl_channel_type type)
{
    switch (type) {
    case CL_SNORM_INT8:
    case CL_UNORM_INT8:
    case CL_SIGNED_INT8:
    case CL_UNSIGNED_INT8: return 1;
    case CL_SNORM_INT16:
    case CL_UNORM_INT16:
    case CL_UNORM_SHORT_565:
    case CL_UNORM_SHORT_555:
    case CL_SIGNED_INT16:
    case CL_UNSIGNED_INT16:
    case CL_HALF_FLOAT:
    case CL_UNORM_INT24: return 2;
    case CL_UNORM_INT_101010:
    case CL_SIGNED_INT32:
    case CL_UNSIGNED_INT32:
    case CL_FLOAT: return 4;
    default: return 0;
    }
}

}  // namespace

size_t PixelSize(const cl_image_format& format)
{
    return ChannelCount(format.image_channel_order) * ChannelSize(format.image_channel_data_type);
}

cl_int CheckImageFormat(const cl_image_format& format)
{
    // The channel orders CL_R to CL_ABGR and the data types CL_SNORM_INT8 to
    // CL_UNORM_INT_101010_2 are OpenCL's.
    const bool knownOrder = format.image_channel_order >= CL_R && format.image_channel_order <= CL_ABGR;
    const bool knownType =
        format.image_channel_data_type >= CL_SNORM_INT8 && format.image_channel_data_type <= CL_UNORM_INT_101010_2;
    if (!knownOrder || !knownType) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    return PixelSize(format) == 0 ? CL_IMAGE_FORMAT_NOT_SUPPORTED : CL_SUCCESS;
}

void CopyPitched(const void* source,
                 size_t sourceRowPitch,
                 size_t sourceSlicePitch,
                 void* destination,
                 size_t destinationRowPitch,
                 size_t destinationSlicePitch,
                 const size_t* region)
{
    const size_t rowBytes = region[0] < destinationRowPitch ? region[0] : destinationRowPitch;
    for (size_t z = 0; z < region[2]; ++z) {
        const char* from = static_cast<const char*>(source) + z * sourceSlicePitch;
        char* to = static_cast<char*>(destination) + z * destinationSlicePitch;
        for (size_t y = 0; y < region[1]; ++y) {
            std::memcpy(to, from, rowBytes);
            from += sourceRowPitch;
            to += destinationRowPitch;
        }
    }
}

CrtImage::CrtImage(const cl_image_format& format,
                   const cl_image_desc& desc,
                   cl_mem_flags flags,
                   void* hostPtr,
                   CrtContext* context,
                   CrtBuffer* buffer)
    : CrtMemObject(context, flags, hostPtr, 0),
      m_buffer(buffer)
{
    AddKind(kCrtKindImage);
    m_imageDesc.m_format = format;
    m_imageDesc.m_desc = desc;
    cl_image_desc& d = m_imageDesc.m_desc;
    if (m_buffer == nullptr) d.mem_object = nullptr;
    m_hostRowPitch = d.image_row_pitch != 0 ? d.image_row_pitch : PixelSize(format) * d.image_width;
    // The elements of a 1D array are one row each: without a pitch of their own they follow
    // each other at the row pitch.
    const size_t rows = d.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? 1 : d.image_height;
    m_hostSlicePitch = d.image_slice_pitch != 0 ? d.image_slice_pitch : rows * m_hostRowPitch;
    switch (d.image_type) {
    case CL_MEM_OBJECT_IMAGE2D:
        d.image_depth = 1;
        d.image_array_size = 1;
        m_dimCount = 2;
        break;
    case CL_MEM_OBJECT_IMAGE3D:
        d.image_array_size = 1;
        m_dimCount = 3;
        break;
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
        d.image_depth = 1;
        m_dimCount = 3;
        break;
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_BUFFER:
        d.image_height = 1;
        d.image_depth = 1;
        d.image_array_size = 1;
        m_dimCount = 1;
        break;
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
        d.image_height = 1;
        d.image_depth = 1;
        m_dimCount = 2;
        break;
    default: m_dimCount = 0; break;
    }
}

CrtImage::~CrtImage()
{
    // A 1D-buffer image's store is its buffer's, which the buffer frees.
    if (m_buffer != nullptr) {
        m_pBstPtr = nullptr;
        m_pHostPtr = nullptr;
    }
    m_mapRegions.clear();
    m_mapOrigins.clear();
}

void* CrtImage::GetMapPointer(const size_t* origin) const
{
    char* base = static_cast<char*>(m_pHostPtr != nullptr ? m_pHostPtr : m_pBstPtr);
    // The index of a 1D array element counts elements, which lie a slice pitch apart.
    const size_t secondPitch = Type() == CL_MEM_OBJECT_IMAGE1D_ARRAY ? m_hostSlicePitch : m_hostRowPitch;
    return base + PixelSize(m_imageDesc.m_format) * origin[0] + secondPitch * origin[1] + m_hostSlicePitch * origin[2];
}

cl_int CrtImage::CheckRegion(const size_t* origin, const size_t* region) const
{
    const cl_image_desc& d = m_imageDesc.m_desc;
    if (RangeExceeds(origin[0], region[0], d.image_width)) return CL_INVALID_VALUE;
    if (d.image_type != CL_MEM_OBJECT_IMAGE1D_ARRAY && RangeExceeds(origin[1], region[1], d.image_height)) {
        return CL_INVALID_VALUE;
    }
    switch (d.image_type) {
    case CL_MEM_OBJECT_IMAGE2D:
        if (origin[2] != 0 || region[2] != 1) return CL_INVALID_VALUE;
        break;
    case CL_MEM_OBJECT_IMAGE3D:
        if (RangeExceeds(origin[2], region[2], d.image_depth)) return CL_INVALID_VALUE;
        break;
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_BUFFER:
        if (origin[1] != 0 || region[1] != 1 || origin[2] != 0 || region[2] != 1) return CL_INVALID_VALUE;
        break;
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
        // Array elements are rows here: the index must name one of them.
        if (RangeExceeds(origin[1], region[1], d.image_array_size)) return CL_INVALID_VALUE;
        if (origin[2] != 0 || region[2] != 1) return CL_INVALID_VALUE;
        break;
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
        if (RangeExceeds(origin[2], region[2], d.image_array_size)) return CL_INVALID_VALUE;
        break;
    default: return CL_INVALID_VALUE;
    }
    return CL_SUCCESS;
}
