// System facts on Windows: the Khronos ICD loader's registry key and OCL_ICD_FILENAMES, the
// library search order and the debugger pipes of other processes.
#include <windows.h>

#include <cstdlib>

#include "diagnose_os.h"

namespace diagnose {

namespace {

// Answers the same questions on Windows through the registry, the environment and the file API.
// ReadIcdRegistration takes the values of the vendors key first and then appends the names in
// OCL_ICD_FILENAMES, so both end up in one list of IcdFile records. A disabled or mistyped value
// stays in that list with its reason instead of being dropped. The functions share no state, and a
// failed system call shows as an empty result or as m_sourceError.
const char kVendorsKey[] = "SOFTWARE\\Khronos\\OpenCL\\Vendors";
const char kPipePrefix[] = "VALMO_API_DBG_PIPE_";

std::string Env(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// The loader's registry values: each value's name is a DLL path, enabled when its DWORD data is 0.
void ReadVendorsKey(IcdRegistration& icd)
{
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorsKey, 0, KEY_READ, &key);
    icd.m_sourceFound = opened == ERROR_SUCCESS;
    if (!icd.m_sourceFound) {
        icd.m_sourceError = "error " + std::to_string(opened) + (opened == ERROR_FILE_NOT_FOUND ? ": no such key" : "");
        // The key was not opened, so there is nothing to close on this path.
        return;
    }
    for (DWORD index = 0;; ++index) {
        char name[1024] = {};
        // The call overwrites both sizes with the lengths it found, so they are set anew for each
        // value.
        DWORD nameSize = sizeof(name);
        DWORD type = 0;
        DWORD data = 0;
        DWORD dataSize = sizeof(data);
        const LSTATUS status =
            RegEnumValueA(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // ERROR_MORE_DATA is let through so that a value with more than four bytes of data, such
        // as a long string, is still listed and then refused by its type. Other errors end the
        // listing and keep what was gathered.
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
        IcdFile file;
        file.m_file = std::string("HKEY_LOCAL_MACHINE\\") + kVendorsKey + "\\" + name;
        file.m_library = name;
        // The type is tested first because data means something only for a REG_DWORD. A DWORD of 0
        // matches neither branch and keeps m_read at its default of true.
        if (type != REG_DWORD) {
            file.m_read = false;
            file.m_notRead = "the value is not a REG_DWORD";
        } else if (data != 0) {
            file.m_read = false;
            file.m_notRead = "the value's data is " + std::to_string(data) + ", and the loader reads only 0";
        }
        icd.m_files.push_back(file);
    }
    RegCloseKey(key);
}

}  // namespace

std::string RuntimeFileName()
{
    return "valmo_opencl64.dll";
}

std::string ThisProgramPath()
{
    char name[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    // A path that does not fit makes the call return the buffer size, so length < MAX_PATH turns a
    // cut-off path into "".
    return length != 0 && length < MAX_PATH ? std::string(name, length) : std::string();
}

IcdRegistration ReadIcdRegistration()
{
    IcdRegistration icd;
    icd.m_loader = "Khronos ICD loader";
    icd.m_mode = "registry";
    icd.m_source = std::string("HKEY_LOCAL_MACHINE\\") + kVendorsKey;
    icd.m_from = "default";
    // m_sourceFound speaks for the key alone; names from the variable below are added even when
    // the key is missing.
    ReadVendorsKey(icd);
    // Libraries the loader also takes from OCL_ICD_FILENAMES, separated by ';'.
    const std::string names = Env("OCL_ICD_FILENAMES");
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        // Empty pieces are skipped: "a.dll;;b.dll" gives two records. The last piece ends at
        // names.size(), which puts start one past it and ends the loop. m_from changes only once a
        // real name was found.
        if (end > start) {
            IcdFile file;
            file.m_file = "OCL_ICD_FILENAMES";
            file.m_library = names.substr(start, end - start);
            icd.m_files.push_back(file);
            icd.m_from = "default and OCL_ICD_FILENAMES";
        }
        start = end + 1;
    }
    return icd;
}

std::string RegistrySourceFrom()
{
    return "HKEY_LOCAL_MACHINE";
}

// The order of the entries is the search order shown to the reader. The last two are descriptions,
// not paths.
std::vector<std::string> LibrarySearchDirectories()
{
    std::vector<std::string> directories;
    const std::string program = ThisProgramPath();
    directories.push_back(DirectoryOf(program));
    char system[MAX_PATH] = {};
    if (GetSystemDirectoryA(system, MAX_PATH) != 0) directories.push_back(system);
    char windows[MAX_PATH] = {};
    if (GetWindowsDirectoryA(windows, MAX_PATH) != 0) directories.push_back(windows);
    directories.push_back("the current directory");
    directories.push_back("the directories of PATH");
    return directories;
}

std::vector<std::string> OtherDebuggerPipes(uint32_t processId)
{
    std::vector<std::string> pipes;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA("\\\\.\\pipe\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return pipes;
    const std::string own = kPipePrefix + std::to_string(processId);
    // FindFirstFileA has already delivered an entry, so the body runs before the first
    // FindNextFileA.
    do {
        const std::string name = found.cFileName;
        // For process 12 the name ending in "_12" is left out, while "_123" is kept.
        if (name.compare(0, sizeof(kPipePrefix) - 1, kPipePrefix) == 0 && name != own) {
            pipes.push_back("\\\\.\\pipe\\" + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return pipes;
}

// For a library already in memory this raises its reference count; one that is not gets loaded.
void KeepLoaded(const std::string& file)
{
    // The reference is never given back: the library stays until the process ends.
    if (!file.empty()) LoadLibraryExA(file.c_str(), nullptr, 0);
}

bool IsDirectory(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string DirectoryOf(const std::string& path)
{
    // Windows accepts both separators, even mixed: "C:\ocl/bin\a.dll" gives "C:\ocl/bin".
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string FileOf(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace diagnose
