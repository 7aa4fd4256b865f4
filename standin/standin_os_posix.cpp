// POSIX services of the stand-in backends.
#include "standin_os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

// Library loading, symbol lookup and log-file writing over plain POSIX calls; a failed load or
// lookup gives null, and a file that can't be opened is silently skipped.
void* SiOsLoadLibrary(const char* name)
{
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* SiOsSymbol(void* library, const char* name)
{
    // glibc defines RTLD_DEFAULT as a null handle, so without this test a failed load would search
    // the whole process.
    return library ? dlsym(library, name) : nullptr;
}

void SiOsAppendLine(const char* path, const char* line, size_t length)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line, length);
    (void)written;
    close(fd);
}

void SiOsTruncateFile(const char* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void SiOsPinLibrary()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&SiOsPinLibrary), &info) == 0 || !info.dli_fname) return;
    // A further reference that is never dropped, and the library may no longer be unloaded.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
