// vtxsim --serial: a pseudo-terminal on which the "++" gateway is served, as
// a USB "++" controller appears to its host (a tty such as /dev/ttyUSB0).
#ifndef VTX_TOOLS_VTXSIM_SERIAL_PORT_H
#define VTX_TOOLS_VTXSIM_SERIAL_PORT_H

#include <string>

namespace vtxsim {

struct SerialPort {
    int master = -1;    // the simulator's end, owned by the gateway connection served on it
    int keepOpen = -1;  // the slave, held open so that hosts may come and go
    std::string path;   // the slave's path, which hosts open
};

// Opens a pseudo-terminal in raw mode (no echo: a host's commands must not
// come back to it, nor the replies to the gateway). False with the reason on
// stderr when the system has none to give.
bool openSerialPort(SerialPort *port);

// Closes the slave end held open (the master is closed with its connection).
void closeSerialPort(SerialPort *port);

}  // namespace vtxsim

#endif
