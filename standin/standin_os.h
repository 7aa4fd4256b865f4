// Operating-system services of the stand-in backends: library loading, the call-log file and
// keeping the stand-in itself loaded.
#pragma once

#include <cstddef>

// Loads a library by path or file name with local symbol binding; NULL on failure.
void* SiOsLoadLibrary(const char* name);
// Address of an export of a loaded library, or NULL.
void* SiOsSymbol(void* library, const char* name);
// Appends one line to a file in a single write, creating the file when missing.
void SiOsAppendLine(const char* path, const char* line, size_t length);
// Empties a file (creates it when missing).
void SiOsTruncateFile(const char* path);
// Keeps the stand-in library loaded until the process ends (its threads may run after the
// last unload of whoever loaded it).
void SiOsPinLibrary();
