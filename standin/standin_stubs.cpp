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
void* CL_API_CALL HandleStub7(void* first, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, cl_int* errcodeRet)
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

void SiFillStubSlots(cl_icd_dispatch& table)
{
#define SI_STATUS_STUB(name, status) Put(table.name, &StatusStub<SI_SLOT(name), status>);
#define SI_HANDLE_STUB(name, args, status) Put(table.name, &HandleStub##args<SI_SLOT(name), status>);
#include "standin_stubs.inc"
}
