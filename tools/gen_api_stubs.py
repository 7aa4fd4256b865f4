#!/usr/bin/env python3
"""One-off generator of the entry-point stubs in crt/api/ from the Khronos headers.

Each stub returns CL_INVALID_OPERATION (or NULL with that code) until its object kind
is implemented. Run once; the generated files are edited by hand afterwards."""
import re, sys

HEADERS = ['/usr/include/CL/cl.h', '/usr/include/CL/cl_gl.h', '/usr/include/CL/cl_ext.h']
MANUAL = {
 'clGetDeviceIDsFromD3D10KHR': ('cl_int', 'cl_platform_id platform, cl_uint d3d_device_source, void* d3d_object, cl_uint d3d_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices'),
 'clGetDeviceIDsFromD3D11KHR': ('cl_int', 'cl_platform_id platform, cl_uint d3d_device_source, void* d3d_object, cl_uint d3d_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices'),
 'clGetDeviceIDsFromDX9MediaAdapterKHR': ('cl_int', 'cl_platform_id platform, cl_uint num_media_adapters, cl_uint* media_adapter_type, void* media_adapters, cl_uint media_adapter_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices'),
}
GROUPS = [
 ('platform', 'clGetPlatformIDs clGetPlatformInfo clUnloadCompiler clUnloadPlatformCompiler clGetExtensionFunctionAddress clGetExtensionFunctionAddressForPlatform'),
 ('device', 'clGetDeviceIDs clGetDeviceInfo clCreateSubDevices clRetainDevice clReleaseDevice clGetDeviceAndHostTimer clGetHostTimer'),
 ('context', 'clCreateContext clCreateContextFromType clRetainContext clReleaseContext clGetContextInfo'),
 ('queue', 'clCreateCommandQueue clCreateCommandQueueWithProperties clRetainCommandQueue clReleaseCommandQueue clGetCommandQueueInfo clFlush clFinish clSetDefaultDeviceCommandQueue'),
 ('event', 'clCreateUserEvent clSetUserEventStatus clSetEventCallback clWaitForEvents clGetEventInfo clGetEventProfilingInfo clRetainEvent clReleaseEvent'),
 ('memory', 'clCreateBuffer clCreateSubBuffer clRetainMemObject clReleaseMemObject clGetMemObjectInfo clSetMemObjectDestructorCallback clEnqueueMigrateMemObjects'),
 ('image', 'clCreateImage2D clCreateImage3D clCreateImage clGetSupportedImageFormats clGetImageInfo'),
 ('pipe', 'clCreatePipe clGetPipeInfo'),
 ('transfer', 'clEnqueueReadBuffer clEnqueueWriteBuffer clEnqueueReadBufferRect clEnqueueWriteBufferRect clEnqueueCopyBuffer clEnqueueCopyBufferRect clEnqueueFillBuffer clEnqueueReadImage clEnqueueWriteImage clEnqueueCopyImage clEnqueueCopyImageToBuffer clEnqueueCopyBufferToImage clEnqueueFillImage'),
 ('map', 'clEnqueueMapBuffer clEnqueueMapImage clEnqueueUnmapMemObject'),
 ('execution', 'clEnqueueNDRangeKernel clEnqueueTask clEnqueueNativeKernel clEnqueueMarker clEnqueueWaitForEvents clEnqueueBarrier clEnqueueMarkerWithWaitList clEnqueueBarrierWithWaitList'),
 ('svm', 'clSVMAlloc clSVMFree clEnqueueSVMFree clEnqueueSVMMemcpy clEnqueueSVMMemFill clEnqueueSVMMap clEnqueueSVMUnmap clEnqueueSVMMigrateMem'),
 ('sampler', 'clCreateSampler clCreateSamplerWithProperties clRetainSampler clReleaseSampler clGetSamplerInfo'),
 ('program', 'clCreateProgramWithSource clCreateProgramWithBinary clCreateProgramWithBuiltInKernels clCreateProgramWithIL clRetainProgram clReleaseProgram clBuildProgram clCompileProgram clLinkProgram clGetProgramInfo clGetProgramBuildInfo'),
 ('kernel', 'clCreateKernel clCreateKernelsInProgram clRetainKernel clReleaseKernel clCloneKernel clGetKernelInfo clGetKernelWorkGroupInfo clGetKernelArgInfo clGetKernelSubGroupInfo clGetKernelSubGroupInfoKHR clSetKernelArg clSetKernelArgSVMPointer clSetKernelExecInfo'),
 ('interop', 'clGetGLContextInfoKHR clCreateEventFromGLsyncKHR clGetDeviceIDsFromD3D10KHR clGetDeviceIDsFromD3D11KHR clGetDeviceIDsFromDX9MediaAdapterKHR'),
]

def prototypes():
    protos = {}
    for h in HEADERS:
        text = open(h).read()
        for m in re.finditer(r'extern\s+CL_API_ENTRY\s+(?:CL_API_PREFIX__\w+\s+)?([\w\s\*]+?)\s*CL_API_CALL\s+(\w+)\s*\((.*?)\)\s*CL_API_SUFFIX', text, re.S):
            ret, name, params = m.group(1).strip(), m.group(2), ' '.join(m.group(3).split())
            protos.setdefault(name, (ret, params))
    for k, v in MANUAL.items():
        protos[k] = v
    return protos

def body(ret, params):
    if ret == 'cl_int':
        return '    return CL_INVALID_OPERATION;'
    if ret == 'void':
        return '    return;'
    lines = []
    if 'errcode_ret' in params:
        lines.append('    if (errcode_ret != nullptr) *errcode_ret = CL_INVALID_OPERATION;')
    lines.append('    return nullptr;')
    return '\n'.join(lines)

def main():
    protos = prototypes()
    for group, names in GROUPS:
        out = ['// Exported entry points: ' + group + ' objects.', '', '#include "crt/api/crt_api.h"', '',
               '// Entry points still answering CL_INVALID_OPERATION ignore their arguments.',
               '#pragma GCC diagnostic ignored "-Wunused-parameter"', '', 'extern "C" {', '']
        for name in names.split():
            ret, params = protos[name]
            out.append(f'CL_API_ENTRY {ret} CL_API_CALL {name}({params})')
            out.append('{')
            out.append(body(ret, params))
            out.append('}')
            out.append('')
        out.append('}  // extern "C"')
        open(f'crt/api/api_{group}.cpp', 'w').write('\n'.join(out) + '\n')

main()
