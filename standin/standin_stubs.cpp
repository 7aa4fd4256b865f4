// Dispatch slots of facilities the stand-ins do not offer (OpenGL, Direct3D and EGL sharing,
// the device-fission extension, OpenCL 2.2 and 3.0 additions): each logs the call and answers
// with a clear status; those that return a handle return NULL and store the status.
//
// The stubs read only their first argument (a handle) and, for handle-returning slots, the
// errcode_ret pointer at its argument position; on x86-64 every argument of these functions
// occupies one pointer-sized slot, so a stub declared with N pointer-sized parameters reads
// them where the caller put them.
#include "standin_runtime.h"

namespace {

template <int Slot, cl_int Status>
cl_int CL_API_CALL StatusStub(void* first)
{
    cl_int injected = SiEnterSlot(Slot, {first});
    return injected != CL_SUCCESS ? injected : Status;
}

// What every handle-returning stub does once its arguments are placed.
void* HandleAnswer(int slot, cl_int status, void* first, cl_int* errcodeRet)
{
    cl_int injected = SiEnterSlot(slot, {first});
    SiSetError(errcodeRet, injected != CL_SUCCESS ? injected : status);
    return nullptr;
}

template <int Slot, cl_int Status>
void* CL_API_CALL HandleStub3(void* first, uintptr_t, cl_int* errcodeRet)
{
    return HandleAnswer(Slot, Status, first, errcodeRet);
}

template <int Slot, cl_int Status>
void* CL_API_CALL HandleStub4(void* first, uintptr_t, uintptr_t, cl_int* errcodeRet)
{
    return HandleAnswer(Slot, Status, first, errcodeRet);
}

template <int Slot, cl_int Status>
void* CL_API_CALL HandleStub5(void* first, uintptr_t, uintptr_t, uintptr_t, cl_int* errcodeRet)
{
    return HandleAnswer(Slot, Status, first, errcodeRet);
}

template <int Slot, cl_int Status>
void* CL_API_CALL HandleStub6(void* first, uintptr_t, uintptr_t, uintptr_t, uintptr_t, cl_int* errcodeRet)
{
    return HandleAnswer(Slot, Status, first, errcodeRet);
}

template <int Slot, cl_int Status>
void* CL_API_CALL HandleStub7(void* first, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                              cl_int* errcodeRet)
{
    return HandleAnswer(Slot, Status, first, errcodeRet);
}

template <typename Slot, typename Fn>
void Put(Slot& slot, Fn function)
{
    slot = reinterpret_cast<Slot>(reinterpret_cast<void*>(function));
}

constexpr cl_int kNoGl = CL_INVALID_CONTEXT;
constexpr cl_int kNoD3d = CL_INVALID_CONTEXT;
constexpr cl_int kNone = CL_INVALID_OPERATION;

}  // namespace

#define SI_STATUS_STUB(name, status) Put(table.name, &StatusStub<SI_SLOT(name), status>)
#define SI_HANDLE_STUB(name, args, status) Put(table.name, &HandleStub##args<SI_SLOT(name), status>)

void SiFillStubSlots(cl_icd_dispatch& table)
{
    SI_HANDLE_STUB(clCreateFromGLBuffer, 4, kNoGl);
    SI_HANDLE_STUB(clCreateFromGLTexture2D, 6, kNoGl);
    SI_HANDLE_STUB(clCreateFromGLTexture3D, 6, kNoGl);
    SI_HANDLE_STUB(clCreateFromGLRenderbuffer, 4, kNoGl);
    SI_STATUS_STUB(clGetGLObjectInfo, CL_INVALID_GL_OBJECT);
    SI_STATUS_STUB(clGetGLTextureInfo, CL_INVALID_GL_OBJECT);
    SI_STATUS_STUB(clEnqueueAcquireGLObjects, kNoGl);
    SI_STATUS_STUB(clEnqueueReleaseGLObjects, kNoGl);
    SI_STATUS_STUB(clGetGLContextInfoKHR, CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR);
    SI_STATUS_STUB(clGetDeviceIDsFromD3D10KHR, CL_INVALID_PLATFORM);
    SI_HANDLE_STUB(clCreateFromD3D10BufferKHR, 4, kNoD3d);
    SI_HANDLE_STUB(clCreateFromD3D10Texture2DKHR, 5, kNoD3d);
    SI_HANDLE_STUB(clCreateFromD3D10Texture3DKHR, 5, kNoD3d);
    SI_STATUS_STUB(clEnqueueAcquireD3D10ObjectsKHR, kNoD3d);
    SI_STATUS_STUB(clEnqueueReleaseD3D10ObjectsKHR, kNoD3d);
    SI_STATUS_STUB(clCreateSubDevicesEXT, kNone);
    SI_STATUS_STUB(clRetainDeviceEXT, kNone);
    SI_STATUS_STUB(clReleaseDeviceEXT, kNone);
    SI_HANDLE_STUB(clCreateEventFromGLsyncKHR, 3, kNoGl);
    SI_HANDLE_STUB(clCreateFromGLTexture, 6, kNoGl);
    SI_STATUS_STUB(clGetDeviceIDsFromD3D11KHR, CL_INVALID_PLATFORM);
    SI_HANDLE_STUB(clCreateFromD3D11BufferKHR, 4, kNoD3d);
    SI_HANDLE_STUB(clCreateFromD3D11Texture2DKHR, 5, kNoD3d);
    SI_HANDLE_STUB(clCreateFromD3D11Texture3DKHR, 5, kNoD3d);
    SI_HANDLE_STUB(clCreateFromDX9MediaSurfaceKHR, 6, kNoD3d);
    SI_STATUS_STUB(clEnqueueAcquireD3D11ObjectsKHR, kNoD3d);
    SI_STATUS_STUB(clEnqueueReleaseD3D11ObjectsKHR, kNoD3d);
    SI_STATUS_STUB(clGetDeviceIDsFromDX9MediaAdapterKHR, CL_INVALID_PLATFORM);
    SI_STATUS_STUB(clEnqueueAcquireDX9MediaSurfacesKHR, kNoD3d);
    SI_STATUS_STUB(clEnqueueReleaseDX9MediaSurfacesKHR, kNoD3d);
    SI_HANDLE_STUB(clCreateFromEGLImageKHR, 6, CL_INVALID_CONTEXT);
    SI_STATUS_STUB(clEnqueueAcquireEGLObjectsKHR, CL_INVALID_CONTEXT);
    SI_STATUS_STUB(clEnqueueReleaseEGLObjectsKHR, CL_INVALID_CONTEXT);
    SI_HANDLE_STUB(clCreateEventFromEGLSyncKHR, 4, CL_INVALID_CONTEXT);
    SI_STATUS_STUB(clSetProgramReleaseCallback, kNone);
    SI_STATUS_STUB(clSetProgramSpecializationConstant, kNone);
    SI_HANDLE_STUB(clCreateBufferWithProperties, 6, kNone);
    SI_HANDLE_STUB(clCreateImageWithProperties, 7, kNone);
    SI_STATUS_STUB(clSetContextDestructorCallback, kNone);
}
