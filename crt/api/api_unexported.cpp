// Entries of the dispatch table that the library does not export by name. The ICD loader
// calls them for handles of the runtime's own objects, so none may be NULL: graphics
// sharing is not offered on shared contexts and their objects, and the deprecated queue
// property call is refused on shared queues.

#include "crt/api/crt_api.h"
#include "crt/context/crt_queue_ops.h"

// The refusals ignore their arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clSetCommandQueueProperty(cl_command_queue command_queue,
                                                          cl_command_queue_properties properties,
                                                          cl_bool enable,
                                                          cl_command_queue_properties* old_properties)
{
    return CrtCallOn(&cl_icd_dispatch::clSetCommandQueueProperty, command_queue, SetCommandQueueProperty, properties,
                     enable, old_properties);
}

// --- OpenGL sharing ---

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLBuffer(cl_context context,
                                                     cl_mem_flags flags,
                                                     cl_GLuint bufobj,
                                                     cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLTexture2D(cl_context context,
                                                        cl_mem_flags flags,
                                                        cl_GLenum target,
                                                        cl_GLint miplevel,
                                                        cl_GLuint texture,
                                                        cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLTexture3D(cl_context context,
                                                        cl_mem_flags flags,
                                                        cl_GLenum target,
                                                        cl_GLint miplevel,
                                                        cl_GLuint texture,
                                                        cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLRenderbuffer(cl_context context,
                                                           cl_mem_flags flags,
                                                           cl_GLuint renderbuffer,
                                                           cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetGLObjectInfo(cl_mem memobj,
                                                  cl_gl_object_type* gl_object_type,
                                                  cl_GLuint* gl_object_name)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clGetGLTextureInfo(cl_mem memobj,
                                                   cl_gl_texture_info param_name,
                                                   size_t param_value_size,
                                                   void* param_value,
                                                   size_t* param_value_size_ret)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireGLObjects(cl_command_queue command_queue,
                                                          cl_uint num_objects,
                                                          const cl_mem* mem_objects,
                                                          cl_uint num_events_in_wait_list,
                                                          const cl_event* event_wait_list,
                                                          cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseGLObjects(cl_command_queue command_queue,
                                                          cl_uint num_objects,
                                                          const cl_mem* mem_objects,
                                                          cl_uint num_events_in_wait_list,
                                                          const cl_event* event_wait_list,
                                                          cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLTexture(cl_context context,
                                                      cl_mem_flags flags,
                                                      cl_GLenum target,
                                                      cl_GLint miplevel,
                                                      cl_GLuint texture,
                                                      cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

// --- Direct3D 10 and 11, DX9 media surfaces (Direct3D objects as opaque pointers) ---

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10BufferKHR(cl_context context,
                                                           cl_mem_flags flags,
                                                           CrtD3D10Buffer* resource,
                                                           cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10Texture2DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D10Texture2D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10Texture3DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D10Texture3D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireD3D10ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseD3D10ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D11BufferKHR(cl_context context,
                                                           cl_mem_flags flags,
                                                           CrtD3D11Buffer* resource,
                                                           cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D11Texture2DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D11Texture2D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D11Texture3DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D11Texture3D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromDX9MediaSurfaceKHR(cl_context context,
                                                               cl_mem_flags flags,
                                                               cl_uint adapter_type,
                                                               void* surface_info,
                                                               cl_uint plane,
                                                               cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireD3D11ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseD3D11ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireDX9MediaSurfacesKHR(cl_command_queue command_queue,
                                                                    cl_uint num_objects,
                                                                    const cl_mem* mem_objects,
                                                                    cl_uint num_events_in_wait_list,
                                                                    const cl_event* event_wait_list,
                                                                    cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseDX9MediaSurfacesKHR(cl_command_queue command_queue,
                                                                    cl_uint num_objects,
                                                                    const cl_mem* mem_objects,
                                                                    cl_uint num_events_in_wait_list,
                                                                    const cl_event* event_wait_list,
                                                                    cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

// --- Device fission (EXT form); device calls reach the backends' tables, never this one ---

CL_API_ENTRY cl_int CL_API_CALL clCreateSubDevicesEXT(cl_device_id in_device,
                                                      const cl_device_partition_property_ext* properties,
                                                      cl_uint num_entries,
                                                      cl_device_id* out_devices,
                                                      cl_uint* num_devices)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainDeviceEXT(cl_device_id device)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseDeviceEXT(cl_device_id device)
{
    return CrtCall(CrtInvalidOperation);
}

// --- EGL sharing ---

CL_API_ENTRY cl_mem CL_API_CALL clCreateFromEGLImageKHR(cl_context context,
                                                        CLeglDisplayKHR egldisplay,
                                                        CLeglImageKHR eglimage,
                                                        cl_mem_flags flags,
                                                        const cl_egl_image_properties_khr* properties,
                                                        cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_mem>, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireEGLObjectsKHR(cl_command_queue command_queue,
                                                              cl_uint num_objects,
                                                              const cl_mem* mem_objects,
                                                              cl_uint num_events_in_wait_list,
                                                              const cl_event* event_wait_list,
                                                              cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseEGLObjectsKHR(cl_command_queue command_queue,
                                                              cl_uint num_objects,
                                                              const cl_mem* mem_objects,
                                                              cl_uint num_events_in_wait_list,
                                                              const cl_event* event_wait_list,
                                                              cl_event* event)
{
    return CrtCall(CrtInvalidOperation);
}

CL_API_ENTRY cl_event CL_API_CALL clCreateEventFromEGLSyncKHR(cl_context context,
                                                              CLeglSyncKHR sync,
                                                              CLeglDisplayKHR display,
                                                              cl_int* errcode_ret)
{
    return CrtCreate(CrtInvalidOperationHandle<cl_event>, errcode_ret);
}

}  // extern "C"
