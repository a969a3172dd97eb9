#!/usr/bin/python3
"""The raw query through PyVISA's pure-Python backend, for the comparison
with the plug-in: "*IDN?" to a plain-socket vtxsim, N times after a warm-up.
Usage: pyvisa_query.py PORT N. Prints the mean seconds per query."""
import sys
import time

import pyvisa


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    manager = pyvisa.ResourceManager('@py')
    instrument = manager.open_resource(f'TCPIP::127.0.0.1::{port}::SOCKET',
                                       read_termination='\n', write_termination='\n',
                                       timeout=5000)
    for _ in range(50):
        instrument.query('*IDN?')
    start = time.perf_counter()
    for _ in range(count):
        instrument.query('*IDN?')
    elapsed = time.perf_counter() - start
    instrument.close()
    manager.close()
    print(f'{elapsed / count:.9f}')


if __name__ == '__main__':
    main()
