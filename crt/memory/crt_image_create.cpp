// Image creation on shared contexts: argument checks, the store laid out with the GPU
// backend's pitches, and one backend image per backend context over that store (a 1D-buffer
// image over its buffer's backend buffers).

#include <new>

#include "crt/memory/crt_mem_object.h"

namespace {

// Entry 5 of the GPU backend's extension table: the row and slice pitch it needs for an image.
using CrtImageParamsEntry = cl_int(CL_API_CALL*)(cl_context context,
                                                 const cl_image_format* format,
                                                 const cl_image_desc* desc,
                                                 size_t* rowPitch,
                                                 size_t* slicePitch);
constexpr int kImageParamsEntry = 5;

// Every bit an image type may have; types outside it are refused before anything else.
constexpr cl_mem_object_type kImageTypeMask = 0x10F7;

cl_mem Fail(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

// a × b, false when it does not fit.
bool Multiply(size_t a, size_t b, size_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

bool IsImageType(cl_mem_object_type type)
{
    switch (type) {
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_BUFFER:
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
    case CL_MEM_OBJECT_IMAGE2D:
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
    case CL_MEM_OBJECT_IMAGE3D: return true;
    default: return false;
    }
}

bool UsesHeight(cl_mem_object_type type)
{
    return type == CL_MEM_OBJECT_IMAGE2D || type == CL_MEM_OBJECT_IMAGE2D_ARRAY || type == CL_MEM_OBJECT_IMAGE3D;
}

bool IsArray(cl_mem_object_type type)
{
    return type == CL_MEM_OBJECT_IMAGE1D_ARRAY || type == CL_MEM_OBJECT_IMAGE2D_ARRAY;
}

// The dimensions the type uses must not be 0, and a row must fit in a size.
cl_int CheckDimensions(const cl_image_desc& desc, size_t pixel)
{
    const cl_mem_object_type type = desc.image_type;
    size_t rowBytes = 0;
    if (desc.image_width == 0 || !Multiply(desc.image_width, pixel, rowBytes)) return CL_INVALID_IMAGE_SIZE;
    if (UsesHeight(type) && desc.image_height == 0) return CL_INVALID_IMAGE_SIZE;
    if (type == CL_MEM_OBJECT_IMAGE3D && desc.image_depth == 0) return CL_INVALID_IMAGE_SIZE;
    if (IsArray(type) && desc.image_array_size == 0) return CL_INVALID_IMAGE_SIZE;
    return CL_SUCCESS;
}

// The application's own pitches, when its memory is read: a row holds the row's pixels and
// a whole number of them; a slice (an element of an array) holds its rows, a whole number of
// them.
cl_int CheckHostPitches(const cl_image_desc& desc, size_t pixel)
{
    const cl_mem_object_type type = desc.image_type;
    const size_t rowBytes = desc.image_width * pixel;
    const size_t row = desc.image_row_pitch != 0 ? desc.image_row_pitch : rowBytes;
    if (row < rowBytes || row % pixel != 0) return CL_INVALID_IMAGE_DESCRIPTOR;
    if (desc.image_slice_pitch == 0) return CL_SUCCESS;
    size_t sliceBytes = row;
    if (type == CL_MEM_OBJECT_IMAGE3D || type == CL_MEM_OBJECT_IMAGE2D_ARRAY) {
        if (!Multiply(row, desc.image_height, sliceBytes)) return CL_INVALID_IMAGE_DESCRIPTOR;
    } else if (type != CL_MEM_OBJECT_IMAGE1D_ARRAY) {
        return CL_SUCCESS;  // 1D and 2D images have no slices
    }
    if (desc.image_slice_pitch < sliceBytes || desc.image_slice_pitch % row != 0) return CL_INVALID_IMAGE_DESCRIPTOR;
    return CL_SUCCESS;
}

// The GPU device whose backend lays images out for this context, and its backend context:
// the platform's first GPU device, or else the context's own first GPU device. False when
// the context has no GPU device at all.
bool LayoutDevice(const CrtContext& context, cl_device_id& device, cl_context& backendContext)
{
    device = FirstDeviceOfType(CL_DEVICE_TYPE_GPU);
    backendContext = device != nullptr ? context.FindBackendContext(device) : nullptr;
    if (backendContext != nullptr) return true;
    for (const auto& entry : context.m_deviceContexts) {
        const DeviceEntry* record = FindDevice(entry.first);
        if (record != nullptr && record->m_type == CL_DEVICE_TYPE_GPU) {
            device = entry.first;
            backendContext = entry.second;
            return true;
        }
    }
    return false;
}

// The checks of a 1D-buffer image's buffer: one of the same context, large enough for the
// image's pixels, whose access flags the image does not widen.
cl_int CheckImageBuffer(const CrtContext& context,
                        cl_mem_flags flags,
                        const cl_image_desc& desc,
                        size_t pixel,
                        CrtBuffer*& buffer)
{
    buffer = BufferOf(desc.mem_object);
    if (buffer == nullptr || buffer->m_context != &context) return CL_INVALID_IMAGE_DESCRIPTOR;
    if ((flags & kCrtHostPtrFlags) != 0 || CheckSubBufferFlags(flags, buffer->m_flags) != CL_SUCCESS) {
        return CL_INVALID_VALUE;
    }
    if (desc.image_width * pixel > buffer->m_size) return CL_INVALID_IMAGE_SIZE;
    return CL_SUCCESS;
}

// The common creation of clCreateImage, clCreateImage2D and clCreateImage3D.
cl_mem CreateImageObject(CrtContext& context,
                         cl_mem_flags flags,
                         const cl_image_format* format,
                         const cl_image_desc* desc,
                         void* hostPtr,
                         cl_int* errcodeRet)
{
    if (format == nullptr) return Fail(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, errcodeRet);
    if (desc == nullptr) return Fail(CL_INVALID_IMAGE_DESCRIPTOR, errcodeRet);
    cl_int status = CheckMemFlags(flags);
    if (status != CL_SUCCESS) return Fail(status, errcodeRet);
    // Only the six image types make images.
    if ((desc->image_type & ~kImageTypeMask) != 0 || !IsImageType(desc->image_type)) {
        return Fail(CL_INVALID_VALUE, errcodeRet);
    }
    const bool fromBuffer = desc->image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER;
    if ((desc->mem_object != nullptr) != fromBuffer) return Fail(CL_INVALID_IMAGE_DESCRIPTOR, errcodeRet);
    // The host pointer and the flags that name it come together, as for buffers.
    const bool readsHost = (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0;
    if (readsHost != (hostPtr != nullptr)) return Fail(CL_INVALID_HOST_PTR, errcodeRet);
    status = CheckImageFormat(*format);
    if (status != CL_SUCCESS) return Fail(status, errcodeRet);
    const size_t pixel = PixelSize(*format);
    status = CheckDimensions(*desc, pixel);
    if (status == CL_SUCCESS && readsHost) status = CheckHostPitches(*desc, pixel);
    CrtBuffer* buffer = nullptr;
    if (status == CL_SUCCESS && fromBuffer) status = CheckImageBuffer(context, flags, *desc, pixel, buffer);
    if (status != CL_SUCCESS) return Fail(status, errcodeRet);

    CrtImage* image = new (std::nothrow) CrtImage(*format, *desc, flags, hostPtr, &context, buffer);
    const cl_mem handle = CreateMemObjectHandle(image, errcodeRet);
    // As a sub-buffer does, an image of a buffer takes the access it does not name from it.
    if (handle != nullptr && buffer != nullptr) {
        const cl_mem_flags bufferFlags = buffer->m_flags;
        if ((image->m_flags & kCrtAccessFlags) == 0) image->m_flags |= bufferFlags & kCrtAccessFlags;
        if ((image->m_flags & kCrtHostAccessFlags) == 0) image->m_flags |= bufferFlags & kCrtHostAccessFlags;
    }
    return handle;
}

}  // namespace

cl_int CrtImage::ChooseStorePitches()
{
    cl_image_desc& d = m_imageDesc.m_desc;
    const size_t pixel = PixelSize(m_imageDesc.m_format);
    const size_t rows = UsesHeight(d.image_type) ? d.image_height : 1;
    const size_t tightRow = pixel * d.image_width;  // checked before construction
    size_t tightSlice = 0;
    if (!Multiply(tightRow, rows, tightSlice)) return CL_INVALID_IMAGE_SIZE;

    size_t row = tightRow;
    size_t slice = tightSlice;
    cl_device_id gpu = nullptr;
    cl_context gpuContext = nullptr;
    if (LayoutDevice(*m_context, gpu, gpuContext)) {
        const CrtImageParamsEntry params =
            reinterpret_cast<CrtImageParamsEntry>(BackendExtensionEntry(gpu, kImageParamsEntry));
        if (params == nullptr) return CL_INVALID_OPERATION;
        const cl_int status = params(gpuContext, &m_imageDesc.m_format, &d, &row, &slice);
        if (status == CL_IMAGE_FORMAT_NOT_SUPPORTED) {
            // The GPU backend will not hold the image: no layout of its own is needed.
            row = tightRow;
            slice = tightSlice;
        } else if (status != CL_SUCCESS) {
            return status;
        }
    }
    // The store must hold each row's pixels and each slice's rows, a whole number of rows per
    // slice where slices (or array elements) follow each other; a backend answer that does
    // not is unusable.
    size_t rowsBytes = 0;
    const bool layered = m_dimCount == 3 || d.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
    if (row < tightRow || !Multiply(row, rows, rowsBytes) || slice < rowsBytes || (layered && slice % row != 0)) {
        return CL_OUT_OF_RESOURCES;
    }
    d.image_row_pitch = row;
    d.image_slice_pitch = slice;
    return CL_SUCCESS;
}

cl_int CrtImage::PrepareImageStore()
{
    cl_int status = ChooseStorePitches();
    if (status != CL_SUCCESS) return status;
    cl_image_desc& d = m_imageDesc.m_desc;
    size_t layers = 0;
    size_t size = 0;
    if (!Multiply(d.image_depth, d.image_array_size, layers) || !Multiply(layers, d.image_slice_pitch, size)) {
        return CL_INVALID_IMAGE_SIZE;
    }
    // No device holds more than its allocation limit; this also keeps every offset in range.
    if (size > m_context->MaxAllocSize()) return CL_INVALID_IMAGE_SIZE;
    m_size = size;
    const size_t hostRowPitch = m_hostRowPitch;
    const size_t hostSlicePitch = m_hostSlicePitch;
    if (d.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY) {
        d.image_row_pitch = d.image_slice_pitch;  // each element is one row of the store
    } else if (m_dimCount < 3) {
        m_hostSlicePitch = 0;
    }

    // The application's memory is the store only when it is laid out exactly as the store:
    // the backends address it with the store's pitches.
    const bool useHostPtr = (m_flags & CL_MEM_USE_HOST_PTR) != 0;
    const bool layered = m_dimCount == 3 || d.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
    const bool sameLayout =
        d.image_type == CL_MEM_OBJECT_IMAGE1D_ARRAY
            ? hostSlicePitch == d.image_slice_pitch
            : hostRowPitch == d.image_row_pitch && (m_dimCount < 3 || hostSlicePitch == d.image_slice_pitch);
    // What the application's memory holds: its slices, or its rows.
    size_t hostTotal = 0;
    const bool hostFits = layered ? Multiply(layers, hostSlicePitch, hostTotal)
                                  : Multiply(hostRowPitch, UsesHeight(d.image_type) ? d.image_height : 1, hostTotal);
    if (useHostPtr && reinterpret_cast<uintptr_t>(m_pHostPtr) % kCrtStoreAlignment == 0 && sameLayout && hostFits &&
        hostTotal >= m_size) {
        m_pBstPtr = m_pHostPtr;
        m_pHostPtr = nullptr;
        m_hostRowPitch = d.image_row_pitch;
        m_hostSlicePitch = d.image_slice_pitch;
        return CL_SUCCESS;
    }
    void* store = AllocateStore(m_size);
    if (store == nullptr) return CL_OUT_OF_HOST_MEMORY;
    if (m_pHostPtr != nullptr) {
        const size_t region[3] = {PixelSize(m_imageDesc.m_format) * d.image_width, d.image_height,
                                  d.image_depth * d.image_array_size};
        CopyPitched(m_pHostPtr, hostRowPitch, hostSlicePitch, store, d.image_row_pitch, d.image_slice_pitch, region);
    }
    m_pBstPtr = store;
    if (!useHostPtr) {
        // The application sees the store's own layout.
        m_pHostPtr = nullptr;
        m_hostRowPitch = d.image_row_pitch;
        m_hostSlicePitch = d.image_slice_pitch;
    }
    return CL_SUCCESS;
}

cl_int CrtImage::Create(CrtMemObject** out)
{
    if (m_pBstPtr != nullptr) return CL_INVALID_OPERATION;
    cl_int status = CL_SUCCESS;
    if (m_buffer != nullptr) {
        // The buffer's store, and its separate host copy when it has one, laid out as a row.
        m_pBstPtr = m_buffer->m_pBstPtr;
        m_pHostPtr = m_buffer->m_pHostPtr;
        m_size = m_buffer->m_size;
        m_hostSlicePitch = 0;
    } else {
        status = PrepareImageStore();
        if (status != CL_SUCCESS) return status;
    }
    CrtMemReleaseCounter* counter = nullptr;
    status = BeginCreation(out, &counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);

    const cl_mem_flags backendFlags = m_buffer != nullptr ? m_flags : BackendStoreFlags(m_flags);
    void* const hostPtr = m_buffer != nullptr ? nullptr : m_pBstPtr;
    for (const auto& entry : m_context->m_backendContexts) {
        const cl_context backendContext = entry.first;
        cl_image_desc desc = m_imageDesc.m_desc;
        cl_mem object = nullptr;
        status = CL_SUCCESS;
        if (m_buffer != nullptr) desc.mem_object = m_buffer->BackendObjectFor(backendContext);
        if (m_buffer != nullptr && !IsLiveMem(desc.mem_object)) {
            // The buffer is absent there, so is its image; no marker reaches the backend.
            status = CL_INVALID_IMAGE_SIZE;
        } else {
            const cl_icd_dispatch* table = IcdOf(backendContext);
            if (table->clCreateImage == nullptr) return FailCreation(out, counter, CL_INVALID_OPERATION);
            object = table->clCreateImage(backendContext, backendFlags, &m_imageDesc.m_format, &desc, hostPtr, &status);
        }
        const bool format = status == CL_IMAGE_FORMAT_NOT_SUPPORTED;
        if (!RecordBackendObject(backendContext, object, status,
                                 format ? CL_IMAGE_FORMAT_NOT_SUPPORTED : CL_INVALID_IMAGE_SIZE,
                                 format ? CRT_MEM_ABSENT_FORMAT : CRT_MEM_ABSENT_SIZE)) {
            return FailCreation(out, counter, status);
        }
    }
    if (m_liveBackendCount == 0) return FailCreation(out, counter, status);
    status = RegisterReleaseCallbacks(counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);
    return CL_SUCCESS;
}

cl_mem CreateImage(cl_context context,
                   cl_mem_flags flags,
                   const cl_image_format* format,
                   const cl_image_desc* desc,
                   void* hostPtr,
                   cl_int* errcodeRet)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return Fail(CL_INVALID_DEVICE, errcodeRet);
    CrtContext* shared = SharedContextOf(context);
    if (shared == nullptr) return Fail(CL_INVALID_CONTEXT, errcodeRet);
    return CreateImageObject(*shared, flags, format, desc, hostPtr, errcodeRet);
}

cl_mem CreateImage2D(CrtContext& context,
                     cl_mem_flags flags,
                     const cl_image_format* format,
                     size_t width,
                     size_t height,
                     size_t rowPitch,
                     void* hostPtr,
                     cl_int* errcodeRet)
{
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = 1;
    desc.image_array_size = 1;
    desc.image_row_pitch = rowPitch;
    return CreateImageObject(context, flags, format, &desc, hostPtr, errcodeRet);
}

cl_mem CreateImage3D(CrtContext& context,
                     cl_mem_flags flags,
                     const cl_image_format* format,
                     size_t width,
                     size_t height,
                     size_t depth,
                     size_t rowPitch,
                     size_t slicePitch,
                     void* hostPtr,
                     cl_int* errcodeRet)
{
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE3D;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = depth;
    desc.image_array_size = 1;
    desc.image_row_pitch = rowPitch;
    desc.image_slice_pitch = slicePitch;
    return CreateImageObject(context, flags, format, &desc, hostPtr, errcodeRet);
}
