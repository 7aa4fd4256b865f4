// Map and unmap of buffers and images on shared queues, and the records of outstanding maps.

#include "crt/memory/crt_map.h"

#include <algorithm>
#include <new>

#include "crt/memory/crt_transfer.h"

namespace {

constexpr cl_map_flags kMapFlags = CL_MAP_READ | CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION;

void* FailMap(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

cl_int CheckMapFlags(cl_map_flags flags)
{
    if ((flags & ~kMapFlags) != 0) return CL_INVALID_VALUE;
    if ((flags & CL_MAP_WRITE_INVALIDATE_REGION) != 0 && (flags & (CL_MAP_READ | CL_MAP_WRITE)) != 0) {
        return CL_INVALID_VALUE;
    }
    return CL_SUCCESS;
}

// True when the object's host-access flags forbid the map (a write-invalidating map writes).
bool MapForbidden(const CrtMemObject& object, cl_map_flags flags)
{
    if ((flags & (CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION)) != 0 &&
        HostAccessForbidden(object, CrtHostAccess::kWrite)) {
        return true;
    }
    return (flags & CL_MAP_READ) != 0 && HostAccessForbidden(object, CrtHostAccess::kRead);
}

CrtImage* AsImage(CrtMemObject& object)
{
    return object.HasKind(kCrtKindImage) ? static_cast<CrtImage*>(&object) : nullptr;
}

bool HasSeparateHostCopy(const CrtMemObject& object)
{
    return object.m_pHostPtr != nullptr && object.m_pBstPtr != nullptr;
}

// The pitches of the application's memory as a backend's image copy takes them. The elements
// of a 1D array lie a slice pitch apart; some backends step between them by the row pitch, so
// both carry that pitch.
void HostCopyPitches(const CrtImage& image, size_t& rowPitch, size_t& slicePitch)
{
    const bool oneDArray = image.Type() == CL_MEM_OBJECT_IMAGE1D_ARRAY;
    rowPitch = oneDArray ? image.m_hostSlicePitch : image.m_hostRowPitch;
    slicePitch = image.m_hostSlicePitch;
}

// What one map recorded, so that a map that fails can be taken back.
struct CrtMapRecord {
    bool m_recorded = false;
    bool m_first = false;                // no other map of the object was outstanding
    bool m_replacedImageRecord = false;  // an image map of the same pointer was outstanding
    CrtImage::Coordinates m_previousOrigin{};
    CrtImage::Coordinates m_previousRegion{};
};

CrtImage::Coordinates CoordinatesOf(const size_t* values)
{
    return CrtImage::Coordinates{{values[0], values[1], values[2]}};
}

// Records a map of `pointer` (for an image, with its origin and region; a later map of the
// same pointer replaces the earlier records).
cl_int RecordMap(CrtMemObject& object, void* pointer, const size_t* origin, const size_t* region, CrtMapRecord& record)
{
    CrtImage* image = AsImage(object);
    CrtLockGuard guard(object.m_mapLock);
    try {
        object.m_mappedPtrs.push_back(pointer);
    } catch (const std::bad_alloc&) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    if (image != nullptr) {
        auto previousOrigin = image->m_mapOrigins.find(pointer);
        auto previousRegion = image->m_mapRegions.find(pointer);
        record.m_replacedImageRecord =
            previousOrigin != image->m_mapOrigins.end() && previousRegion != image->m_mapRegions.end();
        if (record.m_replacedImageRecord) {
            record.m_previousOrigin = previousOrigin->second;
            record.m_previousRegion = previousRegion->second;
        }
        try {
            image->m_mapOrigins[pointer] = CoordinatesOf(origin);
            image->m_mapRegions[pointer] = CoordinatesOf(region);
        } catch (const std::bad_alloc&) {
            object.m_mappedPtrs.pop_back();
            if (!record.m_replacedImageRecord) {
                image->m_mapOrigins.erase(pointer);
                image->m_mapRegions.erase(pointer);
            }
            return CL_OUT_OF_HOST_MEMORY;
        }
    }
    record.m_first = object.m_mapCount.fetch_add(1, std::memory_order_acq_rel) == 0;
    record.m_recorded = true;
    return CL_SUCCESS;
}

// Takes back the records of a map that failed; allocates nothing.
void UndoMap(CrtMemObject& object, void* pointer, const CrtMapRecord& record)
{
    if (!record.m_recorded) return;
    CrtImage* image = AsImage(object);
    CrtLockGuard guard(object.m_mapLock);
    auto& pointers = object.m_mappedPtrs;
    auto last = std::find(pointers.rbegin(), pointers.rend(), pointer);
    if (last == pointers.rend()) return;
    pointers.erase(std::next(last).base());
    object.m_mapCount.fetch_sub(1, std::memory_order_acq_rel);
    if (image == nullptr) return;
    if (std::find(pointers.begin(), pointers.end(), pointer) == pointers.end()) {
        image->m_mapOrigins.erase(pointer);
        image->m_mapRegions.erase(pointer);
    } else if (record.m_replacedImageRecord) {
        auto origin = image->m_mapOrigins.find(pointer);
        auto region = image->m_mapRegions.find(pointer);
        if (origin != image->m_mapOrigins.end()) origin->second = record.m_previousOrigin;
        if (region != image->m_mapRegions.end()) region->second = record.m_previousRegion;
    }
}

// Finds an outstanding map of `pointer` (and, when `needImageRecord`, its image records)
// without changing anything.
cl_int FindMap(CrtMemObject& object,
               void* pointer,
               bool needImageRecord,
               CrtImage::Coordinates& origin,
               CrtImage::Coordinates& region)
{
    CrtImage* image = AsImage(object);
    CrtLockGuard guard(object.m_mapLock);
    const auto& pointers = object.m_mappedPtrs;
    if (std::find(pointers.begin(), pointers.end(), pointer) == pointers.end()) return CL_INVALID_VALUE;
    if (!needImageRecord) return CL_SUCCESS;
    auto foundOrigin = image->m_mapOrigins.find(pointer);
    auto foundRegion = image->m_mapRegions.find(pointer);
    if (foundOrigin == image->m_mapOrigins.end() || foundRegion == image->m_mapRegions.end()) return CL_INVALID_VALUE;
    origin = foundOrigin->second;
    region = foundRegion->second;
    return CL_SUCCESS;
}

// Removes the first occurrence of `pointer` once its unmap succeeded; the image records go
// with the last occurrence. Allocates nothing.
void RemoveMap(CrtMemObject& object, void* pointer)
{
    CrtImage* image = AsImage(object);
    CrtLockGuard guard(object.m_mapLock);
    auto& pointers = object.m_mappedPtrs;
    auto first = std::find(pointers.begin(), pointers.end(), pointer);
    if (first == pointers.end()) return;  // an unmap of the same pointer on another thread took it
    pointers.erase(first);
    object.m_mapCount.fetch_sub(1, std::memory_order_acq_rel);
    if (image != nullptr && std::find(pointers.begin(), pointers.end(), pointer) == pointers.end()) {
        image->m_mapOrigins.erase(pointer);
        image->m_mapRegions.erase(pointer);
    }
}

// A backend command that waits for the translated wait list and yields the backend event: it
// reads the object's first byte (first pixel) into the store, which the backend object aliases.
cl_int EnqueueSyncRead(cl_command_queue backendQueue,
                       const CrtMemObject& object,
                       cl_mem backend,
                       cl_uint count,
                       const cl_event* events,
                       cl_event* backendEvent)
{
    const cl_icd_dispatch* table = IcdOf(backendQueue);
    if (!object.HasKind(kCrtKindImage)) {
        return table->clEnqueueReadBuffer(backendQueue, backend, CL_FALSE, 0, 1, object.m_pBstPtr, count, events,
                                          backendEvent);
    }
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {1, 1, 1};
    return table->clEnqueueReadImage(backendQueue, backend, CL_FALSE, origin, region, 0, 0, object.m_pBstPtr, count,
                                     events, backendEvent);
}

// Orders a map or unmap that moves no data: a command that waits for the wait list whenever
// there is one to wait for or an event to give, then the wait of a blocking command.
cl_int Synchronise(cl_command_queue backendQueue,
                   const CrtMemObject& object,
                   cl_mem backend,
                   bool blocking,
                   cl_uint count,
                   const cl_event* events,
                   cl_event* backendEvent)
{
    if (backendEvent != nullptr || count != 0) {
        const cl_int status = EnqueueSyncRead(backendQueue, object, backend, count, events, backendEvent);
        if (status != CL_SUCCESS) return status;
    }
    if (blocking && IcdOf(backendQueue)->clFinish(backendQueue) != CL_SUCCESS) return CL_OUT_OF_RESOURCES;
    return CL_SUCCESS;
}

// The frame of a map whose checks passed: the pointer is recorded, the application's memory
// refreshed where the object keeps a separate host copy, and the map ordered.
void* RunMap(CrtQueue* queue,
             CrtMemObject& object,
             cl_mem backend,
             cl_bool blocking,
             cl_map_flags flags,
             const size_t* origin,
             const size_t* region,
             cl_uint numEvents,
             const cl_event* waitList,
             cl_event* event,
             cl_int* errcodeRet)
{
    CrtImage* image = AsImage(object);
    void* const pointer = object.GetMapPointer(origin);
    const bool separate = HasSeparateHostCopy(object);
    const bool invalidate = (flags & CL_MAP_WRITE_INVALIDATE_REGION) != 0;
    const cl_command_queue backendQueue = queue->m_backendQueue;
    const cl_icd_dispatch* table = IcdOf(backendQueue);
    CrtMapRecord record;
    cl_int status = RunEnqueueFrame(
        queue, numEvents, waitList, event, blocking != CL_FALSE,
        [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
            const cl_int recorded = RecordMap(object, pointer, origin, region, record);
            if (recorded != CL_SUCCESS) return recorded;
            if (separate && image != nullptr && !invalidate) {
                // The mapped region, at every map: the unmap writes back only that region.
                size_t rowPitch = 0, slicePitch = 0;
                HostCopyPitches(*image, rowPitch, slicePitch);
                return table->clEnqueueReadImage(backendQueue, backend, blocking, origin, region, rowPitch, slicePitch,
                                                 pointer, count, events, backendEvent);
            }
            // A buffer is refreshed whole at its first map, as every unmap writes it back whole;
            // only a map of the whole buffer may leave out a region it invalidates.
            const bool whole = origin[0] == 0 && region[0] == object.m_size;
            if (separate && image == nullptr && record.m_first && !(invalidate && whole)) {
                return table->clEnqueueReadBuffer(backendQueue, backend, blocking, 0, object.m_size, object.m_pHostPtr,
                                                  count, events, backendEvent);
            }
            return Synchronise(backendQueue, object, backend, blocking != CL_FALSE, count, events, backendEvent);
        });
    if (status != CL_SUCCESS) {
        UndoMap(object, pointer, record);
        return FailMap(status, errcodeRet);
    }
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return pointer;
}

}  // namespace

void* EnqueueMapBuffer(cl_command_queue commandQueue,
                       cl_mem buffer,
                       cl_bool blocking,
                       cl_map_flags mapFlags,
                       size_t offset,
                       size_t size,
                       cl_uint numEvents,
                       const cl_event* waitList,
                       cl_event* event,
                       cl_int* errcodeRet)
{
    if (CheckMapFlags(mapFlags) != CL_SUCCESS) return FailMap(CL_INVALID_VALUE, errcodeRet);
    if (commandQueue == nullptr) return FailMap(CL_INVALID_COMMAND_QUEUE, errcodeRet);
    if (buffer == nullptr) return FailMap(CL_INVALID_MEM_OBJECT, errcodeRet);
    CrtQueue* queue = QueueOf(commandQueue);
    if (queue == nullptr) return FailMap(CL_INVALID_COMMAND_QUEUE, errcodeRet);
    CrtBuffer* object = BufferOf(buffer);
    if (object == nullptr) return FailMap(CL_INVALID_MEM_OBJECT, errcodeRet);
    if (MapForbidden(*object, mapFlags)) return FailMap(CL_INVALID_MEM_OBJECT, errcodeRet);
    if (object->m_context != queue->m_context) return FailMap(CL_INVALID_CONTEXT, errcodeRet);
    const size_t origin[3] = {offset, 0, 0};
    const size_t region[3] = {size, 1, 1};
    if (object->CheckRegion(origin, region) != CL_SUCCESS) return FailMap(CL_INVALID_VALUE, errcodeRet);
    // A buffer the queue's backend refused is not mapped there: no marker reaches it.
    cl_mem backend = nullptr;
    const cl_int status = BackendMemFor(*queue, *object, &backend);
    if (status != CL_SUCCESS) return FailMap(status, errcodeRet);
    return RunMap(queue, *object, backend, blocking, mapFlags, origin, region, numEvents, waitList, event, errcodeRet);
}

void* EnqueueMapImage(cl_command_queue commandQueue,
                      cl_mem image,
                      cl_bool blocking,
                      cl_map_flags mapFlags,
                      const size_t* origin,
                      const size_t* region,
                      size_t* rowPitch,
                      size_t* slicePitch,
                      cl_uint numEvents,
                      const cl_event* waitList,
                      cl_event* event,
                      cl_int* errcodeRet)
{
    if (CheckMapFlags(mapFlags) != CL_SUCCESS) return FailMap(CL_INVALID_VALUE, errcodeRet);
    if (commandQueue == nullptr) return FailMap(CL_INVALID_COMMAND_QUEUE, errcodeRet);
    if (image == nullptr) return FailMap(CL_INVALID_MEM_OBJECT, errcodeRet);
    CrtQueue* queue = QueueOf(commandQueue);
    if (queue == nullptr) return FailMap(CL_INVALID_COMMAND_QUEUE, errcodeRet);
    CrtImage* object = ImageOf(image);
    if (object == nullptr) return FailMap(CL_INVALID_MEM_OBJECT, errcodeRet);
    if (object->m_context != queue->m_context) return FailMap(CL_INVALID_CONTEXT, errcodeRet);
    if (MapForbidden(*object, mapFlags)) return FailMap(CL_INVALID_MEM_OBJECT, errcodeRet);
    cl_mem backend = nullptr;
    const cl_int status = BackendMemFor(*queue, *object, &backend);
    if (status != CL_SUCCESS) return FailMap(status, errcodeRet);
    if (origin == nullptr || region == nullptr || object->CheckRegion(origin, region) != CL_SUCCESS) {
        return FailMap(CL_INVALID_VALUE, errcodeRet);
    }
    if (rowPitch != nullptr) *rowPitch = object->m_hostRowPitch;
    if (slicePitch != nullptr) {
        const cl_mem_object_type type = object->Type();
        const bool layered =
            type == CL_MEM_OBJECT_IMAGE3D || type == CL_MEM_OBJECT_IMAGE2D_ARRAY || type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
        *slicePitch = layered ? object->m_hostSlicePitch : 0;
    }
    return RunMap(queue, *object, backend, blocking, mapFlags, origin, region, numEvents, waitList, event, errcodeRet);
}

cl_int EnqueueUnmapMemObject(cl_command_queue commandQueue,
                             cl_mem memobj,
                             void* mappedPtr,
                             cl_uint numEvents,
                             const cl_event* waitList,
                             cl_event* event)
{
    if (commandQueue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (memobj == nullptr) return CL_INVALID_MEM_OBJECT;
    CrtQueue* queue = QueueOf(commandQueue);
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    CrtMemObject* object = MemObjectOf(memobj);
    // Pipes are never mapped.
    if (object == nullptr || object->HasKind(kCrtKindPipe)) return CL_INVALID_MEM_OBJECT;
    if (object->m_context != queue->m_context) return CL_INVALID_CONTEXT;
    cl_mem backend = nullptr;
    cl_int status = BackendMemFor(*queue, *object, &backend);
    if (status != CL_SUCCESS) return status;

    CrtImage* image = AsImage(*object);
    const bool separate = HasSeparateHostCopy(*object);
    const cl_command_queue backendQueue = queue->m_backendQueue;
    const cl_icd_dispatch* table = IcdOf(backendQueue);
    // The map stays recorded until its unmap succeeded, so a failed unmap may be repeated.
    bool found = false;
    status = RunEnqueueFrame(
        queue, numEvents, waitList, event, false,
        [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
            CrtImage::Coordinates origin{};
            CrtImage::Coordinates region{};
            const cl_int known = FindMap(*object, mappedPtr, separate && image != nullptr, origin, region);
            if (known != CL_SUCCESS) return known;
            found = true;
            if (!separate) {
                return Synchronise(backendQueue, *object, backend, false, count, events, backendEvent);
            }
            if (image == nullptr) {
                // The whole buffer goes back, whatever part was mapped.
                return table->clEnqueueWriteBuffer(backendQueue, backend, CL_FALSE, 0, object->m_size,
                                                   object->m_pHostPtr, count, events, backendEvent);
            }
            size_t rowPitch = 0, slicePitch = 0;
            HostCopyPitches(*image, rowPitch, slicePitch);
            return table->clEnqueueWriteImage(backendQueue, backend, CL_FALSE, origin.m_values, region.m_values,
                                              rowPitch, slicePitch, mappedPtr, count, events, backendEvent);
        });
    if (status == CL_SUCCESS && found) RemoveMap(*object, mappedPtr);
    return status;
}
