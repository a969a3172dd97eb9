#!/usr/bin/python3
"""The raw query through PyVISA, for the comparison between PyVISA's
backends: "*IDN?" to vtxsim through the pure-Python backend (@py) and through
a VISA library given by path (libvtxvisa.so through PyVISA's ctypes wrapper),
both open at once in this one process and measured in alternation: ROUNDS
rounds of N queries on each backend in turn, after a warm-up. Both sides run
with TCP_NODELAY, as libvtxvisa.so always does: @py's connection (its socket,
or its VXI-11 core channel's) gets it here, since @py sets none and does not
take the VISA attribute.
Usage: pyvisa_query.py RESOURCE ROUNDS N LIBRARY
Prints two lines, "@py SECONDS" and "library SECONDS": the median of each
backend's round means, in seconds per query."""
import socket
import statistics
import sys
import time

import pyvisa


def set_nodelay(instrument):
    """TCP_NODELAY on @py's connection: its socket, or its VXI-11 RPC client's."""
    interface = instrument.visalib.sessions[instrument.session].interface
    connection = interface if isinstance(interface, socket.socket) else interface.sock
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


def open_instrument(manager, resource):
    return manager.open_resource(resource, read_termination='\n', write_termination='\n',
                                 timeout=5000)


def round_mean(instrument, count):
    start = time.perf_counter()
    for _ in range(count):
        instrument.query('*IDN?')
    return (time.perf_counter() - start) / count


def main():
    resource, rounds, count, library = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    managers = {'@py': pyvisa.ResourceManager('@py'), 'library': pyvisa.ResourceManager(library)}
    instruments = {name: open_instrument(m, resource) for name, m in managers.items()}
    set_nodelay(instruments['@py'])
    for instrument in instruments.values():
        round_mean(instrument, 50)
    means = {name: [] for name in instruments}
    for _ in range(rounds):
        for name, instrument in instruments.items():
            means[name].append(round_mean(instrument, count))
    for name, instrument in instruments.items():
        instrument.close()
        managers[name].close()
        print(f'{name} {statistics.median(means[name]):.9f}')


if __name__ == '__main__':
    main()
