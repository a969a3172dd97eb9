#!/usr/bin/python3
"""Turns the JSON output of bench/run.sh into bench/RESULTS.md: every figure
as a ratio against its floor or its comparison, with the target and whether
it was met. Usage: report.py RESULTS_DIR QUERIES (prints Markdown)."""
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


def verdict(ok):
    return 'met' if ok else 'not met'


class Report:
    def __init__(self, directory, queries):
        self.plugin = load(os.path.join(directory, 'plugin.json'))
        self.pinned = load(os.path.join(directory, 'plugin_pinned.json'))
        self.engine = load(os.path.join(directory, 'engine.json'))
        self.driver = load(os.path.join(directory, 'driver_socket.json'))
        self.driver_pinned = load(os.path.join(directory, 'driver_socket_pinned.json'))
        self.endless = load(os.path.join(directory, 'endless.json'))
        self.directory = directory
        self.queries = queries
        self.lines = []

    def out(self, text=''):
        self.lines.append(text)

    def round_trip(self, results, mode):
        return seconds(find(results, f'BM_BareRoundTrip/{mode}'))

    def header(self):
        context = loaded_context(os.path.join(self.directory, 'plugin.json')) if self.plugin else {}
        self.out('# Benchmark results')
        self.out()
        started = context.get('date') or f'{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%dT%H:%M}'
        load = context.get('load_avg', [os.getloadavg()[0]])[0]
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

    def floors(self):
        rt_gw = self.round_trip(self.plugin, 'gateway')
        rt_sock = self.round_trip(self.plugin, 'socket')
        self.out('## Open, read voltage, set voltage (plug-in, gateway mode)')
        self.out()
        self.out('The plug-in is loaded with dlopen and called by table index; vtxsim runs in gateway '
                 'mode and the bundled VISA reaches it as GPIB0. The bare round trip is a C socket '
                 'client sending the same query through the same gateway ("*IDN?" and "++read eoi" in '
                 'one send) and reading the reply.')
        self.out()
        if rt_gw is None:
            self.out('Bare round trip: ' + why_missing(find(self.plugin, 'BM_BareRoundTrip/gateway')))
            return
        self.out(f'Bare round trip: {us(rt_gw)} through the gateway, '
                 f'{us(rt_sock) if rt_sock else "?"} on a plain socket.')
        self.out()
        pause_total = sum(p for _, p in OPEN_PAUSES_S)
        self.out(self.open_trace_check())
        self.out()
        self.out(f'Pauses of the open sequence ({pause_total * 1e3:.0f} ms in all): ' +
                 ', '.join(f'{name} {p * 1e3:.0f} ms' for name, p in OPEN_PAUSES_S) +
                 f'; {OPEN_QUERIES} queries.')
        self.out()
        pause_calls = sum(1 for _, p in OPEN_PAUSES_S if p > 0)
        rows = [
            ('Open (`API_DC_Init`)', 'BM_Open', pause_total + OPEN_QUERIES * rt_gw,
             f'{pause_total * 1e3:.0f} ms + {OPEN_QUERIES} round trips', 1.03, pause_calls),
            ('Read voltage (`API_DC_ReadVout`)', 'BM_ReadVoltage', 0.010 + rt_gw,
             '10 ms + 1 round trip', 1.02, 1),
            ('Set voltage (`API_DC_SetVout`)', 'BM_SetVoltage', 0.010,
             '10 ms; a write with no reply, the limit cached', 1.02, 1),
        ]
        overshoot = self.pause_overshoot()
        reasons = []
        self.out('| operation | measured | floor | ratio | target | verdict |')
        self.out('|---|---|---|---|---|---|')
        for label, name, floor, floor_text, target, pauses in rows:
            measured = seconds(find(self.plugin, name))
            if measured is None:
                self.out(f'| {label} | {why_missing(find(self.plugin, name))} | {floor_text} | | '
                         f'≤ {target:.2f} | |')
                continue
            ratio = measured / floor
            self.out(f'| {label} | {ms(measured)} | {ms(floor)} ({floor_text}) | {ratio:.4f} | '
                     f'≤ {target:.2f} | {verdict(ratio <= target)} |')
            if ratio > target and overshoot is not None:
                excess = measured - floor
                late = pauses * overshoot
                reasons.append(f'{label.split(" (")[0]}: {us(excess)} over the floor, of which '
                               f'{us(late)} is the pauses\' own overshoot ({pauses} × the median '
                               f'{us(overshoot)} measured below: the wake-up latency of an idle '
                               f'virtual CPU), alone {late / floor * 100:.2f} % of the '
                               f'floor. The remaining {us(excess - late)} is the work of the plug-in, engine '
                               f'and bundled VISA over the gateway (back to back it costs some '
                               f'{us(self.plugin_excess() or 0)} per query more than the bare round trip, '
                               f'raw-query table below) and, not broken down further, most likely the '
                               f'exchange starting on a cold core right after an idle sleep, which the '
                               f'back-to-back bare round trip of the floor does not include.')
        self.out()
        self.reasons(reasons)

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
        self.out('The plug-in opens GPIB resources only, so its path runs through the gateway; the bare '
                 'client and PyVISA (`@py` backend, `TCPIP::127.0.0.1::<port>::SOCKET`) use a '
                 'plain-socket vtxsim. To compare on one transport as well: the bare client through the '
                 'same gateway (data line and read command in one send, and in two sends as a VISA write '
                 'and a VISA read must make them), the bundled VISA alone (`viWrite` + `viRead`) on a '
                 'plain socket, and the plug-in\'s stack without its table (driver pass-through, engine '
                 'raw I/O, bundled VISA; `vtx_driver_socket_bench`) on a plain socket against a bare '
                 'client on the same simulator. The paths of one group are measured in alternation '
                 '(25 rounds of 200 queries each; median of the batch means), so that a drift of the '
                 'machine\'s load does not skew their ratios; PyVISA runs as a child process on its own, '
                 'once with its pure-Python backend and once with libvtxvisa.so through its ctypes '
                 'wrapper (the same script; median of 2000 queries). '
                 'Pinned: the whole benchmark process, with the simulator and the PyVISA child, runs '
                 'under `taskset -c 0`.')
        self.out()
        paths = [('bare C client, plain socket', 'plugin', 'bare_socket'),
                 ('bare C client, through the gateway, one send', 'plugin', 'bare_gateway'),
                 ('bare C client, through the gateway, two sends', 'plugin', 'bare_gateway_two_sends'),
                 ('plug-in, through the gateway', 'plugin', 'plugin'),
                 ('bundled VISA alone, plain socket', 'plugin', 'visa_socket'),
                 ('driver + engine + bundled VISA, plain socket', 'driver', 'driver_socket'),
                 ('bare C client, same simulator as the row above', 'driver', 'bare_socket'),
                 ('PyVISA (`@py`), plain socket', 'pyvisa', None),
                 ('PyVISA through libvtxvisa.so, plain socket', 'pyvisa', 'bundled')]
        sets = {'unpinned': {'plugin': self.plugin, 'driver': self.driver},
                'pinned': {'plugin': self.pinned, 'driver': self.driver_pinned}}
        groups = {'plugin': 'BM_RawQueryInterleaved', 'driver': 'BM_RawQueryInterleaved_DriverSocket'}
        figures = {}
        self.out('| path | unpinned | pinned (`taskset -c 0`) |')
        self.out('|---|---|---|')
        for label, group, counter in paths:
            cells = []
            for condition in ('unpinned', 'pinned'):
                if group == 'pyvisa':
                    name = 'BM_RawQuery_PyVisaBundled' if counter else 'BM_RawQuery_PyVisa'
                    bench = find(sets[condition]['plugin'], name)
                    value = seconds(bench)
                else:
                    bench = find(sets[condition][group], groups[group])
                    value = (bench[counter + '_us'] * 1e-6
                             if bench and not bench.get('error_occurred') and counter + '_us' in bench else None)
                figures[(group, counter, condition)] = value
                cells.append(us(value) if value else why_missing(bench))
            self.out(f'| {label} | ' + ' | '.join(cells) + ' |')
        self.out()
        self.out('| comparison | unpinned | pinned | target |')
        self.out('|---|---|---|---|')
        comparisons = [
            ('plug-in / bare client, plain socket', ('plugin', 'plugin'), ('plugin', 'bare_socket'), '≤ 1.2'),
            ('plug-in / bare client through the gateway, two sends (same transport and exchange)',
             ('plugin', 'plugin'), ('plugin', 'bare_gateway_two_sends'), '≤ 1.2'),
            ('driver stack / bare client, one plain-socket simulator', ('driver', 'driver_socket'),
             ('driver', 'bare_socket'), '≤ 1.2'),
            ('plug-in / PyVISA', ('plugin', 'plugin'), ('pyvisa', None), '< 1 (ahead)'),
            ('PyVISA through libvtxvisa.so / PyVISA `@py`', ('pyvisa', 'bundled'), ('pyvisa', None),
             '< 1 (ahead)'),
        ]
        missed = set()
        for label, top, bottom, target_text in comparisons:
            cells = []
            for condition in ('unpinned', 'pinned'):
                a, b = figures[top + (condition,)], figures[bottom + (condition,)]
                if a and b:
                    ok = a < b if bottom[0] == 'pyvisa' else a / b <= 1.2
                    cells.append(f'{a / b:.3f}, {verdict(ok)}')
                    if not ok:
                        missed.add((bottom[0], condition))
                else:
                    cells.append('not measured')
            self.out(f'| {label} | ' + ' | '.join(cells) + f' | {target_text} |')
        self.out()
        self.raw_query_reasons(figures, missed)
        calls = {path: self.syscalls_per_query(path) for path in ('plugin', 'bare')}
        if calls['plugin'] and calls['bare']:
            self.out(f'System calls per query (strace -c, client process only): plug-in '
                     f'{calls["plugin"][0]:.2f} (of which {calls["plugin"][1]:.2f} return EAGAIN or '
                     f'another error), bare socket client {calls["bare"][0]:.2f} '
                     f'({calls["bare"][1]:.2f}).')
            self.out()
        totals = {}
        for path in ('plugin', 'bare'):
            total_file = os.path.join(self.directory, f'callgrind.{path}.total')
            text = open(total_file).read().strip() if os.path.exists(total_file) else ''
            totals[path] = int(text) / self.queries if text else None
        if totals['plugin'] and totals['bare']:
            self.out(f'User-space instructions per query (callgrind, {self.queries} queries, client '
                     f'process only): plug-in {totals["plugin"]:.0f}, bare socket client '
                     f'{totals["bare"]:.0f}, ratio {totals["plugin"] / totals["bare"]:.1f}.')
        else:
            self.out('User-space instructions per query: not measured: callgrind run failed '
                     '(see callgrind.*.log).')
        self.out()

    def raw_query_reasons(self, figures, missed):
        """Explains the raw-query targets that were missed, from the measured paths."""
        calls = self.syscalls_per_query('plugin')
        lines = []
        for condition in ('unpinned', 'pinned'):
            f = lambda group, counter: figures.get((group, counter, condition))
            plugin, bare = f('plugin', 'plugin'), f('plugin', 'bare_socket')
            two, one = f('plugin', 'bare_gateway_two_sends'), f('plugin', 'bare_gateway')
            driver, driver_bare = f('driver', 'driver_socket'), f('driver', 'bare_socket')
            if ('plugin', condition) in missed and plugin and bare and two and one:
                text = (f'{condition}, plug-in against the bare client: the plug-in opens GPIB names only, '
                        f'so it reaches the supply through the gateway, where a VISA write and a VISA read '
                        f'are two sends: that alone takes the bare client from {us(one)} (one send) to '
                        f'{us(two)}. The plug-in needs {us(plugin - two)} more than that two-send client')
                if calls:
                    text += (f', with {calls[0]:.1f} system calls per query where the bare client makes 2 '
                             f'({calls[1]:.1f} of them non-blocking attempts that return EAGAIN)')
                if driver and driver_bare:
                    text += (f'; on a plain socket the same stack (driver, engine, bundled VISA) is '
                             f'{driver / driver_bare:.3f} × the bare client')
                lines.append(text + '.')
            if ('pyvisa', condition) in missed and plugin and driver:
                pyvisa = f('pyvisa', None)
                lines.append(f'{condition}, plug-in against PyVISA: PyVISA talks over the plain socket, '
                             f'the plug-in over the gateway (see above); on the plain socket the '
                             f'plug-in\'s stack takes {us(driver)} against PyVISA\'s {us(pyvisa)}.')
        self.reasons(lines)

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

    def plugin_excess(self):
        """Back-to-back plug-in query minus the one-send bare gateway query, in seconds."""
        bench = find(self.plugin, 'BM_RawQueryInterleaved')
        if seconds(bench) is None:
            return None
        return (bench['plugin_us'] - bench['bare_gateway_us']) * 1e-6

    def pause_overshoot(self):
        """Median overshoot of the driver's 10 ms pause in seconds, or None."""
        bench = find(self.plugin, 'BM_Pause10ms/default_slack')
        return bench['overshoot_median_us'] * 1e-6 if seconds(bench) is not None else None

    def syscalls_per_query(self, path):
        """(calls, failed calls) per query from the two strace -c summaries, or None."""
        totals = []
        for n in (0, self.queries):
            name = os.path.join(self.directory, f'strace.{path}.{n}')
            if not os.path.exists(name):
                return None
            lines = [line.split() for line in open(name) if line.strip().endswith('total')]
            if not lines:
                return None
            fields = lines[-1]
            # "% time, seconds, usecs/call, calls, [errors,] total"
            calls = int(fields[3])
            errors = int(fields[4]) if len(fields) == 6 else 0
            totals.append((calls, errors))
        return (max(0.0, (totals[1][0] - totals[0][0]) / self.queries),
                max(0.0, (totals[1][1] - totals[0][1]) / self.queries))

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
                 'and reads 0 where freed memory of an earlier run is reused. Floor of a read: 10 ms '
                 '+ one bare round trip. Only the host process is measured, not the simulator.')
        self.out()
        rt_gw = self.round_trip(self.plugin, 'gateway')
        self.out('| instruments | heap per instrument | resident set growth per instrument | close all | '
                 'read, round robin | floor | ratio |')
        self.out('|---|---|---|---|---|---|---|')
        for count in (1, 10, 40):
            bench = find(self.plugin, f'BM_Scale/{count}')
            read = seconds(bench)
            if read is None:
                self.out(f'| {count} | {why_missing(bench)} | | | | | |')
                continue
            floor = 0.010 + (rt_gw or 0)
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
                 'monotonic clock. The pause sleeps to an absolute monotonic deadline and cuts the '
                 'calling thread\'s timer slack to 1 ns for its wait (`PR_SET_TIMERSLACK`; the '
                 'kernel\'s default is 50 µs), then gives it back. The rows differ in the slack the '
                 'calling thread had before: the kernel\'s default, or 1 ns already; they should agree, '
                 'and what remains is wake-up latency.')
        self.out()
        self.out('| timer slack of the caller | median length | median overshoot | 90th percentile | maximum | '
                 'target | verdict |')
        self.out('|---|---|---|---|---|---|---|')
        for label, name in (('caller at the default', 'BM_Pause10ms/default_slack'),
                            ('caller at 1 ns', 'BM_Pause10ms/slack_1ns')):
            bench = find(self.plugin, name)
            t = seconds(bench)
            if t is None:
                self.out(f'| {label} | {why_missing(bench)} | | | | | |')
                continue
            median = bench['overshoot_median_us']
            self.out(f'| {label} | {ms(t)} | {median:.1f} µs | {bench["overshoot_p90_us"]:.1f} µs | '
                     f'{bench["overshoot_max_us"]:.1f} µs | median < 200 µs | {verdict(median < 200)} |')
        self.out()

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
        self.floors()
        self.raw_query()
        self.engine_ops()
        self.scale()
        self.pause()
        self.endless_sender()
        return '\n'.join(self.lines) + '\n'


if __name__ == '__main__':
    sys.stdout.write(Report(sys.argv[1], int(sys.argv[2])).render())
