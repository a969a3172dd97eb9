#include "tools/vtxsim/serial_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vtxsim {

bool openSerialPort(SerialPort *port) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const char *name =
        master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    int slave = name ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    termios t{};
    if (slave < 0 || tcgetattr(slave, &t) != 0) {
        std::fprintf(stderr, "vtxsim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        return false;
    }
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    port->master = master;
    port->keepOpen = slave;
    port->path = name;
    return true;
}

void closeSerialPort(SerialPort *port) {
    if (port->keepOpen >= 0) close(port->keepOpen);
    port->keepOpen = -1;
}

}  // namespace vtxsim
