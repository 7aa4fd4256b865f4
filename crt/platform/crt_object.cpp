#include "crt/platform/crt_object.h"

#include "crt/platform/crt_globals.h"

uint32_t CrtObject::Retain()
{
    return static_cast<uint32_t>(m_userRefs.fetch_add(1, std::memory_order_acq_rel) + 1);
}

int32_t CrtObject::Release()
{
    const int32_t now = m_userRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now < 0) {
        // Undoes the decrement, so a surplus release leaves the count at 0 and does not drop the
        // internal reference twice.
        m_userRefs.fetch_add(1, std::memory_order_acq_rel);
        return -1;
    }
    if (now != 0) return now;
    ReleaseInternal();
    return 0;
}

uint32_t CrtObject::RetainInternal()
{
    return static_cast<uint32_t>(m_internalRefs.fetch_add(1, std::memory_order_acq_rel) + 1);
}

int32_t CrtObject::ReleaseInternal()
{
    const int32_t now = m_internalRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) delete this;
    return now;
}

void CrtObject::Publish()
{
    m_handleBlock.m_dispatch = Globals().m_dispatch;
    m_handleBlock.m_reserved = nullptr;
    m_handleBlock.m_object = this;
}
