// The library's BackendExtensionTable.
#include "standin_runtime.h"

namespace {

cl_int CL_API_CALL NoEntry()
{
    return CL_INVALID_OPERATION;
}

struct ExtensionTable {
    void* m_entries[kSiExtensionCount];
    ExtensionTable()
    {
        for (void*& entry : m_entries)
            entry = reinterpret_cast<void*>(&NoEntry);
    }
};

ExtensionTable g_extensions;

}  // namespace

void* SiExtensionTable()
{
    return &g_extensions;
}
