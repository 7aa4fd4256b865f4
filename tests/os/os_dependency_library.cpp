// The dependency of os_dependent_library.cpp.
extern "C" __declspec(dllexport) int OsDependencyValue()
{
    return 30;
}
