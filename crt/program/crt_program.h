// Programs of shared contexts: one backend program per backend context, built, compiled and
// linked on every backend that owns devices of a call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"
#include "crt/os/crt_lock.h"
#include "crt/platform/crt_globals.h"
#include "crt/platform/crt_object.h"

using CrtBuildNotify = void(CL_CALLBACK*)(cl_program, void*);

class CrtProgram : public CrtObject {
public:
    // Holds the context for the program's whole life.
    explicit CrtProgram(CrtContext* context);

    cl_program Handle() const { return HandleAs<cl_program>(); }

    // The backend program created in a backend context, or NULL. Never inserts.
    cl_program BackendProgramFor(cl_context backendContext) const;
    // The backend program of the backend context that holds the device, or NULL.
    cl_program BackendProgramOfDevice(cl_device_id device) const;
    // Releases every backend program in map order; the map is kept. Returns the last failure.
    cl_int ReleaseBackendPrograms();
    // True when every device's backend reports CL_BUILD_SUCCESS for it (asked through the
    // device's own table).
    bool AllBuilt(const std::vector<cl_device_id>& devices) const;

    // Stores the option string of a build, compile or link call (NULL: the empty string).
    void SetOptions(const char* options);
    std::string Options() const;
    // Appends the backend context to the built list unless it is there already.
    void NoteBuildStarted(cl_context backendContext);
    // The backend context on which a build started first, or NULL before any build.
    cl_context FirstBuiltContext() const;
    // The backend contexts on which a build started, in the order of their first start.
    std::vector<cl_context> BuiltContexts() const;
    bool IsBuiltOn(cl_context backendContext) const;

    // Written by creation (and by the link that makes the program) before the handle is
    // published, read-only afterwards.
    std::map<cl_context, cl_program, CrtPointerLess> m_backendPrograms;
    std::vector<cl_device_id> m_devices;
    CrtRef<CrtContext> m_context;

private:
    // Serialises calls that change the program's options and built list (concurrent builds,
    // a build during a query). Never held across a backend call.
    mutable CrtLock m_lock;
    std::vector<cl_context> m_builtContexts;
    std::string m_options;
};

// The CrtProgram behind a runtime program handle, or NULL (CL_INVALID_PROGRAM).
CrtProgram* ProgramOf(cl_program program);

// The backend platform a device belongs to (its device-map entry's backend), or NULL.
BackendPlatform* BackendOfDevice(cl_device_id device);
// Positions, in list order, of the devices of `devices` that belong to the backend platform
// `platform` (a backend cl_platform_id).
std::vector<size_t> BackendDevicesOf(const std::vector<cl_device_id>& devices, cl_platform_id platform);
// The devices themselves, in list order.
std::vector<cl_device_id> BackendDeviceListOf(const std::vector<cl_device_id>& devices, cl_platform_id platform);
// The number of loaded backends that own at least one of the devices.
size_t CountBackendsOf(const std::vector<cl_device_id>& devices);

// Entry-point bodies.
cl_program CreateProgramWithSource(CrtContext& context,
                                   cl_uint count,
                                   const char** strings,
                                   const size_t* lengths,
                                   cl_int* errcodeRet);
cl_program CreateProgramWithIL(cl_context context, const void* il, size_t length, cl_int* errcodeRet);
cl_program CreateProgramWithBinary(CrtContext& context,
                                   cl_uint numDevices,
                                   const cl_device_id* deviceList,
                                   const size_t* lengths,
                                   const unsigned char** binaries,
                                   cl_int* binaryStatus,
                                   cl_int* errcodeRet);
cl_program CreateProgramWithBuiltInKernels(cl_context context,
                                           cl_uint numDevices,
                                           const cl_device_id* deviceList,
                                           const char* kernelNames,
                                           cl_int* errcodeRet);
cl_int RetainProgram(CrtProgram& program);
cl_int ReleaseProgram(CrtProgram& program);
cl_int GetProgramInfo(CrtProgram& program, cl_program_info name, size_t size, void* value, size_t* sizeRet);
cl_int GetProgramBuildInfo(CrtProgram& program,
                           cl_device_id device,
                           cl_program_build_info name,
                           size_t size,
                           void* value,
                           size_t* sizeRet);
cl_int BuildProgram(CrtProgram& program,
                    cl_uint numDevices,
                    const cl_device_id* deviceList,
                    const char* options,
                    CrtBuildNotify notify,
                    void* userData);
cl_int CompileProgram(cl_program program,
                      cl_uint numDevices,
                      const cl_device_id* deviceList,
                      const char* options,
                      cl_uint numHeaders,
                      const cl_program* headers,
                      const char** headerNames,
                      CrtBuildNotify notify,
                      void* userData);
cl_program LinkProgram(cl_context context,
                       cl_uint numDevices,
                       const cl_device_id* deviceList,
                       const char* options,
                       cl_uint numInputs,
                       const cl_program* inputs,
                       CrtBuildNotify notify,
                       void* userData,
                       cl_int* errcodeRet);
