#!/usr/bin/python3
"""Turns the JSON output of bench/run.sh into bench/RESULTS.md: every figure
as a ratio against its floor or its comparison, with the target and whether
it was met. Usage: report.py RESULTS_DIR QUERIES OPERATIONS (prints Markdown; QUERIES
raw queries and OPERATIONS voltage sets and reads ran under callgrind)."""
import datetime
import json
import os
import sys

UNIT = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}

# The open sequence, counted from the code paths (and seen in a VISA trace):
# the identity query, the default setup's two configuration writes, the
# current and voltage setpoints (each after a limit read of two queries), the
# plain 30 ms wait, and the output write, whose Vtx4000_Delay(0) waits 0.
OPEN_PAUSES_S = [('*IDN? (identity wait)', 0.010), ('CONF:SETPT 3', 0.010),
                 ('CONF:REM:SENS 1', 0.010), ('CURR?MAX', 0.010),
                 ('SOUR:CURR:PROT?', 0.010), ('SOUR:CURR 0.000', 0.010),
                 ('plain wait', 0.030), ('VOLT?MAX', 0.010),
                 ('SOUR:VOLT:PROT?', 0.010), ('SOUR:VOLT 0.000', 0.010),
                 ('OUTP:STOP (Vtx4000_Delay(0))', 0.0)]
OPEN_QUERIES = 5
# What the open sends, in order; report.py checks it against a VISA trace.
OPEN_COMMANDS = ['*IDN?', 'CONF:SETPT 3', 'CONF:REM:SENS 1', 'CURR?MAX', 'SOUR:CURR:PROT?',
                 'SOUR:CURR 0.000', 'VOLT?MAX', 'SOUR:VOLT:PROT?', 'SOUR:VOLT 0.000', 'OUTP:STOP']


def load(path):
    """Benchmarks of one JSON file by name prefix; None for a missing file."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return {b['name']: b for b in json.load(f)['benchmarks']}


def loaded_context(path):
    with open(path) as f:
        return json.load(f)['context']


def find(results, prefix):
    """The benchmark whose name is `prefix` or starts with `prefix/`: the
    median of its repetitions when there are several."""
    if not results:
        return None
    found = [bench for bench in results.values()
             if bench.get('run_name', bench['name']) == prefix or
             bench.get('run_name', bench['name']).startswith(prefix + '/')]
    medians = [b for b in found if b.get('aggregate_name') == 'median']
    return (medians or found or [None])[0]


def seconds(bench):
    """Real (or manual) time per iteration in seconds; None if not measured."""
    if not bench or bench.get('error_occurred'):
        return None
    return bench['real_time'] * UNIT[bench['time_unit']]


def why_missing(bench):
    if not bench:
        return 'not measured: benchmark not built or not run'
    return 'not measured: ' + bench.get('error_message', 'failed')


def cpu_description():
    """The CPU model, and whether it runs under a hypervisor (wake-up latency)."""
    model, virtual = 'unknown CPU', False
    try:
        with open('/proc/cpuinfo') as f:
            for line in f:
                if line.startswith('model name') and model == 'unknown CPU':
                    model = line.split(':', 1)[1].strip()
                if line.startswith('flags') and ' hypervisor' in line:
                    virtual = True
    except OSError:
        pass
    return model + (', virtual machine (hypervisor flag set)' if virtual else '')


def ms(value):
    return f'{value * 1e3:.3f} ms'


def us(value):
    return f'{value * 1e6:.1f} µs'


def layer_of(obj, source):
    """The layer that a callgrind cost belongs to: its library, and within the
    plug-in (which links the driver in) its source directory."""
    base = os.path.basename(obj)
    if base.startswith('libvtx4000'):
        return 'driver' if '/driver/' in source else 'plug-in'
    for prefix, layer in (('libvtxivi', 'engine'), ('libvtxvisa', 'VISA'), ('libc.', 'libc'),
                          ('libstdc++', 'libstdc++'), ('ld-linux', 'dynamic loader')):
        if base.startswith(prefix):
            return layer
    # The driver-stack benchmark links the driver and the engine in.
    for directory, layer in (('/driver/', 'driver'), ('/platform/engine/', 'engine')):
        if directory in source:
            return layer
    return 'benchmark client' if base.startswith('vtx_') else base


def short_function(name):
    """A callgrind function name without its parameters, clones and symbol version."""
    name = name.replace('(anonymous namespace)::', '')
    depth, cut = 0, len(name)
    for i, c in enumerate(name):
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif c == '(' and depth == 0 and i > 0:
            cut = i
            break
    name = name[:cut].split('@@')[0].split(' [clone')[0]
    return name.replace('std::__cxx11::basic_string<char, std::char_traits<char>, '
                        'std::allocator<char> >', 'std::string')


def verdict(ok):
    return 'met' if ok else 'not met'


class Report:
    def __init__(self, directory, queries, operations):
        self.plugin = load(os.path.join(directory, 'plugin.json'))
        self.pinned = load(os.path.join(directory, 'plugin_pinned.json'))
        self.engine = load(os.path.join(directory, 'engine.json'))
        self.driver = load(os.path.join(directory, 'driver_socket.json'))
        self.driver_pinned = load(os.path.join(directory, 'driver_socket_pinned.json'))
        self.endless = load(os.path.join(directory, 'endless.json'))
        self.directory = directory
        self.queries = queries
        self.operations = operations
        self.lines = []
        self.profiles = {}
        # (target, figure, verdict) of every target, for the summary at the top.
        self.summary = []

    def target(self, label, figure, ok):
        self.summary.append((label, figure, verdict(ok) if ok is not None else 'not measured'))

    def out(self, text=''):
        self.lines.append(text)

    def header(self):
        context = loaded_context(os.path.join(self.directory, 'plugin.json')) if self.plugin else {}
        self.out('# Benchmark results')
        self.out()
        started = context.get('date') or f'{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%dT%H:%M}'
        load = self.load_average()
        self.out(f'- Date: {started[:16].replace("T", " ")} UTC (start of the run)')
        self.out(f'- Machine: {os.cpu_count()} cores (nproc), {cpu_description()}; load average '
                 f'{load:.2f} at the start (other builds and tests may share the machine)')
        if context:
            self.out(f'- {context.get("mhz_per_cpu", "?")} MHz per CPU (as Google Benchmark reports it); '
                     f'build type of the tree: RelWithDebInfo (-O2)')
        if context.get('library_build_type') == 'debug':
            self.out('- Debian\'s libbenchmark reports itself built as DEBUG; that concerns the '
                     'timing loop\'s own overhead (nanoseconds), not the code measured.')
        self.out('- Produced by `bench/run.sh`; the raw figures are in '
                 '`<build>/bench-results/*.json`. Each figure is the median of 5 repetitions. '
                 'Ratios are measured / floor (or / comparison).')
        self.out()

    def load_average(self):
        """The one-minute load average at the start of the run."""
        context = loaded_context(os.path.join(self.directory, 'plugin.json')) if self.plugin else {}
        return context.get('load_avg', [os.getloadavg()[0]])[0]

    def percentiles(self, bench, prefix=''):
        """'p50 / p90 / p99' of a row's samples in µs, or '' when not counted."""
        keys = [f'{prefix}p{n}_us' for n in (50, 90, 99)]
        if not bench or bench.get('error_occurred') or any(k not in bench for k in keys):
            return ''
        return ' / '.join(f'{bench[k]:.1f}' for k in keys) + ' µs'

    def round_trips(self):
        """The bare client's round trips on both servers; returns their medians in seconds."""
        self.out('## Servers and bare round trips')
        self.out()
        self.out('Two servers answer the bare client: vtxsim, the simulated supply (plain socket, '
                 'and in gateway mode as a "++" controller), and the bare server '
                 '(`bench/bare_server.c`), which answers every line (in gateway mode every '
                 '"++read" line) with the same fixed reply at once, as the least a server can do. '
                 'The floors below are taken on the bare server; each round trip is a C socket '
                 'client sending "*IDN?" (through the gateway with "++read eoi" in the same send) '
                 'and reading the reply, 20000 times back to back.')
        self.out()
        self.out('| client | server | median | p50 / p90 / p99 of single round trips |')
        self.out('|---|---|---|---|')
        rows = [('bare C client, plain socket', 'vtxsim', 'socket'),
                ('bare C client, plain socket', 'bare server', 'bare_socket'),
                ('bare C client, gateway, one send', 'vtxsim', 'gateway'),
                ('bare C client, gateway, one send', 'bare server', 'bare_gateway')]
        medians = {}
        for label, server, mode in rows:
            bench = find(self.plugin, f'BM_BareRoundTrip/{mode}')
            value = seconds(bench)
            medians[mode] = value
            self.out(f'| {label} | {server} | {us(value) if value else why_missing(bench)} | '
                     f'{self.percentiles(bench)} |')
        self.out()
        bench = find(self.plugin, 'BM_RawQueryInterleaved')
        parts, over = [], []
        for label, mode, top, bottom in (('plain socket', 'socket', 'bare_socket', 'bare_socket_bareserver'),
                                         ('gateway', 'gateway', 'bare_gateway', 'bare_gateway_bareserver')):
            # The alternating measurement decides: both servers see the same load.
            if bench and top + '_us' in bench and bottom + '_us' in bench:
                ratio = bench[top + '_us'] / bench[bottom + '_us']
                text = f'{label} {ratio:.3f} in alternation'
                if medians.get(mode) and medians.get('bare_' + mode):
                    text += f' ({medians[mode] / medians["bare_" + mode]:.3f} back to back)'
                parts.append(text + f', {verdict(ratio <= 1.1)}')
                if ratio > 1.1:
                    over.append(f'{label} {bench[top + "_us"] - bench[bottom + "_us"]:.1f} µs '
                                f'({bench[top + "_us"]:.1f} against {bench[bottom + "_us"]:.1f} µs)')
        if parts:
            self.out('vtxsim\'s own cost per message, as its round trip over the bare server\'s '
                     '(target ≤ 1.10): ' + '; '.join(parts) + '.')
            self.out()
        if over:
            self.reasons([
                'vtxsim\'s own cost per message: ' + ', '.join(over) + ' more than the bare server '
                'per round trip, with the same client: vtxsim frames each line, parses it as a command, '
                'runs its supply model and formats its reply (and its log line, when it keeps a log); '
                'through its gateway it parses the "++" line as well and relays the reply. The bare '
                'server writes one fixed reply for every line it gets, without reading it. What would '
                'close it: a cheaper per-message path in vtxsim itself; nothing in the plug-in\'s '
                'stack.'])
        return medians

    def floors(self):
        medians = self.round_trips()
        rt_gw = medians.get('bare_gateway')
        self.out('## Open, read voltage, set voltage (plug-in, gateway mode)')
        self.out()
        self.out('The plug-in is loaded with dlopen and called by table index; vtxsim runs in gateway '
                 'mode and the bundled VISA reaches it as GPIB0. Two floors: the measured one, which '
                 'decides, is the bare C client making the same exchanges with the bare server through '
                 'its gateway (and, as a second floor, with vtxsim\'s own gateway), each after the same pause (the driver\'s own `vtx4000_pause`; a query '
                 'as a data line and a read command in two sends, as a VISA write and read must make '
                 'them), so that the wake-ups of both sides after every pause count in the floor as '
                 'they do for the plug-in; and, for reference, the sum of the pauses and back-to-back '
                 'one-send round trips on the bare server, which leaves those wake-ups out.')
        self.out()
        if rt_gw is None:
            self.out('Bare round trip: ' + why_missing(find(self.plugin, 'BM_BareRoundTrip/bare_gateway')))
            return
        pause_total = sum(p for _, p in OPEN_PAUSES_S)
        self.out(self.open_trace_check())
        self.out()
        self.out(f'Pauses of the open sequence ({pause_total * 1e3:.0f} ms in all): ' +
                 ', '.join(f'{name} {p * 1e3:.0f} ms' for name, p in OPEN_PAUSES_S) +
                 f'; {OPEN_QUERIES} queries.')
        self.out()
        pause_calls = sum(1 for _, p in OPEN_PAUSES_S if p > 0)
        rows = [
            ('Open (`API_DC_Init`)', 'BM_Open', 'open', pause_total, OPEN_QUERIES,
             f'{pause_total * 1e3:.0f} ms + {OPEN_QUERIES} round trips', pause_calls, 1.002),
            ('Read voltage (`API_DC_ReadVout`)', 'BM_ReadVoltage', 'read', 0.010, 1,
             '10 ms + 1 round trip', 1, 1.003),
            ('Set voltage (`API_DC_SetVout`)', 'BM_SetVoltage', 'set', 0.010, 0,
             '10 ms; a write with no reply, the limit cached', 1, 1.002),
        ]
        overshoot = self.pause_overshoot()
        reasons = []
        self.out('| operation | measured (mean) | p50 / p90 / p99 | measured floor (mean) | p50 / p90 / p99 | '
                 'ratio | floor on vtxsim (mean) | ratio | target | verdict | sum floor | ratio |')
        self.out('|---|---|---|---|---|---|---|---|---|---|---|---|')
        for label, name, paced, pauses_s, trips, floor_text, pauses, target in rows:
            bench = find(self.plugin, name)
            floor_bench = find(self.plugin, f'BM_PacedFloor/{paced}')
            measured, floor = seconds(bench), seconds(floor_bench)
            arithmetic = pauses_s + trips * rt_gw
            short = label.split(' (')[0]
            if measured is None or floor is None:
                self.out(f'| {label} | {why_missing(bench if measured is None else floor_bench)} | | | | | '
                         f'≤ {target:.3f} | | {floor_text} | |')
                self.target(f'{short} ≤ {target:.3f}x its measured floors', 'not measured', None)
                continue
            ratio = measured / floor
            sim_floor = seconds(find(self.plugin, f'BM_PacedFloorSim/{paced}'))
            sim_ratio = measured / sim_floor if sim_floor else None
            ok = ratio <= target and (sim_ratio is None or sim_ratio <= target)
            sim_cells = (f'{ms(sim_floor)} | {sim_ratio:.4f}' if sim_ratio else 'not measured | ')
            self.out(f'| {label} | {ms(measured)} | {self.percentiles(bench)} | {ms(floor)} | '
                     f'{self.percentiles(floor_bench)} | {ratio:.4f} | {sim_cells} | ≤ {target:.3f} | '
                     f'{verdict(ok)} | {ms(arithmetic)} ({floor_text}) | {measured / arithmetic:.4f} |')
            figure = f'{ratio:.4f} (bare server)' + (f', {sim_ratio:.4f} (vtxsim)' if sim_ratio else '')
            self.target(f'{short} ≤ {target:.3f}x its measured floors', figure, ok)
            if not ok and overshoot is not None:
                text = (f'{short}: {us(measured - floor)} over the floor on the bare server'
                        + (f', {us(measured - sim_floor)} over the floor on vtxsim' if sim_floor else '') +
                        f' ({pauses} pauses of median overshoot {us(overshoot)}, {trips} queries)')
                if sim_floor and sim_floor > floor and trips:
                    text += (f'; the bare client itself takes {us(sim_floor - floor)} more on vtxsim '
                             'than on the bare server: vtxsim\'s own cost per message, which the '
                             'plug-in pays too, since it can run against vtxsim only (its open '
                             'checks the supply\'s identity)')
                reasons.append(text + '; the plug-in\'s own work per exchange is in the raw-query '
                               'table below.')
        self.out()
        self.reasons(reasons)
        self.after_deadline()

    def after_deadline(self):
        """The set's time after its pause's deadline against the floor's."""
        bench, floor = find(self.plugin, 'BM_SetVoltage'), find(self.plugin, 'BM_PacedFloor/set')
        label = 'deadline to first send within 5 µs of the bare client\'s, median'
        if seconds(bench) is None or seconds(floor) is None:
            self.target(label, 'not measured', None)
            return
        ours, theirs = bench['p50_us'] - 10000.0, floor['p50_us'] - 10000.0
        ok = ours - theirs <= 5.0
        self.out('From the pause\'s deadline to the end of the set\'s send (the median set less its '
                 'pause, which now counts from the start of the operation, so that the range check '
                 'and the command\'s text are done within it): plug-in '
                 f'{ours:.1f} µs, the bare client of the floor {theirs:.1f} µs (its pause, then its '
                 f'send); target within 5 µs of the bare client\'s: {verdict(ok)}.')
        self.out()
        self.target(label, f'{ours:.1f} µs against {theirs:.1f} µs', ok)
        if not ok:
            self.reasons([f'deadline to send: {ours - theirs:.1f} µs more than the bare client: '
                          'after the deadline the set still crosses the VISA layers and the '
                          'gateway transport (its stale-byte receive, escaping, the send), which '
                          'the bare client does not; see the instructions per set below.'])

    def reasons(self, items):
        """A list of why the targets not met are missed; nothing when all were met."""
        if items:
            self.out('Why these targets are not met:')
            self.out()
            for item in items:
                self.out(f'- {item}')
            self.out()

    def raw_query(self):
        self.out('## Raw query ("*IDN?": `API_DC_WriteCommandString` + `API_DC_ReadResponseString`)')
        self.out()
        self.out('The plug-in opens GPIB resources only, so its path runs through the gateway. Beside '
                 'it: the bare client (data line and read command in one send, and in two sends as a '
                 'VISA write and a VISA read must make them), on vtxsim and on the bare server; the '
                 'bundled VISA alone (`viWrite` + `viRead`) and PyVISA (`@py` backend) on a '
                 'plain-socket vtxsim; and the plug-in\'s stack without its table (driver '
                 'pass-through, engine raw I/O, bundled VISA; `vtx_driver_socket_bench`) on a plain '
                 'socket. The paths of one group are measured in alternation (25 rounds of 200 '
                 'queries each; the median of the batch means, and the percentiles of the single '
                 'queries), so that a drift of the machine\'s load does not skew their ratios; PyVISA '
                 'runs as a child process with both backends open at once, its pure-Python one and '
                 'libvtxvisa.so through its ctypes wrapper, in alternation (20 rounds of 100 queries '
                 'each, the median of the round means), with TCP_NODELAY on `@py`\'s socket as '
                 'libvtxvisa.so sets it on its own (`bench/pyvisa_query.py`). '
                 'Pinned: the whole benchmark process, with the '
                 'servers and the PyVISA child, runs under `taskset -c 0`.')
        self.out()
        paths = [('bare C client, plain socket', 'vtxsim', 'plugin', 'bare_socket'),
                 ('bare C client, plain socket', 'bare server', 'plugin', 'bare_socket_bareserver'),
                 ('bare C client, gateway, one send', 'vtxsim', 'plugin', 'bare_gateway'),
                 ('bare C client, gateway, one send', 'bare server', 'plugin', 'bare_gateway_bareserver'),
                 ('bare C client, gateway, two sends', 'vtxsim', 'plugin', 'bare_gateway_two_sends'),
                 ('bare C client, gateway, two sends', 'bare server', 'plugin',
                  'bare_gateway_two_sends_bareserver'),
                 ('plug-in, gateway', 'vtxsim', 'plugin', 'plugin'),
                 ('bundled VISA alone, plain socket', 'vtxsim', 'plugin', 'visa_socket'),
                 ('driver + engine + bundled VISA, plain socket', 'vtxsim', 'driver', 'driver_socket'),
                 ('bare C client, plain socket (driver group)', 'vtxsim', 'driver', 'bare_socket'),
                 ('bare C client, plain socket (driver group)', 'bare server', 'driver',
                  'bare_socket_bareserver'),
                 ('PyVISA (`@py`), plain socket', 'vtxsim', 'pyvisa', None),
                 ('PyVISA through libvtxvisa.so, plain socket', 'vtxsim', 'pyvisa', 'bundled')]
        sets = {'unpinned': {'plugin': self.plugin, 'driver': self.driver},
                'pinned': {'plugin': self.pinned, 'driver': self.driver_pinned}}
        groups = {'plugin': 'BM_RawQueryInterleaved', 'driver': 'BM_RawQueryInterleaved_DriverSocket'}
        figures = {}
        self.out('| path | server | unpinned | p50 / p90 / p99 | pinned (`taskset -c 0`) | p50 / p90 / p99 |')
        self.out('|---|---|---|---|---|---|')
        for label, server, group, counter in paths:
            cells = []
            for condition in ('unpinned', 'pinned'):
                if group == 'pyvisa':
                    bench = find(sets[condition]['plugin'], 'BM_RawQuery_PyVisa')
                    key = 'bundled_us' if counter else 'py_us'
                    value = (bench[key] * 1e-6 if seconds(bench) is not None and key in bench
                             else None)
                    spread = ''
                else:
                    bench = find(sets[condition][group], groups[group])
                    value = (bench[counter + '_us'] * 1e-6
                             if bench and not bench.get('error_occurred') and counter + '_us' in bench else None)
                    spread = self.percentiles(bench, counter + '_')
                figures[(group, counter, condition)] = value
                cells += [us(value) if value else why_missing(bench), spread]
            self.out(f'| {label} | {server} | ' + ' | '.join(cells) + ' |')
        self.out()
        self.out('| comparison | unpinned | pinned | target |')
        self.out('|---|---|---|---|')
        comparisons = [
            ('plug-in / bare client, gateway, two sends, same vtxsim gateway',
             ('plugin', 'plugin'), ('plugin', 'bare_gateway_two_sends'), (1.10, 1.15)),
            ('plug-in / bare client, gateway, two sends, bare server',
             ('plugin', 'plugin'), ('plugin', 'bare_gateway_two_sends_bareserver'), None),
            ('driver stack / bare client, one plain-socket vtxsim', ('driver', 'driver_socket'),
             ('driver', 'bare_socket'), None),
            ('driver stack / bare client on the bare server, plain socket', ('driver', 'driver_socket'),
             ('driver', 'bare_socket_bareserver'), None),
            ('plug-in / PyVISA', ('plugin', 'plugin'), ('pyvisa', None), (1.0, 1.0)),
            ('PyVISA through libvtxvisa.so / PyVISA `@py`', ('pyvisa', 'bundled'), ('pyvisa', None),
             (1.0, 1.0)),
        ]
        missed, pyvisa_missed = set(), set()
        for label, top, bottom, targets in comparisons:
            cells = []
            for index, condition in enumerate(('unpinned', 'pinned')):
                a, b = figures[top + (condition,)], figures[bottom + (condition,)]
                if a and b:
                    text = f'{a / b:.3f}'
                    if targets:
                        ok = a / b <= targets[index]
                        text += f', {verdict(ok)}'
                        if not ok and bottom[0] != 'pyvisa':
                            missed.add(condition)
                        elif not ok:
                            pyvisa_missed.add((top[1], condition))
                    cells.append(text)
                else:
                    cells.append('not measured')
            target_text = ('≤ 1.0' if top[0] == 'pyvisa' else '< 1 (ahead)' if bottom[0] == 'pyvisa' else
                           f'≤ {targets[0]:.2f} unpinned, ≤ {targets[1]:.2f} pinned' if targets else '(none)')
            self.out(f'| {label} | ' + ' | '.join(cells) + f' | {target_text} |')
        self.out()
        self.raw_query_reasons(figures, missed, pyvisa_missed)
        self.syscalls()
        self.instructions()
        self.allocations()

    def syscalls(self):
        self.out('System calls per raw query (strace -c of the client process, a run of '
                 f'{self.queries} queries minus a run of none; every one of them is made by the '
                 'bundled VISA\'s transport, the layers above make none):')
        self.out()
        self.out('| path | calls per query | by call | target | verdict |')
        self.out('|---|---|---|---|---|')
        for label, path, target in (('plug-in, gateway', 'plugin', 4), ('driver stack, plain socket', 'socket', 3),
                                    ('bare C client, plain socket', 'bare', None)):
            calls = self.syscalls_by_name(path)
            if calls is None:
                self.out(f'| {label} | not measured | | | |')
                continue
            total = sum(n for n, _ in calls.values())
            detail = ', '.join(f'{name} {n:.2f}' + (f' ({e:.2f} failed)' if e else '')
                               for name, (n, e) in sorted(calls.items()) if n >= 0.005)
            self.out(f'| {label} | {total:.2f} | {detail} | {f"≤ {target}" if target else ""} | '
                     f'{verdict(total <= target + 0.005) if target else ""} |')
        self.out()

    def instructions(self):
        self.out(f'User-space instructions per raw query (callgrind, {self.queries} queries, collection '
                 'around the queries only; self cost grouped by the library, and within the plug-in '
                 'by source directory):')
        self.out()
        self.out('| path | per query | by layer | target | verdict |')
        self.out('|---|---|---|---|---|')
        reasons = []
        for label, path, target in (('plug-in, gateway', 'plugin', 1500),
                                    ('driver stack, plain socket', 'socket', None),
                                    ('bare C client, plain socket', 'bare', None)):
            layers = self.callgrind_layers(path)
            if not layers:
                self.out(f'| {label} | not measured (see callgrind.{path}.log) | | | |')
                continue
            total = sum(layers.values()) / self.queries
            detail = ', '.join(f'{name} {cost / self.queries:.0f}'
                               for name, cost in sorted(layers.items(), key=lambda kv: -kv[1])
                               if cost / self.queries >= 0.5)
            self.out(f'| {label} | {total:.0f} | {detail} | {f"≤ {target}" if target else ""} | '
                     f'{verdict(total <= target) if target else ""} |')
            if target and total > target:
                reasons.append(self.instruction_reason(total, target))
        self.out()
        self.reasons(reasons)

    def allocations(self):
        rows = [('plug-in, gateway', find(self.plugin, 'BM_RawQueryAllocations')),
                ('driver stack, plain socket', find(self.driver, 'BM_RawQueryAllocations_DriverSocket'))]
        cells = []
        for label, bench in rows:
            if bench and 'allocs_per_query' in bench and not bench.get('error_occurred'):
                n = bench['allocs_per_query']
                cells.append(f'{label} {n:.3f} ({verdict(n == 0)})')
            else:
                cells.append(f'{label} not measured')
        self.out('Heap allocations per raw query on the steady path (malloc, calloc and realloc '
                 'counted in the benchmark process, 2000 queries; target 0): ' + '; '.join(cells) + '.')
        self.out()

    def callgrind_layers(self, path):
        """Self instructions of a callgrind run by layer, or None."""
        profile = self.callgrind_profile(path)
        return profile['layers'] if profile else None

    def callgrind_profile(self, path):
        """A callgrind run as {'layers': {layer: self cost}, 'functions': {(function, layer):
        self cost}, 'calls': {callee: {caller: calls}}}, or None."""
        name = os.path.join(self.directory, f'callgrind.{path}')
        if not os.path.exists(name):
            return None
        if name in self.profiles:
            return self.profiles[name]
        objects, files, names = {}, {}, {}
        layers, functions, calls = {}, {}, {}
        ob = fl = fi = fn = callee = None
        skip_next = False

        def resolve(table, text):
            text = text.strip()
            if text.startswith('('):
                key, _, rest = text.partition(')')
                if rest.strip():
                    table[key] = rest.strip()
                return table.get(key, rest.strip())
            return text

        for line in open(name, errors='replace'):
            if line.startswith('ob='):
                ob = resolve(objects, line[3:])
            elif line.startswith('cob='):
                resolve(objects, line[4:])
            elif line.startswith('fl='):
                fl, fi = resolve(files, line[3:]), None
            elif line.startswith(('fi=', 'fe=')):
                fi = resolve(files, line[3:])
            elif line.startswith(('cfi=', 'cfl=')):
                resolve(files, line[4:])
            elif line.startswith('fn='):
                fi, fn = None, short_function(resolve(names, line[3:]))
            elif line.startswith('cfn='):
                callee = short_function(resolve(names, line[4:]))
            elif line.startswith('calls='):
                skip_next = True
                count = int(line[6:].split()[0])
                by_caller = calls.setdefault(callee, {})
                by_caller[fn] = by_caller.get(fn, 0) + count
            elif line[:1].isdigit() or line[:1] in '+-*':
                if skip_next:
                    skip_next = False
                    continue
                fields = line.split()
                if len(fields) >= 2 and ob:
                    layer = layer_of(ob, fi or fl or '')
                    layers[layer] = layers.get(layer, 0) + int(fields[1])
                    functions[(fn, layer)] = functions.get((fn, layer), 0) + int(fields[1])
        self.profiles[name] = {'layers': layers, 'functions': functions, 'calls': calls}
        return self.profiles[name]

    def instruction_reason(self, total, target):
        """Why the plug-in's instruction count misses its target, from its callgrind run."""
        profile = self.callgrind_profile('plugin')
        q = self.queries
        per = lambda n: f'{n / q:.0f}'
        top = sorted(profile['functions'].items(), key=lambda kv: -kv[1])[:8]
        text = (f'instructions per raw query, plug-in through the gateway: {total:.0f} against '
                f'≤ {target}. The largest self costs per query: ' +
                ', '.join(f'{fn} ({layer}) {per(cost)}' for (fn, layer), cost in top) + '.')
        locks = profile['calls'].get('pthread_mutex_lock', {})
        lock_cost = sum(cost for (fn, _), cost in profile['functions'].items()
                        if fn.startswith(('pthread_mutex_lock', 'pthread_mutex_unlock',
                                          '__pthread_mutex_unlock')))
        if locks:
            text += (f' {sum(locks.values()) / q:.1f} mutex lock/unlock pairs per query (' +
                     ', '.join(f'{caller} {n / q:.1f}' for caller, n in
                               sorted(locks.items(), key=lambda kv: -kv[1]) if n / q >= 0.05) +
                     f'), {per(lock_cost)} instructions in libc\'s lock and unlock: the VISA '
                     'session\'s lock on each call (two threads may share a session) and the '
                     'gateway board\'s (sessions share its connection).')
        clocks = sum(profile['calls'].get('clock_gettime', {}).values())
        tls = sum(profile['calls'].get('__tls_get_addr', {}).values())
        if clocks or tls:
            text += (f' Clock reads {clocks / q:.1f} per query (a deadline per call, the '
                     f'receive\'s time-out); thread-local look-ups {tls / q:.1f} (the sessions '
                     'each thread found last).')
        layers = profile['layers']
        text += (' What would close it: the rest is spread thin over the layers that each of '
                 'the two calls crosses (plug-in table, driver, engine binding, engine, VISA '
                 'binding, VISA, gateway transport; ' +
                 ', '.join(f'{name} {per(layers[name])}' for name in ('engine', 'VISA', 'plug-in')
                           if name in layers) +
                 ' per query), each with its own entry, session check and status handling: '
                 'only a shorter raw path through the layers would bring it under the target.')
        return text

    def raw_query_reasons(self, figures, missed, pyvisa_missed):
        """Explains the raw-query targets that were missed, from the measured paths."""
        calls = self.syscalls_by_name('plugin')
        layers = self.callgrind_layers('plugin')
        lines = []
        for condition in ('unpinned', 'pinned'):
            if condition not in missed:
                continue
            f = lambda group, counter: figures.get((group, counter, condition))
            plugin, two = f('plugin', 'plugin'), f('plugin', 'bare_gateway_two_sends')
            driver, driver_bare = f('driver', 'driver_socket'), f('driver', 'bare_socket')
            text = (f'{condition}, plug-in against the two-send bare client on the same gateway: '
                    f'{us(plugin - two)} more per query ({us(plugin)} against {us(two)})')
            if calls:
                failed = sum(e for _, e in calls.values())
                text += (f', with {sum(n for n, _ in calls.values()):.2f} system calls where the client '
                         f'makes 3: the fourth is the non-blocking receive before each write '
                         f'({failed:.2f} failed receives per query, nothing waiting), which drops stale '
                         f'bytes and finds a lost connection before the command goes out; the client '
                         f'makes no such check')
            if layers:
                text += f'; {sum(layers.values()) / self.queries:.0f} user-space instructions per query (below)'
            rest = None
            if driver and driver_bare:
                # The plain-socket group has the same extra receive and nearly the same
                # instructions: what they cost together.
                rest = (plugin - two) - (driver - driver_bare)
                socket_layers = self.callgrind_layers('socket')
                socket_text, further = '', 'its further instructions explain'
                if socket_layers:
                    socket_instr = sum(socket_layers.values()) / self.queries
                    socket_text = f' and {socket_instr:.0f} instructions'
                    if layers:
                        further = (f'its {sum(layers.values()) / self.queries - socket_instr:.0f} '
                                   f'further instructions explain')
                text += (f'. On a plain socket the same stack (driver, engine, bundled VISA), with the '
                         f'same extra receive{socket_text}, takes {us(driver - driver_bare)} more than '
                         f'its bare client ({us(driver)} against {us(driver_bare)})')
            if rest is not None and rest > 1e-6:
                text += (f'; the other {us(rest)} of the gateway\'s gap are more than {further}. '
                         f'Unlike '
                         f'the client, whose two sends go out back to back, the plug-in returns to the '
                         f'host between its write and its read, so vtxsim may take the data line and '
                         f'sleep again before "++read" arrives (a wake-up more per query, which costs '
                         f'most where both share one core); the benchmark does not count the '
                         f'simulator\'s wake-ups, which would confirm it. What would close it: the '
                         f'check must stay; fewer user-space instructions narrow the first part, '
                         f'and only a read command sent with the data (not a VISA write and read) '
                         f'the second.')
            else:
                text += ('. What would close it: the check must stay, so only fewer user-space '
                         'instructions per query (below) can narrow it.')
            lines.append(text)
        lines += self.pyvisa_reasons(figures, pyvisa_missed)
        self.reasons(lines)

    def pyvisa_reasons(self, figures, missed):
        """Why the comparisons with PyVISA miss their targets, from the measured paths."""
        lines = []
        for condition in ('unpinned', 'pinned'):
            f = lambda group, counter: figures.get((group, counter, condition))
            plugin, py, bundled = f('plugin', 'plugin'), f('pyvisa', None), f('pyvisa', 'bundled')
            driver, visa = f('driver', 'driver_socket'), f('plugin', 'visa_socket')
            if ('plugin', condition) in missed and plugin and py:
                text = (f'{condition}, plug-in against PyVISA: {us(plugin)} against {us(py)}, not the '
                        f'same path: the plug-in opens GPIB resources only, so its query goes through '
                        f'vtxsim\'s gateway in two sends (the data line, then "++read eoi") and vtxsim '
                        f'relays both, where PyVISA sends one line on a plain socket')
                if driver:
                    text += (f'; on the plain socket the plug-in\'s own stack (driver, engine, bundled '
                             f'VISA) takes {us(driver)}, {driver / py:.3f} × PyVISA')
                lines.append(text + '. What would close it: a comparison on the same road '
                             '(PyVISA through the same gateway); the plug-in\'s road is fixed.')
            if ('bundled', condition) in missed and bundled and py:
                text = (f'{condition}, PyVISA through libvtxvisa.so against PyVISA `@py`: {us(bundled)} '
                        f'against {us(py)}')
                if visa:
                    text += (f'; the same viWrite and viRead called from C take {us(visa)}, so '
                             f'{us(bundled - visa)} per query are PyVISA\'s own wrapper around the two '
                             f'calls (its Python code and ctypes conversions), against '
                             f'{us(py - visa)} for the whole of `@py` over that C figure')
                lines.append(text + '. What would close it: nothing in libvtxvisa, whose share is '
                             'the C figure; only a cheaper wrapper per call in PyVISA.')
        return lines

    def open_trace_check(self):
        """Whether the commands of one traced open are those the floor counts."""
        name = os.path.join(self.directory, 'open.trace')
        if not os.path.exists(name):
            return 'The commands of the open were not traced; the floor rests on the count below.'
        sent = []
        for line in open(name, errors='replace'):
            if ' viWrite "' in line:
                sent.append(line.split(' viWrite "', 1)[1].rsplit('" status=', 1)[0])
                if sent[-1] == OPEN_COMMANDS[-1]:
                    break
        if sent == OPEN_COMMANDS:
            return ('A VISA trace of one open shows exactly the commands that the floor counts, in '
                    'this order: ' + ', '.join(f'"{c}"' for c in sent) + '.')
        return ('Warning: a VISA trace of one open shows other commands than the floor counts: ' +
                ', '.join(f'"{c}"' for c in sent) + '; the floor below may be wrong.')

    def pause_overshoot(self):
        """Median overshoot of the driver's 10 ms pause in seconds, or None."""
        bench = find(self.plugin, 'BM_Pause10ms/adaptive')
        return bench['overshoot_p50_us'] * 1e-6 if seconds(bench) is not None else None

    def syscalls_by_name(self, path):
        """{call: (calls, failed calls) per query} from the two strace -c summaries, or None."""
        runs = []
        for n in (0, self.queries):
            name = os.path.join(self.directory, f'strace.{path}.{n}')
            if not os.path.exists(name):
                return None
            table = {}
            for line in open(name):
                fields = line.split()
                # "% time, seconds, usecs/call, calls, [errors,] syscall"
                if len(fields) in (5, 6) and fields[3].isdigit() and fields[-1] != 'total':
                    table[fields[-1]] = (int(fields[3]), int(fields[4]) if len(fields) == 6 else 0)
            runs.append(table)
        if not runs[1]:
            return None
        result = {}
        for call, (n, errors) in runs[1].items():
            n0, e0 = runs[0].get(call, (0, 0))
            per = max(0.0, (n - n0) / self.queries)
            if per > 0:
                result[call] = (per, max(0.0, (errors - e0) / self.queries))
        return result

    def engine_ops(self):
        self.out('## Engine operations (scripted instrument, static link)')
        self.out()
        self.out('A driver session opened on the scripted instrument with the voltage setpoint and '
                 'its limit cached. The driver\'s 10 ms command pause cannot be switched off, so the '
                 'set uses the engine\'s cache-only option: the range check and the range-table '
                 'callback (which reads the cached limit) run, the write callback does not. The '
                 'error message is `Ivi_SetErrorInfo` as the driver records a refused voltage, then '
                 'the plug-in\'s `api_getAllErrorMessage`. Allocations are counted by replacing '
                 'malloc/calloc/realloc in the benchmark binary.')
        self.out()
        self.out('| operation | time | operations per second | allocations per operation | target | verdict |')
        self.out('|---|---|---|---|---|---|')
        rows = [('cached get (`Ivi_GetAttributeViReal64`, `VTX4000_ATTR_VOLT`)', 'BM_CachedGet', True),
                ('set with range-table callback, cached limit', 'BM_SetWithRangeCallback', True),
                ('error message composition', 'BM_ErrorMessage', False)]
        for label, name, zero_target in rows:
            bench = find(self.engine, name)
            t = seconds(bench)
            if t is None:
                self.out(f'| {label} | {why_missing(bench)} | | | | |')
                continue
            allocs = bench['allocs_per_op']
            target = '0 allocations' if zero_target else '(none)'
            result = verdict(allocs == 0) if zero_target else ''
            self.out(f'| {label} | {t * 1e9:.0f} ns | {bench["ops_per_s"]:,.0f} | {allocs:.3f} | '
                     f'{target} | {result} |')
        self.out()

    def scale(self):
        self.out('## Scale: instruments behind one gateway')
        self.out()
        self.out('One vtxsim gateway holds 40 supplies (GPIB has 31 primary addresses, so they sit at '
                 'primary 1..20 with secondary 0 and 1). N instruments are opened, read in turn '
                 '(`API_DC_ReadVout`, round robin) and closed with `API_DC_Close`, once per N. Memory '
                 'per instrument is the growth of the heap in use (`mallinfo2`) over the N opens, '
                 'divided by N; the growth of the resident set is shown too, but it is coarse (pages) '
                 'and reads 0 where freed memory of an earlier run is reused. Floor of a read: the '
                 'measured floor of a voltage read (above). Only the host process is measured, not the '
                 'simulator.')
        self.out()
        read_floor = seconds(find(self.plugin, 'BM_PacedFloor/read'))
        self.out('| instruments | heap per instrument | resident set growth per instrument | close all | '
                 'read, round robin | floor | ratio |')
        self.out('|---|---|---|---|---|---|---|')
        for count in (1, 10, 40):
            bench = find(self.plugin, f'BM_Scale/{count}')
            read = seconds(bench)
            if read is None:
                self.out(f'| {count} | {why_missing(bench)} | | | | | |')
                continue
            floor = read_floor or 0.010
            heap = bench.get('heap_kib_per_instrument')
            self.out(f'| {count} | {f"{heap:.1f} KiB" if heap is not None else "not measured"} | '
                     f'{bench["rss_kib_per_instrument"]:.1f} KiB | '
                     f'{bench["close_all_ms"]:.3f} ms | {ms(read)} ({bench["reads"]:.0f} reads) | '
                     f'{ms(floor)} | {read / floor:.4f} |')
        self.out()

    def pause(self):
        self.out('## Pause precision')
        self.out()
        self.out('The driver\'s wait helper (`vtx4000_pause(0.01)`), 300 times, each measured on the '
                 'monotonic clock. The pause sleeps to an absolute monotonic deadline less its spin '
                 'margin and spins on the clock for the rest; the thread\'s timer slack is cut to 1 ns '
                 'on its first pause. The rows differ in the margin: by default it follows the '
                 'wake-ups the process sees (the 90th percentile of the latest 64 sleeps\' late '
                 'wake-ups and 10 µs, kept within 20 µs and 1 ms), then fixed at 100 µs (the former '
                 'default) and 200 µs, and none (a plain sleep). CPU per pause is the calling '
                 'thread\'s CPU time over the 300 pauses; the rows run one after the other.')
        self.out()
        self.out('| spin margin | median length | overshoot p50 / p90 / p99 | maximum | CPU per pause | '
                 'CPU / plain sleep | target | verdict |')
        self.out('|---|---|---|---|---|---|---|---|')
        late = []
        label_of_target = 'pause overshoot median ≤ 5 µs, p99 ≤ 50 µs, CPU ≤ 2x a plain sleep'
        plain = find(self.plugin, 'BM_Pause10ms/no_spin')
        plain_cpu = plain['cpu_per_pause_us'] if seconds(plain) is not None else None
        for label, name, target in (('follows the wake-ups (default)', 'BM_Pause10ms/adaptive', True),
                                    ('100 µs, fixed', 'BM_Pause10ms/spin_100us', False),
                                    ('200 µs, fixed', 'BM_Pause10ms/spin_200us', False),
                                    ('none (plain sleep)', 'BM_Pause10ms/no_spin', False)):
            bench = find(self.plugin, name)
            t = seconds(bench)
            if t is None:
                self.out(f'| {label} | {why_missing(bench)} | | | | | | |')
                if target:
                    self.target(label_of_target, 'not measured', None)
                continue
            p50, p99, cpu = bench['overshoot_p50_us'], bench['overshoot_p99_us'], bench['cpu_per_pause_us']
            cpu_ratio = cpu / plain_cpu if plain_cpu else None
            ratio_text = f'{cpu_ratio:.2f}' if cpu_ratio else ''
            ok = p50 <= 5 and p99 <= 50 and cpu_ratio is not None and cpu_ratio <= 2.0
            self.out(f'| {label} | {ms(t)} | {self.percentiles(bench, "overshoot_")} | '
                     f'{bench["overshoot_max_us"]:.1f} µs | {cpu:.1f} µs | {ratio_text} | ' +
                     ('median ≤ 5 µs, p99 ≤ 50 µs, CPU ≤ 2x | ' + verdict(ok) if target else ' | ') +
                     ' |')
            if not target:
                continue
            self.target(label_of_target, f'{p50:.1f} / {p99:.1f} µs, CPU {ratio_text}x', ok)
            if not ok:
                text = (f'{label}: overshoot p50 {p50:.1f} µs, p99 {p99:.1f} µs, maximum '
                        f'{bench["overshoot_max_us"]:.1f} µs, CPU {ratio_text}x a plain sleep. ')
                if (p50 > 5 or p99 > 50) and plain_cpu:
                    text += ('A pause that ends more than the margin late is one whose sleep woke '
                             'later than 9 in 10 of the sleeps before it, or one whose spinning '
                             'thread was not run: the machine is shared, load average '
                             f'{self.load_average():.2f} at the start; a plain sleep woke '
                             f'{plain["overshoot_p50_us"]:.0f} µs late at the median and '
                             f'{plain["overshoot_p99_us"]:.0f} µs at p99 in this run. ')
                if cpu_ratio and cpu_ratio > 2.0:
                    text += ('The CPU per pause is the plain sleep\'s and the spin, which lasts '
                             'from the (early) wake-up to the deadline: the margin less the wake-up '
                             'latency. ')
                late.append(text + 'What would close it: a quieter machine; a higher percentile '
                            'buys the p99 with more CPU per pause, a lower one the reverse.')
        self.out()
        self.reasons(late)

    def peers(self):
        self.out('## Peers: PyVISA and lxi-tools')
        self.out()
        self.out('PyVISA with both backends open at once in one child process, measured in '
                 'alternation (20 rounds of 100 "*IDN?" queries each; median of the round means; '
                 'TCP_NODELAY on `@py`\'s connection, as libvtxvisa.so sets it on its own), on a '
                 'plain-socket vtxsim and on `vtxsim --vxi11` (device inst0; its portmapper on the '
                 'standard port 111, since `@py` and lxi-tools find VXI-11 servers only there). '
                 'lxi-tools: `lxi benchmark` (its own timing of N "*IDN?" on one connection) beside '
                 'the bundled VISA alone on the same vtxsim, in alternation: 5 rounds of 2000 '
                 'queries each, medians.')
        self.out()
        self.out('| road | client | per query | comparison | per query | ratio | target | verdict |')
        self.out('|---|---|---|---|---|---|---|---|')
        reasons = []
        for road, name, target in (('SOCKET', 'BM_RawQuery_PyVisa', 1.0),
                                   ('VXI-11', 'BM_RawQuery_PyVisaVxi11', 0.9)):
            bench = find(self.plugin, name)
            bound = '≤ 1.0' if target == 1.0 else '< 0.9'
            label = f'PyVISA over libvtxvisa.so {bound}x of `@py` on {road}'
            if seconds(bench) is None:
                self.out(f'| {road} | PyVISA through libvtxvisa.so | {why_missing(bench)} | | | | | |')
                self.target(label, 'not measured', None)
                continue
            ratio = bench['ratio']
            ok = ratio <= target if target == 1.0 else ratio < target
            self.out(f'| {road} | PyVISA through libvtxvisa.so | {bench["bundled_us"]:.1f} µs | '
                     f'PyVISA `@py` | {bench["py_us"]:.1f} µs | {ratio:.3f} | {bound} | {verdict(ok)} |')
            self.target(label, f'{ratio:.3f}', ok)
            if not ok:
                visa = find(self.plugin, 'BM_RawQueryInterleaved')
                c = (f'; the same viWrite and viRead called from C take '
                     f'{visa["visa_socket_us"]:.1f} µs in the raw-query group'
                     if road == 'SOCKET' and visa and 'visa_socket_us' in visa else '')
                reasons.append(f'PyVISA on {road}: {bench["bundled_us"]:.1f} µs through libvtxvisa.so '
                               f'against {bench["py_us"]:.1f} µs for `@py`{c}. A query through the '
                               'library is PyVISA\'s wrapper calls (its Python code and ctypes '
                               'conversions) around the library\'s own C calls; `@py` does the same '
                               'work in Python without the ctypes crossings. What would close it: '
                               'nothing in libvtxvisa on this road; a cheaper wrapper per call in '
                               'PyVISA.')
        for road, name in (('SOCKET', 'BM_RawQuery_LxiSocket'), ('VXI-11', 'BM_RawQuery_LxiVxi11')):
            bench = find(self.plugin, name)
            if seconds(bench) is None:
                self.out(f'| {road} | bundled VISA alone | {why_missing(bench)} | | | | | |')
                continue
            self.out(f'| {road} | bundled VISA alone | {us(seconds(bench))} | `lxi benchmark` | '
                     f'{bench["lxi_us"]:.1f} µs | {bench["ratio"]:.3f} | (none) | |')
        self.out()
        self.reasons(reasons)

    def large_reads(self):
        self.out('## 1 MiB reads')
        self.out()
        self.out('The bare server with a 1 MiB reply (1048575 times "x" and a line feed) to every '
                 'line, read by the bundled VISA alone (`viWrite` of the query, then `viRead` with '
                 'the termination character on) and by a bare client (blocking receives of 64 KiB '
                 'into the same buffer), in alternation: 10 rounds of 20 reads each, medians. Only '
                 'the plain socket: the bare server speaks neither VXI-11 nor HiSLIP, and vtxsim '
                 'has no reply of that size.')
        self.out()
        self.out('| road | bundled VISA | bare client | ratio | bundled VISA rate |')
        self.out('|---|---|---|---|---|')
        bench = find(self.plugin, 'BM_LargeRead_Socket')
        if seconds(bench) is None:
            self.out(f'| SOCKET | {why_missing(bench)} | | | |')
        else:
            self.out(f'| SOCKET | {us(seconds(bench))} | {bench["bare_us"]:.1f} µs | '
                     f'{bench["ratio"]:.3f} | {bench["mib_per_s"]:.0f} MiB/s |')
        self.out('| VXI-11 | not measured (no server with a 1 MiB reply) | | | |')
        self.out('| HiSLIP | not measured (no server with a 1 MiB reply) | | | |')
        self.out()

    def operation_instructions(self):
        self.out('## Instructions and cache misses per set and per read')
        self.out()
        self.out(f'`API_DC_SetVout` (alternating 1 V and 2 V, so every set reaches the supply) and '
                 f'`API_DC_ReadVout` through the gateway, {self.operations} of each under callgrind '
                 'with its cache simulation (`--cache-sim=yes`), collection around the operations '
                 'only, the spin margin 0 (`VTX_PAUSE_SPIN_US=0`) so that no spinning is counted. '
                 'This machine gives no hardware counters to `perf stat` (a virtual machine: '
                 '"not supported"), so the misses are callgrind\'s simulated ones; its caches see '
                 'only this process, so the evictions that other processes cause while a pause '
                 'sleeps are not in them. Before this round (main at 5cb9d58, measured the same way): '
                 'set 4892 instructions and 60 L1 instruction misses, read 4480 instructions and '
                 '63 L1 instruction misses per operation.')
        self.out()
        self.out('| operation | instructions | by layer | L1i / L1d read / L1d write misses | LL misses | '
                 'target | verdict |')
        self.out('|---|---|---|---|---|---|---|')
        reasons = []
        for label, path, target in (('set', 'set', 2500), ('read', 'read', 2000)):
            events = self.callgrind_summary(path)
            layers = self.callgrind_layers(path)
            if not events or not layers:
                self.out(f'| {label} | not measured | | | | ≤ {target} | |')
                self.target(f'instructions per {label} ≤ {target}', 'not measured', None)
                continue
            n = self.operations
            per = {k: v / n for k, v in events.items()}
            detail = ', '.join(f'{name} {cost / n:.0f}'
                               for name, cost in sorted(layers.items(), key=lambda kv: -kv[1])
                               if cost / n >= 0.5)
            ll = per.get('ILmr', 0) + per.get('DLmr', 0) + per.get('DLmw', 0)
            ok = per['Ir'] <= target
            self.out(f'| {label} | {per["Ir"]:.0f} | {detail} | {per.get("I1mr", 0):.1f} / '
                     f'{per.get("D1mr", 0):.1f} / {per.get("D1mw", 0):.1f} | {ll:.2f} | ≤ {target} | '
                     f'{verdict(ok)} |')
            self.target(f'instructions per {label} ≤ {target}', f'{per["Ir"]:.0f}', ok)
            if not ok:
                profile = self.callgrind_profile(path)
                top = sorted(profile['functions'].items(), key=lambda kv: -kv[1])[:8]
                reasons.append(
                    f'instructions per {label}: {per["Ir"]:.0f} against ≤ {target}. The largest self '
                    'costs per operation: ' +
                    ', '.join(f'{fn} ({layer}) {cost / n:.0f}' for (fn, layer), cost in top) +
                    f'. By layer: {detail}. The operation crosses the plug-in table, the driver, '
                    'the engine (through its binding, each entry point with its session look-up, '
                    'lock and exception guard; a set makes its range check, reads the cached limit '
                    'and runs the write callback, each an engine call of its own), the VISA binding, '
                    'the VISA session and the gateway transport (the stale-byte receive, escaping, '
                    'the board\'s lock); no one layer holds the excess. What would close it: an '
                    'engine path that takes the session once per operation (range check, limit and '
                    'callbacks under one look-up), and a VISA write and read with one lock and one '
                    'deadline each.')
        self.out()
        self.reasons(reasons)

    def callgrind_summary(self, path):
        """{event: total} from a callgrind output file's events and summary lines, or None."""
        name = os.path.join(self.directory, f'callgrind.{path}')
        if not os.path.exists(name):
            return None
        events, totals = None, None
        for line in open(name, errors='replace'):
            if line.startswith('events:'):
                events = line.split()[1:]
            elif line.startswith('summary:'):
                totals = [int(x) for x in line.split()[1:]]
        if not events or not totals:
            return None
        totals += [0] * (len(events) - len(totals))
        return dict(zip(events, totals))

    def endless_sender(self):
        self.out('## A gateway that never stops sending')
        self.out()
        self.out('A hostile gateway of the tests answers one `API_DC_ReadVout` with bytes that never '
                 'end (no line feed), at full loopback speed or one byte per 10 ms, until a device '
                 'clear. "Hit" is that read; "back in step" runs from its start to the first later '
                 'read that returns the supply\'s own reply (the next write reads the cut reply on '
                 'until the time-out, then clears the device). Peak growth is that of the host '
                 'process\'s maximum resident set over the case. Target: each within the session '
                 'time-out (5 s) + 50 ms, memory within a few buffers.')
        self.out()
        self.out('| sender | hit | back in step | peak resident growth | target | verdict |')
        self.out('|---|---|---|---|---|---|')
        for label, name in (('full speed', 'BM_EndlessSender/full_speed'),
                            ('trickle, 1 byte / 10 ms', 'BM_EndlessSender/trickle')):
            bench = find(self.endless, name)
            if seconds(bench) is None:
                self.out(f'| {label} | {why_missing(bench)} | | | | |')
                continue
            limit = bench['timeout_s'] + 0.050
            ok = (bench['hit_s'] <= limit and bench['back_in_step_s'] <= limit and
                  bench['recovered'] == 1 and bench['peak_rss_growth_kib'] < 1024)
            self.out(f'| {label} | {ms(bench["hit_s"])} | {ms(bench["back_in_step_s"])} | '
                     f'{bench["peak_rss_growth_kib"]:.0f} KiB | ≤ {ms(limit)}, < 1 MiB | '
                     f'{verdict(ok)} |')
        self.out()

    def render(self):
        self.header()
        start = len(self.lines)
        self.floors()
        self.raw_query()
        self.peers()
        self.large_reads()
        self.operation_instructions()
        self.engine_ops()
        self.scale()
        self.pause()
        self.endless_sender()
        summary = ['## Targets', '',
                   'Every target of this round, with its figure from this run (details and, for a '
                   'miss, its measured cause in the sections below).', '',
                   '| target | figure | verdict |', '|---|---|---|']
        summary += [f'| {label} | {figure} | {result} |' for label, figure, result in self.summary]
        self.lines[start:start] = summary + ['']
        return '\n'.join(self.lines) + '\n'


if __name__ == '__main__':
    sys.stdout.write(Report(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])).render())
