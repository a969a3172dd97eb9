// A pseudo-terminal in raw mode for the tests' own serial peers: the master
// end (non-blocking), and the path of the slave that the library opens.
#ifndef VTX_TESTS_SUPPORT_RAW_PTY_H
#define VTX_TESTS_SUPPORT_RAW_PTY_H

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vtxtest {

// The master's descriptor, -1 when none could be made; *slavePath receives
// the slave's path. The slave is set raw (no echo, no line editing, no
// translation), so that bytes pass as they are.
inline int openRawPty(std::string *slavePath) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        return -1;
    }
    *slavePath = ptsname(master);
    const int slave = open(slavePath->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);
    return master;
}

}  // namespace vtxtest

#endif
