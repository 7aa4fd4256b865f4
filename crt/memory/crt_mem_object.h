// Memory objects of shared contexts: one host backing store, one backend object per
// backend context, every backend object created over that store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"
#include "crt/os/crt_lock.h"
#include "crt/platform/crt_globals.h"
#include "crt/platform/crt_object.h"

// Values stored in m_backendObjects for a backend that refused the object; no backend
// object ever has them.
#define CRT_MEM_ABSENT_SIZE (reinterpret_cast<cl_mem>(static_cast<intptr_t>(-15)))
#define CRT_MEM_ABSENT_FORMAT (reinterpret_cast<cl_mem>(static_cast<intptr_t>(-14)))

// Alignment of every store the runtime allocates, and of host pointers used in place.
constexpr size_t kCrtStoreAlignment = 4096;

// Flags a backend object over the store never receives: ALLOC_HOST_PTR, COPY_HOST_PTR and
// the three host-access flags.
constexpr cl_mem_flags kCrtStoreStrippedFlags = 0x3B0;
constexpr cl_mem_flags kCrtHostPtrFlags = CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR;
constexpr cl_mem_flags kCrtAccessFlags = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
constexpr cl_mem_flags kCrtHostAccessFlags = CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS;

// True for a backend object, false for an absent marker (or nothing).
inline bool IsLiveMem(cl_mem value)
{
    return value != nullptr && value != CRT_MEM_ABSENT_SIZE && value != CRT_MEM_ABSENT_FORMAT;
}

// True when origin + size goes beyond limit; written so that no sum can wrap around.
inline bool RangeExceeds(size_t origin, size_t size, size_t limit)
{
    return origin > limit || size > limit - origin;
}

// CL_INVALID_VALUE for the flag combinations OpenCL forbids on every memory object: more
// than one access flag, more than one host-access flag, CL_MEM_USE_HOST_PTR with
// CL_MEM_ALLOC_HOST_PTR or CL_MEM_COPY_HOST_PTR; CL_SUCCESS otherwise.
cl_int CheckMemFlags(cl_mem_flags flags);
// The same for a sub-buffer, whose access and host access may not widen its parent's.
cl_int CheckSubBufferFlags(cl_mem_flags flags, cl_mem_flags parentFlags);

// The flags every backend buffer or image over the store is created with.
inline cl_mem_flags BackendStoreFlags(cl_mem_flags flags)
{
    return (flags & ~kCrtStoreStrippedFlags) | CL_MEM_USE_HOST_PTR;
}

// 4096-aligned allocation of a store (NULL on failure) and its matching free.
void* AllocateStore(size_t size);
void FreeStore(void* store);

class CrtMemObject;

// Shared by the runtime's destructor callbacks on one object's backend objects. It holds
// the object while any backend object exists; the last callback frees it.
struct CrtMemReleaseCounter {
    std::atomic<uint32_t> m_pending{0};
    CrtRef<CrtMemObject> m_object;
};

// The destructor callback the runtime registers on every backend object.
void CL_CALLBACK OnBackendMemDestroyed(cl_mem backendObject, void* counter);

using CrtMemDestructorNotify = void(CL_CALLBACK*)(cl_mem, void*);
using CrtBackendMemMap = std::map<cl_context, cl_mem, CrtPointerLess>;

// One application destructor callback, in a list that the latest registration heads.
struct CrtMemDestructorRecord {
    CrtMemDestructorNotify m_notify;
    void* m_userData;
    CrtMemDestructorRecord* m_pNext;
};

class CrtMemObject : public CrtObject {
public:
    // Holds the context. The host pointer is kept only with CL_MEM_USE_HOST_PTR or
    // CL_MEM_COPY_HOST_PTR.
    CrtMemObject(CrtContext* context, cl_mem_flags flags, void* hostPtr, size_t size);
    ~CrtMemObject() override;

    // The backend object (or absent marker) of the device's backend context; NULL when
    // the device or its entry is unknown.
    virtual cl_mem GetBackendMemObject(cl_device_id device) const;
    virtual void* GetMapPointer(const size_t* origin) const = 0;
    virtual cl_int CheckRegion(const size_t* origin, const size_t* region) const = 0;
    // The first live backend object in map order, or NULL.
    virtual cl_mem GetFirstBackendMemObject() const;
    // The application's function is called once, with the object's handle, when the last
    // backend object is destroyed; the callbacks of one object run last registered first.
    virtual cl_int SetDestructorCallback(CrtMemDestructorNotify notify, void* userData);
    // The object another one is made from (a sub-buffer's parent, a 1D-buffer image's
    // buffer), or NULL.
    virtual const CrtMemObject* AssociatedMemObject() const { return nullptr; }
    // The status a command of a backend answers for an object absent there (`marker`).
    virtual cl_int AbsentStatus(cl_mem marker) const = 0;
    // Builds the store and the backend objects; on failure the caller runs
    // ReleaseBackendObjects and drops its internal reference.
    virtual cl_int Create(CrtMemObject** out) = 0;
    // Gives back the backend objects. The caller holds the object: its last destructor
    // callback may run inside the last backend release.
    virtual cl_int ReleaseBackendObjects();

    // The entry for a backend context (backend object or marker), NULL when there is none.
    cl_mem BackendObjectFor(cl_context backendContext) const;
    // Calls the application's destructor callbacks, latest first, and forgets them.
    void RunDestructorCallbacks();

    cl_mem Handle() const { return HandleAs<cl_mem>(); }

    CrtBackendMemMap m_backendObjects;
    CrtRef<CrtContext> m_context;
    size_t m_size;
    cl_mem_flags m_flags;
    void* m_pHostPtr;
    void* m_pBstPtr = nullptr;
    // Outstanding maps: their count and pointers in map order (duplicates allowed), and for
    // images the records of m_mapOrigins and m_mapRegions; all changed under m_mapLock, as
    // the maps and unmaps of one object may come from several threads at once.
    std::atomic<uint32_t> m_mapCount{0};
    std::vector<void*> m_mappedPtrs;
    CrtLock m_mapLock;
    uint32_t m_liveBackendCount = 0;
    std::atomic<CrtMemDestructorRecord*> m_destructors{nullptr};

protected:
    // Pieces of the creation walk shared by the kinds.
    // Stores the object in the out argument and allocates the release counter, which holds
    // the object.
    cl_int BeginCreation(CrtMemObject** out, CrtMemReleaseCounter** counter);
    // Records one backend's answer. Returns false when the walk must stop with `status`
    // (neither success nor the kind's refusal code).
    bool RecordBackendObject(cl_context backendContext, cl_mem object, cl_int& status, cl_int refusal, cl_mem marker);
    // Registers OnBackendMemDestroyed on every live entry in map order.
    cl_int RegisterReleaseCallbacks(CrtMemReleaseCounter* counter);
    // Unwinds a failed creation after the counter exists.
    cl_int FailCreation(CrtMemObject** out, CrtMemReleaseCounter* counter, cl_int code);
    // The store rules of buffers: the application's pointer in place when it is
    // 4096-aligned with CL_MEM_USE_HOST_PTR, otherwise an allocation of the runtime's own.
    cl_int PrepareOwnStore();
};

// Buffers and sub-buffers.
class CrtBuffer : public CrtMemObject {
public:
    CrtBuffer(cl_mem_flags flags, void* hostPtr, CrtContext* context, size_t size);
    // A sub-buffer, which holds its parent. `createInfo` is read only during Create.
    CrtBuffer(CrtBuffer* parent, cl_mem_flags flags, cl_buffer_create_type createType, const void* createInfo);
    ~CrtBuffer() override;

    void* GetMapPointer(const size_t* origin) const override;
    cl_int CheckRegion(const size_t* origin, const size_t* region) const override;
    cl_int Create(CrtMemObject** out) override;
    const CrtMemObject* AssociatedMemObject() const override { return m_parent.Get(); }
    // A sub-buffer absent where its parent is, or whose offset a backend refused, answers
    // CL_MISALIGNED_SUB_BUFFER_OFFSET; a buffer too large for a backend CL_INVALID_BUFFER_SIZE.
    cl_int AbsentStatus(cl_mem) const override
    {
        return m_parent != nullptr ? CL_MISALIGNED_SUB_BUFFER_OFFSET : CL_INVALID_BUFFER_SIZE;
    }

    // Completes a sub-buffer's flags from its parent's after a successful creation.
    void InheritParentFlags();

    CrtRef<CrtBuffer> m_parent;

private:
    cl_int CreateBuffer(CrtMemObject** out);
    cl_int CreateSubBuffer(CrtMemObject** out);

    cl_buffer_create_type m_createType = 0;
    const void* m_pCreateInfo = nullptr;
};

// Images: one store laid out with the pitches the GPU backend needs (a 1D-buffer image uses
// its buffer's store), and the pitches in which the application sees the data.
class CrtImage : public CrtMemObject {
public:
    struct ImageDesc {
        cl_image_format m_format;
        cl_image_desc m_desc;
    };
    struct Coordinates {
        size_t m_values[3];
    };

    // Copies the format and descriptor, derives the host pitches and the coordinate count
    // and normalises the dimensions the type does not use. A 1D-buffer image holds `buffer`.
    CrtImage(const cl_image_format& format,
             const cl_image_desc& desc,
             cl_mem_flags flags,
             void* hostPtr,
             CrtContext* context,
             CrtBuffer* buffer);
    ~CrtImage() override;

    void* GetMapPointer(const size_t* origin) const override;
    cl_int CheckRegion(const size_t* origin, const size_t* region) const override;
    // Lays the store out, fills it from the application's memory when asked to, and makes
    // one backend image per backend context.
    cl_int Create(CrtMemObject** out) override;
    const CrtMemObject* AssociatedMemObject() const override { return m_buffer.Get(); }
    cl_int AbsentStatus(cl_mem marker) const override
    {
        return marker == CRT_MEM_ABSENT_FORMAT ? CL_IMAGE_FORMAT_NOT_SUPPORTED : CL_INVALID_IMAGE_SIZE;
    }
    cl_mem_object_type Type() const { return m_imageDesc.m_desc.image_type; }

    ImageDesc m_imageDesc{};
    CrtRef<CrtBuffer> m_buffer;  // a 1D-buffer image's buffer, whose store it uses
    size_t m_hostRowPitch = 0;
    size_t m_hostSlicePitch = 0;
    uint32_t m_dimCount = 0;
    std::map<void*, Coordinates, CrtPointerLess> m_mapOrigins;
    std::map<void*, Coordinates, CrtPointerLess> m_mapRegions;

private:
    // The store's pitches into m_imageDesc: the GPU backend's, or the tightest layout when
    // no GPU backend needs one of its own.
    cl_int ChooseStorePitches();
    // The store of an image of its own: the application's memory in place when it is laid
    // out as the store must be, else an allocation filled from that memory when asked to.
    cl_int PrepareImageStore();
};

// Bytes per pixel of an image format; 0 for a channel order or data type without a size.
size_t PixelSize(const cl_image_format& format);
// CL_INVALID_IMAGE_FORMAT_DESCRIPTOR for a channel order or data type OpenCL does not define,
// CL_IMAGE_FORMAT_NOT_SUPPORTED for an OpenCL format without a pixel size here.
cl_int CheckImageFormat(const cl_image_format& format);

// Copies a region of `region[0]` bytes by `region[1]` rows by `region[2]` slices between two
// pitched layouts.
void CopyPitched(const void* source,
                 size_t sourceRowPitch,
                 size_t sourceSlicePitch,
                 void* destination,
                 size_t destinationRowPitch,
                 size_t destinationSlicePitch,
                 const size_t* region);

// Pipes: packet geometry; the store size is the backend's answer.
class CrtPipe : public CrtMemObject {
public:
    CrtPipe(cl_uint packetSize, cl_uint maxPackets, cl_mem_flags flags, CrtContext* context);
    ~CrtPipe() override;  // the store is always the runtime's

    void* GetMapPointer(const size_t*) const override { return nullptr; }
    cl_int CheckRegion(const size_t*, const size_t*) const override { return CL_SUCCESS; }
    // Asks the first backend context for the store size, allocates the store and makes one
    // backend pipe over it per backend context.
    cl_int Create(CrtMemObject** out) override;
    cl_int AbsentStatus(cl_mem) const override { return CL_INVALID_PIPE_SIZE; }

    uint32_t m_packetSize;
    uint32_t m_maxPackets;
};

// The memory object behind a runtime handle, or NULL for NULL, a foreign handle (a
// backend's own cl_mem among them) or another kind of runtime object.
CrtMemObject* MemObjectOf(cl_mem memobj);
// The same for buffers and sub-buffers only.
CrtBuffer* BufferOf(cl_mem memobj);
// The same for pipes only.
CrtPipe* PipeOf(cl_mem memobj);
// The same for images only.
CrtImage* ImageOf(cl_mem memobj);

// Public handle of a newly constructed object: runs Create and publishes the handle; on
// failure everything is undone and NULL returned. errcode_ret, when given, receives the status.
cl_mem CreateMemObjectHandle(CrtMemObject* object, cl_int* errcodeRet);

// Entry-point bodies.
cl_mem CreateBuffer(CrtContext& context, cl_mem_flags flags, size_t size, void* hostPtr, cl_int* errcodeRet);
cl_mem CreateSubBuffer(cl_mem buffer,
                       cl_mem_flags flags,
                       cl_buffer_create_type createType,
                       const void* createInfo,
                       cl_int* errcodeRet);
cl_int RetainMemObject(CrtMemObject& object);
cl_int ReleaseMemObject(CrtMemObject& object);
cl_int GetMemObjectInfo(CrtMemObject& object,
                        cl_mem_info paramName,
                        size_t paramValueSize,
                        void* paramValue,
                        size_t* paramValueSizeRet);
cl_int SetMemObjectDestructorCallback(CrtMemObject& object, CrtMemDestructorNotify notify, void* userData);
cl_mem CreatePipe(CrtContext& context,
                  cl_mem_flags flags,
                  cl_uint packetSize,
                  cl_uint maxPackets,
                  const cl_pipe_properties* properties,
                  cl_int* errcodeRet);
// clCreateImage: the version first, then the context (pass-through contexts are forwarded
// before this body runs).
cl_mem CreateImage(cl_context context,
                   cl_mem_flags flags,
                   const cl_image_format* format,
                   const cl_image_desc* desc,
                   void* hostPtr,
                   cl_int* errcodeRet);
cl_mem CreateImage2D(CrtContext& context,
                     cl_mem_flags flags,
                     const cl_image_format* format,
                     size_t width,
                     size_t height,
                     size_t rowPitch,
                     void* hostPtr,
                     cl_int* errcodeRet);
cl_mem CreateImage3D(CrtContext& context,
                     cl_mem_flags flags,
                     const cl_image_format* format,
                     size_t width,
                     size_t height,
                     size_t depth,
                     size_t rowPitch,
                     size_t slicePitch,
                     void* hostPtr,
                     cl_int* errcodeRet);
cl_int GetImageInfo(CrtImage& image,
                    cl_image_info paramName,
                    size_t paramValueSize,
                    void* paramValue,
                    size_t* paramValueSizeRet);
// The union of the backends' formats, each once, ordered by data type, then channel order.
cl_int GetSupportedImageFormats(CrtContext& context,
                                cl_mem_flags flags,
                                cl_mem_object_type imageType,
                                cl_uint numEntries,
                                cl_image_format* formats,
                                cl_uint* numFormats);
cl_int GetPipeInfo(CrtPipe& pipe,
                   cl_pipe_info paramName,
                   size_t paramValueSize,
                   void* paramValue,
                   size_t* paramValueSizeRet);
// Checks in the order: version, NULL queue, empty list, queue without object, then each
// object (NULL or foreign, another context, absent on the queue's backend), then the frame.
cl_int EnqueueMigrateMemObjects(cl_command_queue commandQueue,
                                cl_uint numObjects,
                                const cl_mem* objects,
                                cl_mem_migration_flags flags,
                                cl_uint numEvents,
                                const cl_event* waitList,
                                cl_event* event);
