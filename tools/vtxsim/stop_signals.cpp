// The signalfd that ends the simulator's servers.
#include "tools/vtxsim/stop_signals.h"

#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace vtxsim {

int watchStopSignals() {
    // A disposition of "ignore" inherited from the parent would discard the
    // signals before the signalfd sees them.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    const int fd = sigprocmask(SIG_BLOCK, &set, nullptr) == 0
                       ? signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC)
                       : -1;
    if (fd < 0)
        std::fprintf(stderr, "vtxsim: cannot watch for stop signals: %s\n", std::strerror(errno));
    return fd;
}

}  // namespace vtxsim
