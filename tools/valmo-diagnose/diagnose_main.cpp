// valmo-diagnose: explains what the Valmo(R) OpenCL platform sees on this system, step by
// step, and whether applications would see the platform with at least one device.
//
// Usage: valmo-diagnose [--json]
// Exit status 0 only when the platform would appear with at least one device.
#include <cstdio>
#include <cstring>
#include <string>

#include "diagnose_report.h"

int main(int argc, char** argv)
{
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: valmo-diagnose [--json]\n"
                        "Explains what the Valmo(R) OpenCL platform sees: the ICD registration, the debugger pipe,\n"
                        "the registry, each backend and the devices applications get. Exit status 0 only when the\n"
                        "platform would appear with at least one device; --json prints the same as one document.\n");
            return 0;
        } else {
            std::fprintf(stderr, "valmo-diagnose: unknown argument %s (try --help)\n", argv[i]);
            return 2;
        }
    }
    diagnose::Report report;
    diagnose::Collect(report);
    diagnose::Explain(report);
    const std::string text = json ? diagnose::JsonReport(report) : diagnose::TextReport(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return report.m_exitStatus;
}
