// Unnamed auto-reset event, created unsignalled.
#pragma once

class CrtOsEvent {
public:
    CrtOsEvent();
    virtual ~CrtOsEvent();
    void Set();   // signals the event
    void Wait();  // blocks until signalled, then resets it

    CrtOsEvent(const CrtOsEvent&) = delete;
    CrtOsEvent& operator=(const CrtOsEvent&) = delete;

private:
    void* m_handle;
};
