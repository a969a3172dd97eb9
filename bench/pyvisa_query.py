#!/usr/bin/python3
"""The raw query through PyVISA, for the comparison with the plug-in and
between PyVISA's backends: "*IDN?" to a plain-socket vtxsim, N times after a
warm-up, through the pure-Python backend (@py, the default) or through a VISA
library given by path (libvtxvisa.so through PyVISA's ctypes wrapper).
Usage: pyvisa_query.py PORT N [BACKEND]. Prints the median seconds per query."""
import statistics
import sys
import time

import pyvisa


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    backend = sys.argv[3] if len(sys.argv) > 3 else '@py'
    manager = pyvisa.ResourceManager(backend)
    instrument = manager.open_resource(f'TCPIP::127.0.0.1::{port}::SOCKET',
                                       read_termination='\n', write_termination='\n',
                                       timeout=5000)
    for _ in range(50):
        instrument.query('*IDN?')
    times = []
    for _ in range(count):
        start = time.perf_counter()
        instrument.query('*IDN?')
        times.append(time.perf_counter() - start)
    instrument.close()
    manager.close()
    print(f'{statistics.median(times):.9f}')


if __name__ == '__main__':
    main()
