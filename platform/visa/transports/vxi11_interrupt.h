// The VXI-11 interrupt channel's server: the RPC server (DEVICE_INTR,
// device_intr_srq) that a device calls to tell a link of a service request.
// One server for the library, on a thread of its own, running while some
// link has service requests enabled; it listens on the local address of
// each such link's core connection (so on loopback for a device there), and
// takes calls only from the hosts of the devices that have a link
// registered, each only for its own links.
#ifndef VTX_PLATFORM_VISA_TRANSPORTS_VXI11_INTERRUPT_H
#define VTX_PLATFORM_VISA_TRANSPORTS_VXI11_INTERRUPT_H

#include <cstdint>

#include "platform/visa/transports/transport.h"

// Where a device is to send device_intr_srq: create_intr_chan's hostAddr
// (an IPv4 address in host order) and hostPort, and the handle that names
// the link in device_enable_srq.
struct VtxIntrChannel {
    std::uint32_t hostAddr;
    std::uint16_t hostPort;
    std::uint32_t handle;
};

// Registers the session `who` of the link whose core connection is `coreFd`
// (starting the server, or a listener on a new local address, as need be):
// a call of device_intr_srq from the device's host with the handle given in
// *channel then calls notify(who, -1). VI_ERROR_NSUP_OPER for a connection
// that is not IPv4; VI_ERROR_SYSTEM_ERROR when no listener or thread can be
// made.
ViStatus vtx_vxi11_intr_register(int coreFd, VtxSrqNotify notify, ViSession who,
                                 VtxIntrChannel *channel);

// Forgets the registration of `handle`; the last one stops the server (and
// waits for its thread). Never fails.
void vtx_vxi11_intr_unregister(std::uint32_t handle);

#endif
