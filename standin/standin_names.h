// Names of the calls a stand-in counts, as its call log and <P>FAIL spell them: a dispatch slot
// by its OpenCL function name, a BackendExtensionTable entry by its function name, or `ext<N>`
// for an entry without a function.
#pragma once

#include <string>

std::string SiCallName(bool extension, int number);

// The dispatch slot (extension false) or extension entry a function name denotes; false when
// no slot or entry has that name.
bool SiFindCall(const std::string& name, bool& extension, int& number);
