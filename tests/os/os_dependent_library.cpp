// A probe DLL that imports a function from another DLL of its own directory.
extern "C" __declspec(dllimport) int OsDependencyValue();

extern "C" __declspec(dllexport) int OsProbeValue()
{
    return OsDependencyValue() + 1;
}
