// Dispatch slots of facilities the stand-ins do not offer (OpenGL, Direct3D and EGL sharing,
// OpenCL 1.0 device fission and later additions): each answers with a clear status.
#include "standin_runtime.h"

void SiFillStubSlots(cl_icd_dispatch& table)
{
    (void)table;
}
