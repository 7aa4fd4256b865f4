// Pipes: the packet geometry; the store and the backend pipes come with their creation.

#include "crt/memory/crt_mem_object.h"

CrtPipe::CrtPipe(cl_uint packetSize, cl_uint maxPackets, cl_mem_flags flags, CrtContext* context)
    : CrtMemObject(context, flags, nullptr, 0),
      m_packetSize(packetSize),
      m_maxPackets(maxPackets)
{
    AddKind(kCrtKindPipe);
}
