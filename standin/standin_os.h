// Operating-system services of the stand-in backends: library loading and the call-log file.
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
