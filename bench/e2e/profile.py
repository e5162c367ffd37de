#!/usr/bin/env python3
"""Summarises a Wine relay trace (WINEDEBUG=+timestamp,+relay,+pid):
  profile.py TRACE
For each process: the outermost traced calls in order, with start time
relative to the process's first traced call, duration and arguments, then
the total time per function, then each thread's gaps of 20 ms or more
between its outermost traced calls (time spent in code that is not traced:
the program's own computing, or calls not listed in RelayInclude)."""
import re
import sys
from collections import defaultdict

LINE = re.compile(r"^(\d+\.\d+):([0-9a-f]+):([0-9a-f]+):(Call|Ret)\s+"
                  r"([\w.]+)\((.*?)\)(?: retval=([0-9a-f]+))?")


GAP_MS = 20.0


def main():
    stacks = defaultdict(list)   # thread -> open calls
    events = defaultdict(list)   # process -> finished outermost calls
    spans = defaultdict(list)    # (process, thread) -> (start, end, name)
    totals = defaultdict(lambda: defaultdict(float))
    first = {}
    with open(sys.argv[1], errors="replace") as trace:
        for line in trace:
            m = LINE.match(line)
            if not m:
                continue
            t, pid, tid, kind, func, args, retval = m.groups()
            t = float(t) * 1000
            first.setdefault(pid, t)
            stack = stacks[tid]
            if kind == "Call":
                stack.append((func, t, args[:90]))
                continue
            while stack and stack[-1][0] != func:
                stack.pop()   # a call that never returned in the trace
            if not stack:
                continue
            name, start, args = stack.pop()
            totals[pid][name] += t - start
            if not stack:
                events[pid].append((start - first[pid], t - start, name, args,
                                    retval or ""))
                spans[(pid, tid)].append((start - first[pid], t - first[pid],
                                          name))
    for pid, calls in events.items():
        print("process %s: outermost traced calls (ms from its first call)" % pid)
        for start, dur, name, args, retval in calls:
            if dur >= 1.0:
                print("  %9.1f  %8.1f  %s(%s) = %s" % (start, dur, name, args,
                                                     retval))
        print("  totals:")
        for name, total in sorted(totals[pid].items(), key=lambda x: -x[1]):
            if total >= 1.0:
                print("  %9.1f  %s" % (total, name))
        for (p, tid), calls in sorted(spans.items()):
            if p != pid:
                continue
            gaps = [(b[0] - a[1], a, b) for a, b in zip(calls, calls[1:])
                    if b[0] - a[1] >= GAP_MS]
            if gaps:
                print("  gaps of thread %s (ms, after -> before):" % tid)
            for gap, a, b in gaps:
                print("  %9.1f  %8.1f  %s -> %s" % (a[1], gap, a[2], b[2]))


if __name__ == "__main__":
    main()
