// A library in the place of the CPU backend that exports no "clGetExtensionFunctionAddress".
extern "C" __attribute__((visibility("default"))) int NotAnOpenClRuntime()
{
    return 1;
}
