// A host of the bundled VISA for the trace tests: a few traced operations,
// then "done" on standard output and exit code 0. The test chooses the trace
// destination (VTX_VISA_TRACE) and what standard error is.
#include <cstdio>

#include "platform/visa.h"

int main() {
    ViSession rm = VI_NULL;
    if (viOpenDefaultRM(&rm) < VI_SUCCESS) return 3;
    for (int i = 0; i < 5; ++i) {
        ViSession vi = VI_NULL;
        viOpen(rm, "NOT-A-RESOURCE", VI_NO_LOCK, 0, &vi);
    }
    viClose(rm);
    std::printf("done\n");
    return 0;
}
