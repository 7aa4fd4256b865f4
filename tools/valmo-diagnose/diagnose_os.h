// What valmo-diagnose asks the system, beside the runtime's own code: the ICD loader's
// registration, the library search, files and the debugger pipes of other processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diagnose_report.h"

namespace diagnose {

// The runtime's file name: "libvalmo_opencl.so" or "valmo_opencl64.dll".
std::string RuntimeFileName();
// The full path of this program.
std::string ThisProgramPath();
// The registration the system's ICD loader reads, without loading anything.
IcdRegistration ReadIcdRegistration();
// How the registry source was chosen ("VALMO_REGISTRY_FILE", "default", "HKEY_LOCAL_MACHINE").
std::string RegistrySourceFrom();
// Directories the system searches, in order, for a library loaded by bare name from this program.
std::vector<std::string> LibrarySearchDirectories();
// Debugger pipes served for processes other than `processId`.
std::vector<std::string> OtherDebuggerPipes(uint32_t processId);
// Keeps a library the runtime loaded in memory until the process ends.
void KeepLoaded(const std::string& file);

bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);
// The directory part of a path ("" without a separator) and the file part.
std::string DirectoryOf(const std::string& path);
std::string FileOf(const std::string& path);

}  // namespace diagnose
