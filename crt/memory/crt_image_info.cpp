// Image queries and the image formats of shared contexts, merged from every backend.

#include <algorithm>
#include <new>
#include <vector>

#include "crt/memory/crt_mem_object.h"
#include "crt/platform/crt_platform.h"

cl_int GetImageInfo(CrtImage& image,
                    cl_image_info paramName,
                    size_t paramValueSize,
                    void* paramValue,
                    size_t* paramValueSizeRet)
{
    if (paramName == CL_IMAGE_BUFFER) {
        // The application's buffer, never a backend's own buffer object (a handle the
        // application cannot use).
        const cl_mem buffer = image.m_buffer != nullptr ? image.m_buffer->Handle() : nullptr;
        return WriteAnswer(&buffer, sizeof(buffer), paramValueSize, paramValue, paramValueSizeRet);
    }
    const cl_mem backend = image.GetFirstBackendMemObject();
    if (backend == nullptr) return CL_INVALID_MEM_OBJECT;
    return IcdOf(backend)->clGetImageInfo(backend, paramName, paramValueSize, paramValue, paramValueSizeRet);
}

cl_int GetSupportedImageFormats(CrtContext& context,
                                cl_mem_flags flags,
                                cl_mem_object_type imageType,
                                cl_uint numEntries,
                                cl_image_format* formats,
                                cl_uint* numFormats)
{
    size_t total = 0;
    for (const auto& entry : context.m_backendContexts) {
        cl_uint count = 0;
        const cl_int status =
            IcdOf(entry.first)->clGetSupportedImageFormats(entry.first, flags, imageType, 0, nullptr, &count);
        if (status != CL_SUCCESS) return status;
        total += count;
    }
    std::vector<cl_image_format> all;
    try {
        all.resize(total);
    } catch (const std::bad_alloc&) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    size_t gathered = 0;
    for (const auto& entry : context.m_backendContexts) {
        if (gathered == total) break;
        // Each backend may write only into the room left, whatever it answered before.
        const cl_uint room = static_cast<cl_uint>(total - gathered);
        cl_uint count = 0;
        const cl_int status =
            IcdOf(entry.first)
                ->clGetSupportedImageFormats(entry.first, flags, imageType, room, all.data() + gathered, &count);
        if (status != CL_SUCCESS) return status;
        gathered += std::min(count, room);
    }
    all.resize(gathered);
    std::sort(all.begin(), all.end(), [](const cl_image_format& a, const cl_image_format& b) {
        if (a.image_channel_data_type != b.image_channel_data_type) {
            return a.image_channel_data_type < b.image_channel_data_type;
        }
        return a.image_channel_order < b.image_channel_order;
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const cl_image_format& a, const cl_image_format& b) {
                              return a.image_channel_data_type == b.image_channel_data_type &&
                                     a.image_channel_order == b.image_channel_order;
                          }),
              all.end());
    if (numFormats != nullptr) *numFormats = static_cast<cl_uint>(all.size());
    if (numEntries != 0) {
        if (numEntries < all.size()) return CL_INVALID_VALUE;
        if (formats != nullptr) std::copy(all.begin(), all.end(), formats);
    }
    return CL_SUCCESS;
}
