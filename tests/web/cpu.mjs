// The CPU a browser uses, from /proc: its process and every process under
// it, in all and by kind of process (chromium's --type, Firefox's process
// kind, WebKit's process names). Shared by the benchmark and the
// measurements.
import { readFileSync, readdirSync } from 'node:fs';

// The kind of a browser process, from its command line and name.
export function kindOf(engine, pid) {
    try {
        const command = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
        if (engine === 'chromium')
            return /--type=([\w-]+)/.exec(command)?.[1] || 'browser';
        if (engine === 'firefox') {
            // Content processes rewrite their command lines as one string.
            const words = command.split(/[\0 ]+/).filter(Boolean);
            return words.includes('-contentproc') ? words.at(-1) : 'browser';
        }
        return readFileSync(`/proc/${pid}/comm`, 'latin1').trim();
    } catch {
        return 'gone';
    }
}

// CPU seconds used so far by ROOT and every process under it: a reading,
// process by process, for share().
export function cpuSeconds(engine, rootPid) {
    const ticks = 100; // USER_HZ on Linux
    const parents = new Map();
    const used = new Map();
    for (const entry of readdirSync('/proc')) {
        if (!/^\d+$/.test(entry))
            continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            parents.set(Number(entry), Number(fields[1]));
            used.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
        } catch {
            // a process that ended meanwhile
        }
    }
    const under = (pid) => pid === rootPid || (parents.has(pid) && pid > 1 && under(parents.get(pid)));
    const reading = new Map();
    for (const [pid, seconds] of used) {
        if (under(pid))
            reading.set(pid, { kind: kindOf(engine, pid), seconds });
    }
    return reading;
}

// The CPU used between two readings, per second of `seconds`, in all (.total)
// and by kind of process. Process by process: one that ended in between (a
// closed tab's) is left out, instead of taking what it had used from the rest.
export function share(from, to, seconds) {
    const byKind = { total: 0 };
    for (const [pid, { kind, seconds: used }] of to) {
        const spent = (used - (from.get(pid)?.seconds || 0)) / seconds;
        byKind.total += spent;
        byKind[kind] = (byKind[kind] || 0) + spent;
    }
    return byKind;
}
