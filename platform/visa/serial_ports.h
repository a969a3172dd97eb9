// The serial ports of this machine that viFindRsrc lists: those that exist
// as hardware and that this process may open, found without opening them
// (opening a port raises its modem lines, which resets some instruments).
#ifndef VTX_PLATFORM_VISA_SERIAL_PORTS_H
#define VTX_PLATFORM_VISA_SERIAL_PORTS_H

#include <string>
#include <vector>

// The ASRL resource names of the serial devices in `devDir` ("/dev") that
// sysfs (`sysTtyDir`, "/sys/class/tty") backs with a device, whose UART is
// known when the port says its type (a built-in port without one is a
// placeholder), and that are character devices this process may read and
// write: ASRL<n+1>::INSTR for /dev/ttyS<n>, ASRL<path>::INSTR for the rest
// (USB adapters, CDC-ACM instruments). Sorted by name.
std::vector<std::string> vtxvisa_serial_ports(const std::string &devDir,
                                              const std::string &sysTtyDir);

#endif
