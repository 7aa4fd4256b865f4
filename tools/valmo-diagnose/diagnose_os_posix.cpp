// System facts on POSIX: ocl-icd's vendors directory, the dynamic linker's search path and
// the debugger sockets in the temporary directory.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "diagnose_os.h"

namespace diagnose {

namespace {

// Answers the POSIX side of the report from environment variables, directory listings and the
// dynamic linker's own tables. ReadIcdRegistration picks one source from the environment, and
// ReadDirectory and ReadIcdFile turn what lies there into IcdFile records; whether a named library
// loads is left open in them. SortedEntries serves the registration and the pipe search alike. A
// failure comes back as text in a field or as an empty result, so a caller has to look at those
// before using the rest.
const char kDefaultVendors[] = "/etc/OpenCL/vendors";
const char kPipePrefix[] = "VALMO_API_DBG_PIPE_";

// An unset variable and one set to nothing both give "", so callers treat them alike.
std::string Env(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// The size test has to come first: for "a" and ".icd" the unsigned 1 - 4 would wrap to a huge
// offset.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ocl-icd reads the files whose name ends in ".icd" and has at least one character before it.
bool LoaderReadsName(const std::string& name)
{
    // Five is the four characters of ".icd" plus one: "a.icd" passes, ".icd" alone does not.
    return name.size() >= 5 && EndsWith(name, ".icd");
}

// Case is ignored here but not in LoaderReadsName: "Valmo.ICD" matches here and fails there, so
// ReadDirectory can report it as left unread.
bool MentionsValmo(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(tolower(c)); });
    return lower.find("valmo") != std::string::npos;
}

// The library an .icd file names: its first line, one trailing line feed removed, as
// ocl-icd reads it (a carriage return stays part of the name).
IcdFile ReadIcdFile(const std::string& path)
{
    IcdFile file;
    file.m_file = path;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in) {
        file.m_read = false;
        file.m_notRead = std::string("it cannot be opened: ") + strerror(errno);
        return file;
    }
    std::string line;
    // getline also succeeds on a last line without a line feed, so this branch needs a read that
    // gave no characters. A file that begins with a line feed passes with an empty m_library.
    if (!std::getline(in, line) && line.empty()) {
        file.m_read = false;
        file.m_notRead = "it is empty";
        return file;
    }
    file.m_library = line;
    return file;
}

// Sets error only when the directory cannot be opened; an empty directory gives no names and
// leaves error alone, which is how callers tell the two apart. readdir promises no order, so
// sorting keeps reports comparable between runs.
std::vector<std::string> SortedEntries(const std::string& directory, std::string& error)
{
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        error = strerror(errno);
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Needs m_source set beforehand and appends to m_files.
void ReadDirectory(IcdRegistration& icd)
{
    std::string error;
    const std::vector<std::string> names = SortedEntries(icd.m_source, error);
    icd.m_sourceFound = error.empty();
    icd.m_sourceError = error;
    for (const std::string& name : names) {
        const std::string path = icd.m_source + "/" + name;
        if (LoaderReadsName(name)) {
            icd.m_files.push_back(ReadIcdFile(path));
        } else if (MentionsValmo(name)) {
            // A file such as "valmo.icd.bak" is listed with a reason, since a misnamed
            // registration is easily overlooked; "notes.txt" is dropped silently.
            IcdFile file;
            file.m_file = path;
            file.m_read = false;
            file.m_notRead = "the loader reads only files whose name ends in .icd";
            icd.m_files.push_back(file);
        }
    }
}

}  // namespace

std::string RuntimeFileName()
{
    return "libvalmo_opencl.so";
}

std::string ThisProgramPath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length; a
    // failure gives -1 and thus "".
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

IcdRegistration ReadIcdRegistration()
{
    IcdRegistration icd;
    icd.m_loader = "ocl-icd";
    // Any non-empty value switches the requirement off, even "0".
    icd.m_requiresKhrIcd = Env("OCL_ICD_ASSUME_ICD_EXTENSION").empty();
    std::string vendorPath = Env("OPENCL_VENDOR_PATH");
    const bool vendorPathSet = !vendorPath.empty();
    if (!vendorPathSet) vendorPath = kDefaultVendors;
    const std::string vendors = Env("OCL_ICD_VENDORS");
    if (vendors.empty()) {
        icd.m_mode = "directory";
        icd.m_source = vendorPath;
        icd.m_from = vendorPathSet ? "OPENCL_VENDOR_PATH" : "default";
        ReadDirectory(icd);
        return icd;
    }
    icd.m_from = "OCL_ICD_VENDORS";
    // Tested before the name, so a directory called "x.icd" is read as a directory.
    if (IsDirectory(vendors)) {
        icd.m_mode = "directory";
        icd.m_source = vendors;
        ReadDirectory(icd);
    } else if (LoaderReadsName(vendors)) {
        icd.m_mode = "icd-file";
        // A bare .icd name is first looked for in the vendors directory.
        std::string path = vendors;
        // With the default directory, "valmo.icd" becomes "/etc/OpenCL/vendors/valmo.icd" if that
        // file exists; otherwise the value stays as given, relative to the current directory.
        if (vendors.find('/') == std::string::npos && IsFile(vendorPath + "/" + vendors)) {
            path = vendorPath + "/" + vendors;
        }
        icd.m_source = path;
        icd.m_sourceFound = IsFile(path);
        if (!icd.m_sourceFound) icd.m_sourceError = "no such file";
        if (icd.m_sourceFound) icd.m_files.push_back(ReadIcdFile(path));
    } else {
        icd.m_mode = "library";
        icd.m_source = vendors;
        // Any other value is taken as a library name, so there is no source to look up and the one
        // record stands for the variable itself.
        icd.m_sourceFound = true;
        IcdFile file;
        file.m_file = "OCL_ICD_VENDORS";
        file.m_library = vendors;
        icd.m_files.push_back(file);
    }
    // Registrations in the vendors directory that this setting leaves unread.
    std::string error;
    // A vendors directory that cannot be opened gives no names, so error needs no check. The match
    // is on the library named inside the file: "10.icd" counts if it names libvalmo_opencl.so.
    for (const std::string& name : SortedEntries(vendorPath, error)) {
        const std::string path = vendorPath + "/" + name;
        if (LoaderReadsName(name) && path != icd.m_source && MentionsValmo(ReadIcdFile(path).m_library)) {
            icd.m_unread.push_back(path);
        }
    }
    return icd;
}

std::string RegistrySourceFrom()
{
    return Env("VALMO_REGISTRY_FILE").empty() ? "default" : "VALMO_REGISTRY_FILE";
}

std::vector<std::string> LibrarySearchDirectories()
{
    std::vector<std::string> directories;
    void* self = dlopen(nullptr, RTLD_NOW);
    if (self == nullptr) return directories;
    Dl_serinfo size{};
    // The first call fills in the size and entry count; the second expects both in the buffer's
    // header, hence the copy of size into it.
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<char> buffer(size.dls_size);
        Dl_serinfo* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        *info = size;
        if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            // The names point into buffer, so they are copied into strings before it goes out of
            // scope.
            for (unsigned int i = 0; i < info->dls_cnt; ++i) directories.push_back(info->dls_serpath[i].dls_name);
        }
    }
    dlclose(self);
    // This last entry is text for the reader, not a path to open.
    directories.push_back("the system's library cache (ldconfig, /etc/ld.so.conf)");
    return directories;
}

std::vector<std::string> OtherDebuggerPipes(uint32_t processId)
{
    std::string directory = Env("TMPDIR");
    if (directory.empty()) directory = "/tmp";
    std::string error;
    std::vector<std::string> pipes;
    const std::string own = kPipePrefix + std::to_string(processId);
    for (const std::string& name : SortedEntries(directory, error)) {
        // The whole name is compared with our own: for process 12, "VALMO_API_DBG_PIPE_123" is
        // still listed. The - 1 leaves out the array's terminating null.
        if (name.compare(0, sizeof(kPipePrefix) - 1, kPipePrefix) == 0 && name != own) {
            pipes.push_back(directory + "/" + name);
        }
    }
    return pipes;
}

// RTLD_NOLOAD adds a reference to a library already in memory and loads nothing, so this must be
// called while the runtime still holds the library.
void KeepLoaded(const std::string& file)
{
    // The handle is never closed: the library stays until the process ends.
    if (!file.empty()) dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for whatever exists and is not a directory, sockets and devices included; a missing path is
// neither file nor directory.
bool IsFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "/usr/lib/a.so" gives "/usr/lib"; "/a.so" keeps its one slash and gives "/", not the "" that
    // means no separator.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string FileOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace diagnose
