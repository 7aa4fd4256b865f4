// Unnamed auto-reset event, created unsignalled.
#pragma once

class CrtOsEvent {
public:
    CrtOsEvent();
    virtual ~CrtOsEvent();
    void Set();   // signals the event
    void Wait();  // blocks until signalled, then resets it
    // False when the OS object could not be made (Set and Wait then do nothing).
    bool Valid() const { return m_handle != nullptr; }

    CrtOsEvent(const CrtOsEvent&) = delete;
    CrtOsEvent& operator=(const CrtOsEvent&) = delete;

private:
    void* m_handle;
};
