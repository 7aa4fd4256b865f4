// A loaded backend library. Each successful load is matched by exactly one free.
#pragma once

#include <string>

// What one load tried, for a program that explains discovery (see crt_observer.h).
struct CrtLoadReport {
    std::string m_path;   // the name or full path handed to the system's loader
    std::string m_error;  // the system's own text when the load failed
    std::string m_file;   // the file the system loaded
};

class CrtLibrary {
public:
    CrtLibrary() = default;
    virtual ~CrtLibrary();  // frees a module that is still held

    // 0 success, 1 failure. Refuses (1) while a module is held. An entry with a slash
    // (or, on Windows, a backslash) is loaded as a path, with its dependencies searched
    // in its own directory; a bare name goes through the system's search order.
    // A report, when given, receives what was tried and why it failed.
    int Load(const std::string& entry, CrtLoadReport* report = nullptr);
    // 0 success, 1 failure: loads entry from the directory of the runtime library itself.
    int LoadBesideRuntime(const std::string& entry, CrtLoadReport* report = nullptr);
    // Address of an export, or NULL (also when nothing is loaded).
    void* GetSymbol(const char* name) const;
    // Frees the held module once and forgets it.
    void Unload();
    bool IsLoaded() const { return m_module != nullptr; }

    CrtLibrary(const CrtLibrary&) = delete;
    CrtLibrary& operator=(const CrtLibrary&) = delete;

private:
    void* m_module = nullptr;
};

// Full path of the runtime library's own file (not the host program), or "" when unknown.
std::string RuntimeModulePath();
