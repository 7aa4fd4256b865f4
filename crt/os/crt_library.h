// A loaded backend library. Each successful load is matched by exactly one free.
#pragma once

#include <string>

class CrtLibrary {
public:
    CrtLibrary() = default;
    virtual ~CrtLibrary();  // frees a module that is still held

    // 0 success, 1 failure. Refuses (1) while a module is held. An entry with a slash
    // (or, on Windows, a backslash) is loaded as a path, with its dependencies searched
    // in its own directory; a bare name goes through the system's search order.
    int Load(const std::string& entry);
    // 0 success, 1 failure: loads entry from the directory of the runtime library itself.
    int LoadBesideRuntime(const std::string& entry);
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
